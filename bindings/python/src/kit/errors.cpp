/*
 * Carries failures between C++ and Python in both directions. The raise functions set a Python
 * exception and then throw PythonErrorSet, which says that the error is already pending;
 * set_error_from_current_exception turns whatever C++ exception reaches an entry wrapper into a
 * pending one. The text helpers read a str as UTF-8 and word the refusal of one that has no such
 * form.
 */
#include "kit/errors.hpp"

#include <nanobind/nanobind.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "foundation/text/readable_text.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

PyObject* make_exception_type(const char* qualified_name, const char* doc) {
    PyObject* type = PyErr_NewExceptionWithDoc(qualified_name, doc, PyExc_Exception, nullptr);
    if (type == nullptr) fatal("Failed to initialize new exception type.");
    return type;
}

}  // namespace

PyObject* corvane_error_type() {
    // Made once and kept for the life of the process, so every raise uses the same type object and
    // `except` clauses match it.
    static PyObject* type = make_exception_type("corvane.CorvaneError", "Raised when a corvane operation fails.");
    return type;
}

PyObject* internal_fault_type() {
    static PyObject* type = make_exception_type(
        "corvane.InternalFault", "A broken invariant inside corvane; the interpreter and the module stay usable.");
    return type;
}

namespace {

// Sets `type` with `message` pending (or the failure to make its text).
void set_error(PyObject* type, std::string_view message) {
    PyObject* text = PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size()));
    if (text == nullptr) return;
    PyErr_SetObject(type, text);
    Py_DECREF(text);
}

}  // namespace

void raise_error(PyObject* type, std::string_view message) {
    set_error(type, message);
    throw PythonErrorSet{};
}

void raise_corvane_error(std::string_view message) { raise_error(corvane_error_type(), message); }

void raise_core_error(const CoreError& error) {
    set_error(corvane_error_type(), error.to_string());
    // The thrown object also carries the CoreError, so C++ code that catches it need not read the
    // Python exception back.
    throw PythonErrorSet{error};
}

void raise_trade_refusal(std::string_view message) {
    set_error(corvane_error_type(), message);
    throw PythonErrorSet{std::nullopt, true};
}

void throw_pending() {
    // Keeps the rule that PythonErrorSet is thrown only with an exception pending, even when the
    // failed call set none.
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    throw PythonErrorSet{};
}

std::string readable_text(PyObject* text) {
    if (!PyUnicode_Check(text)) return "a text of type " + std::string(Py_TYPE(text)->tp_name);
    // Only the head is converted (a lone surrogate shown as `\udcff`): the cost of a
    // message does not grow with the text.
    const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
    const auto shown = static_cast<Py_ssize_t>(readable_length);
    nb::object head = nb::steal(PyUnicode_Substring(text, 0, std::min(length, shown)));
    nb::object bytes = head.is_valid() ? nb::steal(PyUnicode_AsEncodedString(head.ptr(), "utf-8", "backslashreplace"))
                                       : nb::object();
    if (!bytes.is_valid()) throw_pending();
    const std::string_view raw(PyBytes_AS_STRING(bytes.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr())));
    return corvane::readable_text(raw, static_cast<std::size_t>(length));
}

std::string_view utf8_text(PyObject* text) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    // The view points into the UTF-8 form cached inside the str, so it is valid only while `text`
    // lives.
    if (data != nullptr) return {data, static_cast<std::size_t>(size)};
    // Only the encoding failure is reworded; others, such as running out of memory, go on
    // unchanged.
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw_pending();
    // Cleared first because building the refusal calls back into the Python API, which should not
    // run with an exception pending.
    PyErr_Clear();
    raise_corvane_error(lone_surrogate_refusal(text));
}

std::string lone_surrogate_refusal(PyObject* text) {
    return "a text with a lone surrogate ('" + readable_text(text) + "'), which is no UTF-8 text";
}

void set_error_from_current_exception() noexcept {
    try {
        try {
            // Rethrows the exception being handled to sort it by type, so this may only be called
            // from inside a catch block; with none active, the process terminates.
            throw;
        } catch (const PythonErrorSet&) {
            if (!PyErr_Occurred())
                PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
        } catch (nb::python_error& error) {
            // Handled ahead of std::exception, its base class, so an error raised by Python code
            // keeps its own type and traceback instead of becoming an InternalFault.
            error.restore();
        } catch (const std::exception& error) {
            PyErr_SetString(internal_fault_type(), error.what());
        } catch (...) {
            PyErr_SetString(internal_fault_type(), "internal fault without a message");
        }
    } catch (...) {
        fatal("uncaught panic at ffi boundary");
    }
}

void report_unraisable() noexcept {
    // For places with no caller to raise to: the exception goes to sys.unraisablehook and is
    // cleared.
    if (PyErr_Occurred()) PyErr_WriteUnraisable(nullptr);
}

void fatal(const char* message) noexcept {
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

}  // namespace corvane::py
