// Module entry: multi-phase initialisation with one execution slot.
#include <nanobind/nanobind.h>

namespace nb = nanobind;

NB_MODULE(corvane, m) {
    m.doc() = "";
    PyObject* error = PyErr_NewExceptionWithDoc("corvane.CorvaneError", "Raised when a corvane operation fails.",
                                                PyExc_Exception, nullptr);
    m.attr("CorvaneError") = nb::steal(error);
    m.attr("__all__") = nb::make_tuple("CorvaneError");
}
