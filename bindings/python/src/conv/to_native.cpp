#include "conv/to_native.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "enums/currency.hpp"
#include "enums/enumerations.hpp"
#include "enums/market_index.hpp"
#include "kit/args.hpp"
#include "kit/errors.hpp"
#include "kit/type_check.hpp"
#include "records/descriptions/market_index.hpp"
#include "records/dict_sink.hpp"
#include "values/date.hpp"
#include "values/period.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

std::vector<std::pair<PyTypeObject*, RecordWriter>>& record_writers() {
    static std::vector<std::pair<PyTypeObject*, RecordWriter>> writers;
    return writers;
}

// The variant's name, as the class's str() writes it.
template <class Class>
bool variant_name(PyObject* value, nb::object& out) {
    if (!Class::is_instance(value)) return false;
    out = nb::steal(PyObject_Str(value));
    if (!out.is_valid()) throw_pending();
    return true;
}

// The enumeration classes in the order they are tested; SwaptionType is not
// among them and passes unchanged.
bool enumeration_name(PyObject* value, nb::object& out) {
    return variant_name<LevelClass>(value, out) || variant_name<CurrencyClass>(value, out) ||
           variant_name<SideClass>(value, out) || variant_name<CompoundingClass>(value, out) ||
           variant_name<FrequencyClass>(value, out) || variant_name<DayCounterClass>(value, out) ||
           variant_name<TimeUnitClass>(value, out) || variant_name<BusinessDayConventionClass>(value, out) ||
           variant_name<DateGenerationRuleClass>(value, out) || variant_name<RequestClass>(value, out) ||
           variant_name<VolatilityTypeClass>(value, out) || variant_name<SmileTypeClass>(value, out) ||
           variant_name<ScenarioTypeClass>(value, out) || variant_name<OptionTypeClass>(value, out) ||
           variant_name<CapFloorTypeClass>(value, out) || variant_name<CapletFloorletTypeClass>(value, out) ||
           variant_name<PaymentStructureClass>(value, out);
}

// One normalisation: the containers being copied, innermost last, so that one
// that contains itself is refused instead of recursing until the stack runs out.
class Normaliser {
public:
    // Plain texts and numbers are what most records hold: none of the module's classes.
    static bool plain_scalar(PyObject* value) {
        return PyUnicode_CheckExact(value) || PyFloat_CheckExact(value) || PyLong_CheckExact(value) ||
               value == Py_None || PyBool_Check(value);
    }

    // A dict itself holding plain scalars only, the usual record: nothing in it
    // changes and it cannot contain itself, so it is neither opened nor held.
    static bool plain_record(PyObject* value) {
        if (!PyDict_CheckExact(value)) return false;
        PyObject *key, *item;
        Py_ssize_t position = 0;
        while (PyDict_Next(value, &position, &key, &item))
            if (!plain_scalar(key) || !plain_scalar(item)) return false;
        return true;
    }

    nb::object normalise(PyObject* value) {
        if (plain_scalar(value)) return nb::borrow(value);
        // A dict or list itself is none of them either.
        if (PyDict_CheckExact(value)) {
            OpenContainer open(*this, value);
            return normalise_dict(value);
        }
        if (PyList_CheckExact(value)) {
            OpenContainer open(*this, value);
            return normalise_items(value);
        }
        nb::object out;
        if (enumeration_name(value, out)) return out;
        // The record form: the name of an index without data, else a one-key dict.
        if (MarketIndexClass::is_instance(value)) return to_python_value(MarketIndexClass::extract(value));
        if (DateClass::is_instance(value) || PeriodClass::is_instance(value)) {
            PyObject* text = PyObject_Str(value);
            if (text == nullptr) throw_pending();
            return nb::steal(text);
        }
        for (const auto& [type, writer] : record_writers())
            if (is_instance(value, type)) return writer(value);
        if (PyDict_Check(value)) {
            OpenContainer open(*this, value);
            return normalise_dict(value);
        }
        if (PyList_Check(value) || PyTuple_Check(value)) {
            OpenContainer open(*this, value);
            return normalise_items(value);
        }
        return nb::borrow(value);
    }

private:
    class OpenContainer {
    public:
        OpenContainer(Normaliser& normaliser, PyObject* container) : normaliser_(normaliser) {
            for (PyObject* open : normaliser.open_)
                if (open == container) raise_error(PyExc_ValueError, "cyclic value");
            if (normaliser.open_.size() >= NestingTooDeep::limit) throw NestingTooDeep{};
            if (Py_EnterRecursiveCall(" while normalising a value")) throw PythonErrorSet{};
            normaliser.open_.push_back(container);
        }
        ~OpenContainer() {
            normaliser_.open_.pop_back();
            Py_LeaveRecursiveCall();
        }
        OpenContainer(const OpenContainer&) = delete;
        OpenContainer& operator=(const OpenContainer&) = delete;

    private:
        Normaliser& normaliser_;
    };

    // A dict or list whose items all stay as they are is returned itself (the
    // readers only read it); anything else is copied, from the first item that changes.
    nb::object normalise_dict(PyObject* value) {
        nb::object result;
        if (!PyDict_CheckExact(value)) result = new_dict();
        PyObject *key, *item;
        Py_ssize_t position = 0;
        Py_ssize_t walked = 0;
        // A dict subclass may run Python code while it is walked; hold each entry.
        while (PyDict_Next(value, &position, &key, &item)) {
            // Plain entries stay as they are, taken without holding them (no Python code runs).
            if (plain_scalar(key) && (plain_scalar(item) || plain_record(item))) {
                if (result.is_valid() && PyDict_SetItem(result.ptr(), key, item) < 0) throw_pending();
                ++walked;
                continue;
            }
            nb::object held_key = nb::borrow(key);
            nb::object held_item = nb::borrow(item);
            nb::object plain_key = normalise(held_key.ptr());
            nb::object plain_item = normalise(held_item.ptr());
            if (!result.is_valid() && (!plain_key.is(held_key) || !plain_item.is(held_item))) {
                result = new_dict();
                PyObject *earlier_key, *earlier_item;
                Py_ssize_t earlier = 0;
                for (Py_ssize_t i = 0; i < walked && PyDict_Next(value, &earlier, &earlier_key, &earlier_item); ++i)
                    set_item(result, nb::borrow(earlier_key), nb::borrow(earlier_item));
            }
            if (result.is_valid()) set_entry(result, held_key, plain_key, plain_item);
            ++walked;
        }
        return result.is_valid() ? result : nb::borrow(value);
    }

    nb::object normalise_items(PyObject* value) {
        // The items present now; the sequence may change while they are normalised.
        nb::object items = nb::steal(PySequence_Fast(value, "a list or tuple"));
        if (!items.is_valid()) throw_pending();
        nb::object result;
        if (!PyList_CheckExact(value)) result = new_list();
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.ptr()); ++i) {
            PyObject* raw = PySequence_Fast_GET_ITEM(items.ptr(), i);
            if (plain_scalar(raw) || plain_record(raw)) {
                if (result.is_valid() && PyList_Append(result.ptr(), raw) < 0) throw_pending();
                continue;
            }
            nb::object held = nb::borrow(raw);
            nb::object plain = normalise(held.ptr());
            if (!result.is_valid() && !plain.is(held)) {
                result = new_list();
                for (Py_ssize_t earlier = 0; earlier < i && earlier < PySequence_Fast_GET_SIZE(items.ptr()); ++earlier)
                    append(result, nb::borrow(PySequence_Fast_GET_ITEM(items.ptr(), earlier)));
            }
            if (result.is_valid()) append(result, plain);
        }
        return result.is_valid() ? result : nb::borrow(value);
    }

    static nb::object new_dict() {
        nb::object dict = nb::steal(PyDict_New());
        if (!dict.is_valid()) throw_pending();
        return dict;
    }
    static nb::object new_list() {
        nb::object list = nb::steal(PyList_New(0));
        if (!list.is_valid()) throw_pending();
        return list;
    }
    static void set_item(const nb::object& dict, const nb::object& key, const nb::object& item) {
        if (PyDict_SetItem(dict.ptr(), key.ptr(), item.ptr()) < 0) throw_pending();
    }
    // A normalised entry of a dict; a key whose normalised value is unhashable (a
    // tuple becomes a list) fails with Python's TypeError, naming the key as given.
    static void set_entry(const nb::object& dict, const nb::object& given, const nb::object& key,
                          const nb::object& item) {
        if (PyDict_SetItem(dict.ptr(), key.ptr(), item.ptr()) == 0) return;
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw_pending();
        PyErr_Clear();
        nb::object shown = nb::steal(PyObject_Repr(given.ptr()));
        const char* key_text = shown.is_valid() ? PyUnicode_AsUTF8(shown.ptr()) : nullptr;
        if (key_text == nullptr) throw_pending();
        raise_error(PyExc_TypeError, std::string("unhashable type: '") + Py_TYPE(key.ptr())->tp_name +
                                         "' (dict key " + key_text + ")");
    }
    static void append(const nb::object& list, const nb::object& item) {
        if (PyList_Append(list.ptr(), item.ptr()) < 0) throw_pending();
    }

    std::vector<PyObject*> open_;
};

}  // namespace

nb::object to_native(PyObject* value) { return Normaliser().normalise(value); }

void register_record_writer(PyTypeObject* type, RecordWriter writer) { record_writers().emplace_back(type, writer); }

}  // namespace corvane::py
