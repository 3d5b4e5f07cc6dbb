// What every trade class shares: the object (an Instrument part holding the
// identifier, then the class's terms record bound to the creating thread), the
// constructor entry, the identifier and further read-only properties, the text
// form, from_dict / from_json / to_dict (and pickling through them), and the reader that copies the terms out of an
// object for a conversion.
//
// A class describes itself with a Traits struct:
//   using Record = SwapTerms;                      // the terms; has `identifier`
//   static constexpr const char* name, qualified_name, doc, native_name;
//   static Record make(PyObject* args, PyObject* kwargs);    // the constructor's work
//   static std::string repr(const Record&);                  // when it has a text form
// and builds its type with TradeClass<Traits>::build<HasRepr>(methods, getset), or
// build() when from_dict, from_json and the identifier are all it adds.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json_value.hpp"
#include "core/text/float_text.hpp"
#include "enums/currency.hpp"
#include "enums/enumerations.hpp"
#include "enums/market_index.hpp"
#include "extension/instrument.hpp"
#include "kit/args.hpp"
#include "kit/borrow.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "kit/thread.hpp"
#include "kit/type_check.hpp"
#include "records/class_helpers.hpp"
#include "records/pickling.hpp"
#include "trades/terms_dict.hpp"
#include "time/date.hpp"
#include "values/date.hpp"

namespace corvane::py::trades {

template <class Record>
struct TradePayload : InstrumentPayload {
    TradePayload(Record value, const char* native_name)
        : InstrumentPayload(value.identifier), record(std::move(value), native_name) {}

    ThreadBound<Record> record;
};

// Texts of the representations: '<text>' and '<date>'; numbers by plain_float.
inline std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }
inline std::string quoted(Date date) { return "'" + date.to_string() + "'"; }

// Python values of the properties.
inline nanobind::object python_value(const std::string& text) { return text_object(text); }
inline nanobind::object python_value(double value) { return nanobind::steal(PyFloat_FromDouble(value)); }
inline nanobind::object python_value(Date date) { return DateClass::create(date); }
inline nanobind::object python_value(Currency currency) { return CurrencyClass::from_native(currency); }
inline nanobind::object python_value(const MarketIndex& index) { return MarketIndexClass::create(index); }
inline nanobind::object python_value(SwaptionType type) { return SwaptionTypeClass::from_native(type); }

// Typed arguments shared by the constructors.
inline std::string identifier_argument(PyObject* value) { return std::string(text_argument(value, "identifier")); }
// A number of a class's terms that must be finite: ValueError "<Class> <parameter>
// must be finite, got <value>" otherwise.
inline double finite_number(PyObject* value, const char* class_name, const char* parameter) {
    const double number = number_argument(value, parameter);
    if (!std::isfinite(number))
        raise_error(PyExc_ValueError, std::string(class_name) + " " + parameter + " must be finite, got " +
                                          plain_float(number));
    return number;
}
template <std::size_t N>
std::optional<double> optional_finite_number(const Arguments<N>& bound, std::size_t i, const char* class_name,
                                             const char* parameter) {
    if (!bound.given(i)) return std::nullopt;
    return finite_number(bound[i], class_name, parameter);
}
template <std::size_t N>
std::optional<double> optional_number(const Arguments<N>& bound, std::size_t i, const char* parameter) {
    if (!bound.given(i)) return std::nullopt;
    return number_argument(bound[i], parameter);
}
// An enumeration parameter defaulting to None: the converter's value, or `fallback`.
template <class Class, std::size_t N, class Native>
Native enum_or(const Arguments<N>& bound, std::size_t i, Native fallback) {
    return bound.given(i) ? static_cast<Native>(Class::native_from_py(bound[i])) : fallback;
}
template <class Class, std::size_t N>
auto optional_enum(const Arguments<N>& bound, std::size_t i)
    -> std::optional<decltype(Class::native_from_py(nullptr))> {
    if (!bound.given(i)) return std::nullopt;
    return Class::native_from_py(bound[i]);
}

// The name an enumeration class gives a native value ("Semiannual", "Actual360").
template <class Traits, class Native>
std::string_view enum_name(Native native) {
    for (std::size_t i = 0; i < Traits::natives.size(); ++i)
        if (Traits::natives[i] == native) return Traits::variants[i];
    return {};
}

// Plain Python data of a parsed JSON document: objects as dicts (ascending keys),
// arrays as lists, integers as int, other numbers as float.
nanobind::object python_from_json(const json::Value& value);

// Entries of from_dict / from_json, shared by every class: `full_name` is the
// class-qualified method name used in argument-binding messages.
PyObject* from_dict_body(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                         const char* full_name);
PyObject* from_json_body(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                         const char* full_name);

inline constexpr const char* from_dict_doc =
    "from_dict($cls, obj)\n--\n\nBuilds a product using the same fields and defaults as its constructor.";
inline constexpr const char* from_json_doc = "from_json($cls, path)\n--\n\nLoads constructor fields from a JSON file.";
inline constexpr const char* to_dict_doc =
    "to_dict($self)\n--\n\nThe constructor's fields as plain data, read back by `from_dict`.";

template <class Traits>
struct TradeClass {
    using Record = typename Traits::Record;
    using Payload = TradePayload<Record>;
    static constexpr const char* name = Traits::name;

    static PyTypeObject* type_object() {
        static PyTypeObject* cell = nullptr;
        return lazy_type(cell, Traits::name, &Traits::build);
    }
    static bool is_instance(PyObject* value) { return py::is_instance(value, type_object()); }

    // The terms of an object, checked for the creating thread (the class part, then
    // the Instrument part); an InternalFault on another thread.
    static Record& checked(PyObject* self) { return payload<Payload>(self).record.get(); }

    // An independent copy of the terms of an instance of the class (or of a Python
    // subclass). Not an instance, or exclusively borrowed: none.
    static std::optional<Record> extract(PyObject* value) {
        if (!is_instance(value)) return std::nullopt;
        Payload& held = payload<Payload>(value);
        Record& record = held.record.get();
        held.identifier.get();
        try {
            BorrowState::Shared borrow(held.borrow);
            return Record(record);
        } catch (const PythonErrorSet&) {
            PyErr_Clear();
            return std::nullopt;
        }
    }

    static PyObject* new_entry(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
        return guarded_object([&] {
            Record record = Traits::make(args, kwargs);
            return make_object<Payload>(cls, Payload(std::move(record), Traits::native_name));
        });
    }

    static PyObject* repr_entry(PyObject* self) {
        return guarded_object([&] {
            Record& record = checked(self);
            BorrowState::Shared borrow(payload<Payload>(self).borrow);
            return text_object(Traits::repr(record));
        });
    }

    template <auto Member>
    static PyObject* getter(PyObject* self, void*) {
        return guarded_object([&] {
            Record& record = checked(self);
            BorrowState::Shared borrow(payload<Payload>(self).borrow);
            return python_value(record.*Member);
        });
    }

    static PyObject* from_dict(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        static const std::string full_name = std::string(Traits::name) + ".from_dict()";
        return from_dict_body(cls, args, nargs, kwnames, full_name.c_str());
    }
    static PyObject* from_json(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        static const std::string full_name = std::string(Traits::name) + ".from_json()";
        return from_json_body(cls, args, nargs, kwnames, full_name.c_str());
    }

    // The dict form of an object: its terms as the constructor's keywords.
    static nanobind::object form(PyObject* self) {
        Record& record = checked(self);
        BorrowState::Shared borrow(payload<Payload>(self).borrow);
        return terms_to_dict(record);
    }
    static PyObject* to_dict(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        return guarded_object([&] {
            static const std::string full_name = std::string(Traits::name) + ".to_dict()";
            static const Signature<0> signature{full_name.c_str(), {}};
            bind(signature, args, nargs, kwnames);
            return form(self);
        });
    }

    static PyMethodDef to_dict_def(const char* doc = to_dict_doc) {
        return {"to_dict", as_method(&to_dict), METH_FASTCALL | METH_KEYWORDS, doc};
    }
    static PyMethodDef reduce_def() { return py::reduce_def<&form>(); }
    static PyMethodDef from_dict_def() {
        return {"from_dict", as_method(&from_dict), METH_FASTCALL | METH_KEYWORDS | METH_CLASS, from_dict_doc};
    }
    static PyMethodDef from_json_def() {
        return {"from_json", as_method(&from_json), METH_FASTCALL | METH_KEYWORDS | METH_CLASS, from_json_doc};
    }
    static PyGetSetDef identifier_def() {
        return {"identifier", &getter<&Record::identifier>, nullptr, nullptr, nullptr};
    }

    // The type, derived from Instrument, subclassable, with the class's methods and
    // getters; a class without a text form of its own keeps Instrument's.
    template <bool HasRepr = true>
    static PyTypeObject* build(PyMethodDef* methods, PyGetSetDef* getset) {
        static const ClassSpec class_spec{Traits::name, Traits::qualified_name, Traits::doc, true, true};
        std::vector<PyType_Slot> slots{
            {Py_tp_new, reinterpret_cast<void*>(&new_entry)},
            {Py_tp_init, reinterpret_cast<void*>(&instrument_init)},
            {Py_tp_methods, methods},
            {Py_tp_getset, getset},
        };
        if constexpr (HasRepr) slots.push_back({Py_tp_repr, reinterpret_cast<void*>(&repr_entry)});
        return build_type<Payload>(class_spec, std::move(slots), instrument_type());
    }

    // The type of a class whose only members are from_dict, from_json, to_dict and the identifier.
    static PyTypeObject* build() {
        static PyMethodDef methods[] = {from_dict_def(), from_json_def(), to_dict_def(), reduce_def(),
                                        {nullptr, nullptr, 0, nullptr}};
        static PyGetSetDef getset[] = {identifier_def(), dict_getset(), {nullptr, nullptr, nullptr, nullptr, nullptr}};
        return build(methods, getset);
    }
};

}  // namespace corvane::py::trades
