/*
 * Turns Python arguments into C++ lists and values. The list converters take a fresh Python list
 * through object_list_argument and then convert it item by item, stopping at the first failure;
 * the store converter checks the type before reading the value.
 */
#include "conv/extract.hpp"

#include <string>

#include "config/curve_configurations.hpp"
#include "kit/args.hpp"
#include "kit/type_check.hpp"
#include "market/quote_store.hpp"
#include "records/python_source.hpp"

namespace nb = nanobind;

namespace corvane::py {

nb::list object_list_argument(PyObject* value, const char* parameter) {
    return with_argument_note(parameter, [&] {
        // A str satisfies collections.abc.Sequence too, so it is refused first; otherwise "abc"
        // would pass as three one-letter items.
        if (PyUnicode_Check(value)) raise_error(PyExc_TypeError, text_for_list_message(value, parameter));
        if (!is_sequence(value))
            raise_error(PyExc_TypeError, "'" + type_name(value) + "' object is not an instance of 'Sequence'");
        PyObject* list = PySequence_List(value);
        if (list == nullptr) throw_pending();
        return nb::steal<nb::list>(list);
    });
}

std::vector<double> float_list_argument(PyObject* value, const char* parameter) {
    return list_argument(value, parameter, [](PyObject* item) {
        if (PyFloat_CheckExact(item)) return PyFloat_AS_DOUBLE(item);
        // Comes before PyFloat_AsDouble, which would turn True into 1.0.
        if (is_truth_value(item)) raise_error(PyExc_TypeError, "expected a number, got bool");
        const double number = PyFloat_AsDouble(item);
        // -1.0 is both the failure value and a possible number, so only a pending exception tells
        // them apart.
        if (number == -1.0 && PyErr_Occurred()) throw_pending();
        return number;
    });
}

std::vector<CurveConfiguration> curve_configuration_list_argument(PyObject* value, const char* parameter) {
    return list_argument(value, parameter, [&](PyObject* item) {
        if (!CurveConfigurationClass::is_instance(item))
            raise_not_instance(item, CurveConfigurationClass::type_object());
        return CurveConfigurationClass::extract(item, parameter);
    });
}

QuoteStore quote_store_argument(PyObject* value, const char* parameter) {
    return with_argument_note(parameter, [&] {
        if (!is_instance(value, quote_store_type())) raise_not_instance(value, quote_store_type());
        return quote_store_value(value);
    });
}

}  // namespace corvane::py
