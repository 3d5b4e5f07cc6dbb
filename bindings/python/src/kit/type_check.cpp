/*
 * Builds the TypeError for a failed class check and then throws PythonErrorSet with that error
 * already set.
 */
#include "kit/type_check.hpp"

#include <string>

#include "kit/errors.hpp"

namespace corvane::py {

namespace {

std::string qualified_name(PyTypeObject* type) {
    PyObject* name = PyType_GetQualName(type);
    if (name == nullptr) {
        // A failed lookup is cleared and replaced by a fixed text, so the TypeError about the
        // argument is still the one raised.
        PyErr_Clear();
        return "<failed to extract type name>";
    }
    const char* text = PyUnicode_AsUTF8(name);
    // text points into name's own buffer, so it is copied before the reference is released.
    std::string result = text != nullptr ? text : "<failed to extract type name>";
    if (text == nullptr) PyErr_Clear();
    Py_DECREF(name);
    return result;
}

void set_not_instance(PyObject* object, PyTypeObject* type) {
    std::string expected = qualified_name(type);
    if (object == Py_None)
        PyErr_Format(PyExc_TypeError, "'None' is not an instance of '%s'", expected.c_str());
    else
        PyErr_Format(PyExc_TypeError, "'%s' object is not an instance of '%s'", qualified_name(Py_TYPE(object)).c_str(),
                     expected.c_str());
}

}  // namespace

void raise_not_instance(PyObject* object, PyTypeObject* type) {
    set_not_instance(object, type);
    throw PythonErrorSet{};
}

void raise_not_instance(PyObject* object, PyTypeObject* type, const char* parameter) {
    set_not_instance(object, type);
    // The note goes onto the error just set, so this must follow set_not_instance.
    add_argument_note(parameter);
    throw PythonErrorSet{};
}

}  // namespace corvane::py
