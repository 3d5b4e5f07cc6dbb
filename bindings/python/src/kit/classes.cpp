/*
 * Finishes the Python types that build_type creates: finish_type sets the name, then opens or
 * closes subclassing and instantiation by editing flags, slots and the type's dictionary. A
 * subclassable type gets an __init_subclass__ that raises a process-wide counter, which
 * subclass_definitions reports. lazy_type builds a type on first demand and keeps it in the
 * caller's cell; a failed build becomes a chained Python exception.
 */
#include "kit/classes.hpp"

#include "kit/errors.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

std::uint64_t defined_subclasses = 0;  // read and written under the GIL

// A subclassable class's __init_subclass__: counts the definition, then does what
// object.__init_subclass__ does for `cls` (refuse keyword arguments, in its words).
PyObject* count_subclass(PyObject* cls, PyObject* args, PyObject* kwargs) {
    // Counted before object's hook runs, so a definition refused for its keyword arguments still
    // raises the number.
    ++defined_subclasses;
    // Looked up on object itself: a lookup through `cls` would find this very method again and
    // recurse. The reference is borrowed.
    PyObject* inherited = PyDict_GetItemString(PyBaseObject_Type.tp_dict, "__init_subclass__");
    if (inherited == nullptr) return PyErr_Format(PyExc_SystemError, "object has no __init_subclass__");
    PyObject* bound = Py_TYPE(inherited)->tp_descr_get(inherited, nullptr, cls);
    if (bound == nullptr) return nullptr;
    PyObject* result = PyObject_Call(bound, args, kwargs);
    Py_DECREF(bound);
    return result;
}

PyMethodDef count_subclass_def = {"__init_subclass__", reinterpret_cast<PyCFunction>(count_subclass),
                                  METH_VARARGS | METH_KEYWORDS,
                                  "Called when a subclass is defined; counts the definition."};

void count_subclasses_of(PyTypeObject* type) {
    nb::object method = nb::steal(PyDescr_NewClassMethod(type, &count_subclass_def));
    if (!method.is_valid()) throw_pending();
    if (PyDict_SetItemString(type->tp_dict, "__init_subclass__", method.ptr()) < 0) throw_pending();
}

}  // namespace

std::uint64_t subclass_definitions() { return defined_subclasses; }

PyObject* class_scope() {
    static PyObject* scope = [] {
        PyObject* module = PyModule_New("corvane");
        if (module == nullptr) fatal("cannot create the class scope");
        return module;
    }();
    return scope;
}

void finish_type(PyTypeObject* type, const ClassSpec& class_spec) {
    type->tp_name = class_spec.qualified_name;
    if (!class_spec.subclassable) type->tp_flags &= ~Py_TPFLAGS_BASETYPE;
    else count_subclasses_of(type);
    if (!class_spec.constructible) {
        // As if made with Py_TPFLAGS_DISALLOW_INSTANTIATION: no __new__, so calling
        // the class raises "cannot create 'corvane.X' instances".
        if (PyDict_DelItemString(type->tp_dict, "__new__") < 0) PyErr_Clear();
        type->tp_new = nullptr;
        type->tp_vectorcall = nullptr;
        type->tp_flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
    }
    // The dictionary and slots were edited directly, so CPython's attribute cache has to be told
    // to drop what it holds for this type and its subclasses.
    PyType_Modified(type);
}

void set_class_attribute(PyTypeObject* type, const char* name, nb::handle value) {
    if (PyDict_SetItemString(type->tp_dict, name, value.ptr()) < 0) throw_pending();
    PyType_Modified(type);
}

PyTypeObject* lazy_type(PyTypeObject*& cell, const char* name, PyTypeObject* (*build)()) {
    if (cell != nullptr) return cell;
    try {
        // Assigned only once build returns, so a throw leaves the cell null and the next call
        // tries again.
        cell = build();
        return cell;
    } catch (...) {
        set_error_from_current_exception();
        PyObject *type, *value, *traceback;
        // Takes the failure out of the error indicator to make room for the RuntimeError, and
        // normalizes it because a cause must be an exception instance.
        PyErr_Fetch(&type, &value, &traceback);
        PyErr_NormalizeException(&type, &value, &traceback);
        if (traceback != nullptr) PyException_SetTraceback(value, traceback);
        PyErr_Format(PyExc_RuntimeError, "An error occurred while initializing class %s", name);
        PyObject *outer_type, *outer, *outer_traceback;
        PyErr_Fetch(&outer_type, &outer, &outer_traceback);
        PyErr_NormalizeException(&outer_type, &outer, &outer_traceback);
        PyException_SetCause(outer, value);  // steals `value`
        Py_XDECREF(type);
        Py_XDECREF(traceback);
        PyErr_Restore(outer_type, outer, outer_traceback);
        throw PythonErrorSet{};
    }
}

int init_noop(PyObject*, PyObject*, PyObject*) { return 0; }

}  // namespace corvane::py
