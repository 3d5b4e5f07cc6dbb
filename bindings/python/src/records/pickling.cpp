/*
 * Builds the tuples that copy and pickle take from __reduce__: a callable, its arguments and,
 * where there is one, the instance state. The callable is an operator.methodcaller that holds the
 * saved form, and its one argument is the class, so rebuilding calls from_dict or parse on the
 * class.
 */
#include "records/pickling.hpp"

#include <optional>

#include "kit/errors.hpp"
#include "records/subclass_forms.hpp"

namespace nb = nanobind;

namespace corvane::py {

nb::object own_dict_form(PyObject* self) {
    nb::object form = nb::steal(PyObject_CallMethod(self, "to_dict", nullptr));
    if (!form.is_valid()) throw_pending();
    return form;
}

nb::object reduce_through_from_dict(PyObject* self, nb::object form) {
    nb::object rebuild = nb::module_::import_("operator").attr("methodcaller")("from_dict", form);
    // The type of the object itself, not the bound base class, so that a subclass is rebuilt as
    // its own type.
    nb::object cls = nb::borrow(reinterpret_cast<PyObject*>(Py_TYPE(self)));
    // The object's own state (its __dict__, and its slots), as copy and pickle
    // restore it: its __getstate__, which a subclass may override.
    if (PyObject_HasAttrString(self, "__dict__")) {
        nb::object state = nb::steal(PyObject_CallMethod(self, "__getstate__", nullptr));
        if (!state.is_valid()) throw_pending();
        // A tuple state, which is how slots are carried, is never counted as empty.
        const bool empty = state.is_none() || (PyDict_Check(state.ptr()) && PyDict_Size(state.ptr()) == 0);
        if (!empty) return nb::make_tuple(rebuild, nb::make_tuple(cls), state);
    }
    return nb::make_tuple(rebuild, nb::make_tuple(cls));
}

namespace {

PyObject* reduce_by_text(PyObject* self, PyObject*) {
    return guarded_object([&] {
        nb::object text = nb::steal(PyObject_Str(self));
        if (!text.is_valid()) throw_pending();
        nb::object rebuild = nb::module_::import_("operator").attr("methodcaller")("parse", text);
        return nb::make_tuple(rebuild, nb::make_tuple(nb::handle(reinterpret_cast<PyObject*>(Py_TYPE(self)))));
    });
}

}  // namespace

PyMethodDef text_reduce_def() {
    return {"__reduce__", &reduce_by_text, METH_NOARGS,
            "__reduce__($self, /)\n--\n\nPickles the value through its text form."};
}

}  // namespace corvane::py
