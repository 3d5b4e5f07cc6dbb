/*
 * Python attributes of a currency object. Each getter turns the object's variant number into its
 * native currency, asks the native table for one property and returns it as a new str or int. The
 * table at the end reaches the class through CurrencyTraits::getset.
 */
#include "enums/currency.hpp"

namespace corvane::py {

namespace {

Currency native(PyObject* self) { return CurrencyClass::to_native(CurrencyClass::number_of(self)); }

// The length is passed explicitly, so the view needs no terminating zero.
PyObject* text(std::string_view value) {
    return PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size()));
}

PyObject* get_code(PyObject* self, void*) { return text(currency_code(native(self))); }
PyObject* get_name(PyObject* self, void*) { return text(currency_name(native(self))); }
PyObject* get_symbol(PyObject* self, void*) { return text(currency_symbol(native(self))); }
PyObject* get_precision(PyObject* self, void*) { return PyLong_FromLong(currency_minor_digits(native(self))); }
PyObject* get_numeric_code(PyObject* self, void*) { return PyLong_FromLong(currency_numeric_code(native(self))); }

}  // namespace

// Null setters make the attributes read-only. The descriptors keep pointers into this array, so it
// needs static storage, and the all-null entry marks its end.
PyGetSetDef currency_getset[] = {
    {"code", get_code, nullptr, "Alphabetic ISO 4217 code.", nullptr},
    {"name", get_name, nullptr, "Display name (e.g. `\"US Dollar\"`).", nullptr},
    {"symbol", get_symbol, nullptr, "Currency symbol (e.g. `\"$\"`).", nullptr},
    {"precision", get_precision, nullptr, "Decimal precision.", nullptr},
    {"numeric_code", get_numeric_code, nullptr, "Numeric ISO 4217 code.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace corvane::py
