#include "conv/to_native.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "core/records/descriptions/market_index.hpp"
#include "enums/currency.hpp"
#include "enums/enumerations.hpp"
#include "enums/market_index.hpp"
#include "kit/args.hpp"
#include "kit/errors.hpp"
#include "kit/type_check.hpp"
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
    nb::object normalise(PyObject* value) {
        // Plain texts and numbers are what most records hold: none of the module's classes.
        if (PyUnicode_CheckExact(value) || PyFloat_CheckExact(value) || PyLong_CheckExact(value) ||
            value == Py_None || PyBool_Check(value))
            return nb::borrow(value);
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
    // readers only read it); anything else is copied.
    nb::object normalise_dict(PyObject* value) {
        std::vector<std::pair<nb::object, nb::object>> entries;
        bool changed = !PyDict_CheckExact(value);
        PyObject *key, *item;
        Py_ssize_t position = 0;
        // A dict subclass may run Python code while it is walked; hold each entry.
        while (PyDict_Next(value, &position, &key, &item)) {
            nb::object held_key = nb::borrow(key);
            nb::object held_item = nb::borrow(item);
            nb::object plain_key = normalise(held_key.ptr());
            nb::object plain_item = normalise(held_item.ptr());
            changed = changed || !plain_key.is(held_key) || !plain_item.is(held_item);
            entries.emplace_back(std::move(plain_key), std::move(plain_item));
        }
        if (!changed) return nb::borrow(value);
        nb::object result = nb::steal(PyDict_New());
        if (!result.is_valid()) throw_pending();
        for (const auto& [plain_key, plain_item] : entries)
            if (PyDict_SetItem(result.ptr(), plain_key.ptr(), plain_item.ptr()) < 0) throw_pending();
        return result;
    }

    nb::object normalise_items(PyObject* value) {
        // The items present now; the sequence may change while they are normalised.
        nb::object items = nb::steal(PySequence_Fast(value, "a list or tuple"));
        if (!items.is_valid()) throw_pending();
        const Py_ssize_t size = PySequence_Fast_GET_SIZE(items.ptr());
        std::vector<nb::object> plain;
        plain.reserve(static_cast<std::size_t>(size));
        bool changed = !PyList_CheckExact(value);
        for (Py_ssize_t i = 0; i < size && i < PySequence_Fast_GET_SIZE(items.ptr()); ++i) {
            nb::object held = nb::borrow(PySequence_Fast_GET_ITEM(items.ptr(), i));
            plain.push_back(normalise(held.ptr()));
            changed = changed || !plain.back().is(held);
        }
        changed = changed || static_cast<Py_ssize_t>(plain.size()) != PySequence_Fast_GET_SIZE(items.ptr());
        if (!changed) return nb::borrow(value);
        nb::object result = nb::steal(PyList_New(static_cast<Py_ssize_t>(plain.size())));
        if (!result.is_valid()) throw_pending();
        for (std::size_t i = 0; i < plain.size(); ++i)
            PyList_SET_ITEM(result.ptr(), static_cast<Py_ssize_t>(i), plain[i].release().ptr());
        return result;
    }

    std::vector<PyObject*> open_;
};

}  // namespace

nb::object to_native(PyObject* value) { return Normaliser().normalise(value); }

void register_record_writer(PyTypeObject* type, RecordWriter writer) { record_writers().emplace_back(type, writer); }

}  // namespace corvane::py
