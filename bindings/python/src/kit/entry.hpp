// Entry points: every call the interpreter makes into the module (slot, method,
// getter, constructor) runs its body through one of these wrappers. A body signals
// failure by throwing (PythonErrorSet, CoreError via raise_core_error, InternalFault
// or any other C++ exception); the wrapper turns that into the pending Python
// exception and returns the failure value of its kind. No C++ exception ever
// leaves an entry function.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <utility>

#include "kit/errors.hpp"
#include "kit/stack.hpp"

namespace corvane::py {

// Runs `body`, which returns R; on any exception sets the Python error and
// returns `failure`. A call with too little stack left raises RecursionError.
template <class R, class Body>
R guarded(R failure, Body&& body) noexcept {
    try {
        check_stack_room();
        return std::forward<Body>(body)();
    } catch (...) {
        set_error_from_current_exception();
        return failure;
    }
}

// For entries returning a new reference: the body returns an nb::object.
template <class Body>
PyObject* guarded_object(Body&& body) noexcept {
    try {
        check_stack_room();
        nanobind::object result = std::forward<Body>(body)();
        return result.release().ptr();
    } catch (...) {
        set_error_from_current_exception();
        return nullptr;
    }
}

}  // namespace corvane::py
