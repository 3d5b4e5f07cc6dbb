/*
 * Converts trade instruments to and from a dict with one key, the name of the trade class. The
 * lookups expand the compile-time list TradeClasses into a chain of || tests, which stops at the
 * first match, so the list's order decides. Reading runs from instrument_of_form through
 * instrument_from_tagged_dict and trade_class_named to the class's from_dict; a value that fits no
 * form ends in refuse_instrument.
 */
#include "trades/terms_dict.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "kit/args.hpp"
#include "kit/errors.hpp"
#include "records/class_lookup.hpp"
#include "trades/trade_classes.hpp"

namespace nb = nanobind;

namespace corvane::py::trades {

std::optional<nb::object> tagged_instrument_dict(PyObject* instrument) {
    std::optional<nb::object> result;
    [&]<class... Classes>(TradeClassList<Classes...>) {
        // The null pointer argument only carries the type Class and is never dereferenced;
        // returning true ends the chain.
        const auto try_class = [&]<class Class>(Class*) {
            if (!Class::is_instance(instrument)) return false;
            nb::dict tagged;
            tagged[Class::name] = Class::dict_form(instrument);
            result = nb::object(std::move(tagged));
            return true;
        };
        (try_class(static_cast<Classes*>(nullptr)) || ...);
    }(TradeClasses{});
    return result;
}

PyTypeObject* trade_class_named(std::string_view name) {
    PyTypeObject* named = nullptr;
    [&]<class... Classes>(TradeClassList<Classes...>) {
        ((name == Classes::name ? (named = Classes::type_object(), true) : false) || ...);
    }(TradeClasses{});
    return named;
}

namespace {

[[noreturn]] void refuse_instrument(const std::string& given) {
    raise_corvane_error("invalid instrument: expected an instrument of a trade class or a dict with one key naming "
                        "its trade class, such as {\"Swap\": {...}}, got " + given);
}

bool of_trade_class(PyObject* instrument) {
    bool found = false;
    [&]<class... Classes>(TradeClassList<Classes...>) {
        found = (Classes::is_instance(instrument) || ...);
    }(TradeClasses{});
    return found;
}

}  // namespace

nb::object instrument_of_form(PyObject* value) {
    if (PyDict_Check(value)) return instrument_from_tagged_dict(value);
    // An accepted object comes back as itself, with a new reference, not as a copy.
    if (!of_trade_class(value)) refuse_instrument("'" + type_name(value) + "', which has no dict form");
    return nb::borrow(value);
}

bool notional_is_face_amount(PyObject* instrument) {
    // Stays false for an object of no trade class.
    bool face = false;
    [&]<class... Classes>(TradeClassList<Classes...>) {
        ((Classes::is_instance(instrument) ? (face = described::notional_is_face_amount(Classes::description), true)
                                           : false) ||
         ...);
    }(TradeClasses{});
    return face;
}

nb::object instrument_from_tagged_dict(PyObject* value) {
    PyObject* name = nullptr;
    PyObject* fields = nullptr;
    Py_ssize_t position = 0;
    // The size test comes first: an empty dict or one with two keys leaves name null and is
    // refused below as 'dict'.
    if (PyDict_Check(value) && PyDict_Size(value) == 1) PyDict_Next(value, &position, &name, &fields);
    PyTypeObject* named = nullptr;
    std::string given = "'" + type_name(value) + "'";
    if (name != nullptr && PyUnicode_Check(name)) {
        given = "class '" + readable_text(name) + "'";
        Py_ssize_t length = 0;
        // The text is a buffer held by the key itself, so it needs no freeing. A lone surrogate
        // cannot be encoded: the call then returns null with a Python error set, which must be
        // cleared before the refusal is raised.
        const char* text = PyUnicode_AsUTF8AndSize(name, &length);
        if (text == nullptr)
            PyErr_Clear();  // a text no class is named by
        else
            named = trade_class_named({text, static_cast<std::size_t>(length)});
    }
    if (named == nullptr) refuse_instrument(given);
    // A form may name a subclass of the trade class that is already defined.
    nb::object cls = form_class(named, fields);
    nb::object instrument = nb::steal(PyObject_CallMethod(cls.ptr(), "from_dict", "O", fields));
    // A null result means from_dict raised, and that Python error is passed on.
    if (!instrument.is_valid()) throw_pending();
    return instrument;
}

}  // namespace corvane::py::trades
