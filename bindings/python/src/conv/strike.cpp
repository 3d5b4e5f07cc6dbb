/*
 * Tries the accepted forms in turn, number first, then text or dict; whatever matches none of them
 * reaches the one general error at the end.
 */
#include "conv/strike.hpp"

#include <string_view>

#include "enums/enum_class.hpp"
#include "kit/args.hpp"
#include "kit/errors.hpp"
#include "records/descriptions/strike.hpp"
#include "records/loading.hpp"

namespace corvane::py {

Strike strike_from_py(PyObject* value) {
    if (PyFloat_CheckExact(value)) return Strike::absolute(PyFloat_AS_DOUBLE(value));
    // Ints, float subclasses and objects with __float__ or __index__ convert here.
    const double number = PyFloat_AsDouble(value);
    if (!(number == -1.0 && PyErr_Occurred())) return Strike::absolute(number);
    PyErr_Clear();  // not a number: the other forms decide
    if (PyUnicode_Check(value)) {
        Py_ssize_t size = 0;
        const char* text = PyUnicode_AsUTF8AndSize(value, &size);
        if (text == nullptr) {
            // Text with no UTF-8 form, such as a lone surrogate, cannot be "ATM"; its error gives
            // way to the general one.
            PyErr_Clear();
        } else if (ascii_equal_ignoring_case({text, static_cast<std::size_t>(size)}, "atm")) {
            return Strike::atm();
        }
    } else if (PyDict_Check(value)) {
        return read_record_from_object<Strike>(value, "strike");
    }
    raise_corvane_error("invalid strike: expected a float, 'ATM', or native tagged dict, got " + type_name(value));
}

}  // namespace corvane::py
