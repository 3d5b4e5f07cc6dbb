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
#include <cstdint>
#include <utility>

#include "kit/errors.hpp"
#include "requests/progress/run_monitor.hpp"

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
// An exception from either stays pending and stops the run. After `share`, the
// monitor's counts stand for a share of the call's work: (done, all) is reported
// as `before` plus that fraction of `span`, out of `total`.
class PythonListener {
public:
    explicit PythonListener(PyObject* progress) : progress_(progress) {}
    bool operator()(std::uint64_t done, std::uint64_t total) noexcept;
    bool raised() const { return raised_; }
    void share(std::uint64_t before, std::uint64_t span, std::uint64_t total);

private:
    PyObject* progress_;
    bool raised_ = false;
    bool shared_ = false;
    std::uint64_t before_ = 0;
    std::uint64_t span_ = 0;
    std::uint64_t total_ = 0;
};

// What a call started from inside a run (by its progress callable or a signal
// handler, the only Python code that runs on its thread meanwhile) would need:
// a run of its own (the run's thread and workers), the thread's tape (an
// evaluation, or building or leaving a context's market), or the context alone
// (its pricer registry).
enum class RunNeed { Run, Tape, Context };

// The call a thread is running (`run_xva`, `evaluate_script`) from its checks to
// its end; `holds_tape` when its paths are on the thread's tape.
class RunningCall {
public:
    RunningCall(PyObject* context, const char* call, bool holds_tape);
    ~RunningCall();
    RunningCall(const RunningCall&) = delete;
    RunningCall& operator=(const RunningCall&) = delete;

    PyObject* context() const { return context_; }
    const char* call() const { return call_; }
    bool holds_tape() const { return holds_tape_; }

private:
    PyObject* context_;
    const char* call_;
    bool holds_tape_;
    const RunningCall* outer_;
};

// Refuses `call` on `context` with a CorvaneError naming the running call and
// what it holds when a run on this thread holds what `call` needs: another run
// always; the tape when the run holds it or runs on `context`; the context when
// it is the run's.
void refuse_inside_run(PyObject* context, const char* call, RunNeed need);

// A long call's progress and Ctrl-C from its checks to its end: the call is
// marked running on its thread (see refuse_inside_run); `step` counts work done
// while the call still holds the lock (converting its inputs) and hands the
// counts over as the run does, so that Ctrl-C and progress reach that phase too.
class CallProgress {
public:
    CallProgress(PyObject* context, const char* call, bool holds_tape, PyObject* progress)
        : running_(context, call, holds_tape),
          listener_(progress),
          monitor_([this](std::uint64_t done, std::uint64_t total) { return listener_(done, total); }) {}

    RunMonitor& monitor() { return monitor_; }
    PythonListener& listener() { return listener_; }
    // One more piece of the held phase done; a pending exception (Ctrl-C, an
    // exception from progress) is raised here.
    void step() {
        monitor_.advance();
        poll();
    }
    // Hands the counts over if an interval has passed, with no work counted.
    void poll() {
        if (monitor_.poll()) throw_pending();
    }

    // Runs `native(monitor)` with the lock released and returns its outcome. On
    // success the listener sees the final counts. A Python exception raised by the
    // signal handlers or by `progress` is raised here, in place of the run's outcome.
    template <class Native>
    auto run_released(Native&& native) {
        auto outcome = [&] {
            const ReleasedInterpreter released;
            auto result = std::forward<Native>(native)(monitor_);
            if (result.ok()) (void)monitor_.finish();
            return result;
        }();
        if (listener_.raised()) throw_pending();
        return outcome;
    }

private:
    RunningCall running_;
    PythonListener listener_;
    RunMonitor monitor_;
};

}  // namespace corvane::py
