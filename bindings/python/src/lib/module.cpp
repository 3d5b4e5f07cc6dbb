// Module entry. Classes and the exception class are made once per process; every
// module object made from the definition (a re-import after removal from
// sys.modules included) receives the same objects.
#include <nanobind/nanobind.h>

#include "kit/entry.hpp"
#include "lib/registry.hpp"

namespace nb = nanobind;

NB_MODULE(corvane, module) {
    // Variant objects and class constants live for the process by design.
    nb::set_leak_warnings(false);
    module.doc() = "";
    if (corvane::py::guarded(-1, [&] {
            corvane::py::init_module(module.ptr());
            return 0;
        }) < 0)
        throw nb::python_error();
}
