#include "records/pickling.hpp"

#include "kit/errors.hpp"

namespace nb = nanobind;

namespace corvane::py {

nb::object own_dict_form(PyObject* self) {
    nb::object form = nb::steal(PyObject_CallMethod(self, "to_dict", nullptr));
    if (!form.is_valid()) throw_pending();
    return form;
}

nb::object reduce_through_from_dict(PyObject* self, nb::object form) {
    nb::object rebuild = nb::module_::import_("operator").attr("methodcaller")("from_dict", form);
    nb::object cls = nb::borrow(reinterpret_cast<PyObject*>(Py_TYPE(self)));
    nb::object attributes = nb::getattr(nb::handle(self), "__dict__", nb::none());
    if (PyDict_Check(attributes.ptr()) && PyDict_Size(attributes.ptr()) > 0)
        return nb::make_tuple(rebuild, nb::make_tuple(cls), attributes);
    return nb::make_tuple(rebuild, nb::make_tuple(cls));
}

}  // namespace corvane::py
