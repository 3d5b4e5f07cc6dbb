/*
 * Ties a long run to the Python thread that started it: validates the progress callable, lets
 * other threads in during loops that hold the lock, and passes counts and signals to Python. Each
 * RunningCall links to the one before it on its thread, so they must be destroyed in reverse
 * order, on the thread that made them. Callbacks run on that thread, which is how
 * refuse_inside_run finds the run they came from.
 */
#include "kit/released_run.hpp"

#include <string>

namespace corvane::py {

// The result is the caller's own reference passed through, so the caller must keep the object
// alive while it is used.
PyObject* progress_argument(PyObject* value, const char* parameter) {
    if (value == nullptr || value == Py_None) return nullptr;
    if (PyCallable_Check(value) == 0) {
        PyErr_Format(PyExc_TypeError, "'%.200s' object is not callable", Py_TYPE(value)->tp_name);
        // The TypeError has to be pending first: without one, the note would be dropped.
        add_argument_note(parameter);
        throw PythonErrorSet{};
    }
    return value;
}

void InterpreterYield::operator()() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < slice) return;
    { const ReleasedInterpreter released; }
    // Read anew, so that time spent waiting for the lock does not count towards the next slice.
    last_ = std::chrono::steady_clock::now();
}

void PythonListener::share(std::uint64_t before, std::uint64_t span, std::uint64_t total) {
    shared_ = true;
    before_ = before;
    span_ = span;
    total_ = total;
}

bool PythonListener::operator()(std::uint64_t done, std::uint64_t total) noexcept {
    if (shared_) {
        // The 128-bit product cannot overflow. With before 100 and span 50, 1 of 4 done gives 50 *
        // 1 / 4 = 12, reported as 112.
        const unsigned __int128 part = total == 0 ? 0 : static_cast<unsigned __int128>(span_) * done / total;
        done = before_ + static_cast<std::uint64_t>(part);
        total = total_;
    }
    // Works whether the lock is released, as in run_released, or still held, as in step.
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

namespace {

// The call running on this thread, if any (a refused call never starts, so they
// do not nest in practice; the outer one is kept all the same).
thread_local const RunningCall* running_call = nullptr;

}  // namespace

RunningCall::RunningCall(PyObject* context, const char* call, bool holds_tape)
    : context_(context), call_(call), holds_tape_(holds_tape), outer_(running_call) {
    running_call = this;
}

RunningCall::~RunningCall() { running_call = outer_; }

void refuse_inside_run(PyObject* context, const char* call, RunNeed need) {
    const RunningCall* running = running_call;
    if (running == nullptr) return;
    const bool same_context = running->context() == context;
    // A Tape need on another context passes when the run holds no tape; a Context need is refused
    // for the run's own context alone.
    const bool refused = need == RunNeed::Run || same_context || (need == RunNeed::Tape && running->holds_tape());
    if (!refused) return;
    const char* holder = same_context                ? "this PricingContext"
                         : running->holds_tape()     ? "the calling thread"
                                                     : "the worker team";
    raise_corvane_error(std::string(call) + " refused: " + holder + " is busy with a run of " + running->call() +
                        ", which called it from its progress callable or a signal handler; call it after that run "
                        "returns");
}

}  // namespace corvane::py
