// Native runs with the interpreter lock released. A long native call (an XVA run, a
// script valuation) releases the lock for its whole computation, so that the other
// Python threads keep running (a notebook's widgets, a cluster worker's heartbeat),
// and takes it back only when its RunMonitor hands the counts to its listener, a few
// times a second: then the signal handlers run (Ctrl-C stops the run) and the
// caller's progress callable is called. Everything the run reads must be converted
// to native values before it starts: no Python object is touched while released.
#pragma once

#include <Python.h>

#include <chrono>
#include <utility>

#include "core/progress/run_monitor.hpp"
#include "kit/errors.hpp"

namespace corvane::py {

// The optional progress argument: None (or absent) gives null, a callable itself,
// anything else a TypeError with the note "while processing '<parameter>'".
PyObject* progress_argument(PyObject* value, const char* parameter);

// The interpreter lock released for the object's lifetime (taken back on every exit,
// exceptions included).
class ReleasedInterpreter {
public:
    ReleasedInterpreter() : state_(PyEval_SaveThread()) {}
    ~ReleasedInterpreter() { PyEval_RestoreThread(state_); }
    ReleasedInterpreter(const ReleasedInterpreter&) = delete;
    ReleasedInterpreter& operator=(const ReleasedInterpreter&) = delete;

private:
    PyThreadState* state_;
};

// For a long loop that has to hold the lock (it reads Python objects): each call
// lets the other threads run when a slice has passed since the last, so that they
// never wait for the loop much longer than a slice. The loop must be at a point
// where another thread may use the objects it has not yet read.
class InterpreterYield {
public:
    static constexpr std::chrono::milliseconds slice{50};
    void operator()();

private:
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// What a released run's monitor does when it hands over its counts: with the lock
// taken back, the pending signal handlers, then `progress(done, total)` when given.
// An exception from either stays pending and stops the run.
class PythonListener {
public:
    explicit PythonListener(PyObject* progress) : progress_(progress) {}
    bool operator()(std::uint64_t done, std::uint64_t total) noexcept;
    bool raised() const { return raised_; }

private:
    PyObject* progress_;
    bool raised_ = false;
};

// Runs `native(monitor)` with the lock released and returns its outcome. On
// success the listener sees the final counts. A Python exception raised by the
// signal handlers or by `progress` is raised here, in place of the run's outcome.
template <class Native>
auto run_released(PyObject* progress, Native&& native) {
    PythonListener listener(progress);
    RunMonitor monitor([&listener](std::uint64_t done, std::uint64_t total) { return listener(done, total); });
    auto outcome = [&] {
        const ReleasedInterpreter released;
        auto result = std::forward<Native>(native)(monitor);
        if (result.ok()) (void)monitor.finish();
        return result;
    }();
    if (listener.raised()) throw_pending();
    return outcome;
}

}  // namespace corvane::py
