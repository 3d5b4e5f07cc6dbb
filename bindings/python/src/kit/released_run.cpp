#include "kit/released_run.hpp"

#include <nanobind/nanobind.h>

namespace corvane::py {

PyObject* progress_argument(PyObject* value, const char* parameter) {
    if (value == nullptr || value == Py_None) return nullptr;
    if (PyCallable_Check(value) == 0) {
        PyErr_Format(PyExc_TypeError, "'%.200s' object is not callable", Py_TYPE(value)->tp_name);
        add_argument_note(parameter);
        throw PythonErrorSet{};
    }
    return value;
}

void InterpreterYield::operator()() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < slice) return;
    { const ReleasedInterpreter released; }
    last_ = std::chrono::steady_clock::now();
}

bool PythonListener::operator()(std::uint64_t done, std::uint64_t total) noexcept {
    const PyGILState_STATE state = PyGILState_Ensure();
    if (PyErr_CheckSignals() != 0) {
        raised_ = true;
    } else if (progress_ != nullptr) {
        PyObject* result = PyObject_CallFunction(progress_, "KK", static_cast<unsigned long long>(done),
                                                 static_cast<unsigned long long>(total));
        if (result == nullptr) raised_ = true;
        Py_XDECREF(result);
    }
    PyGILState_Release(state);
    return raised_;
}

}  // namespace corvane::py
