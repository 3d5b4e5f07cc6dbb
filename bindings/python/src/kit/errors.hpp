// Errors at the Python boundary.
//
// CorvaneError is the module's exception class: every native CoreError and every
// refused flexible argument reaches Python as one, its str() being the message.
// Broken invariants (corvane::InternalFault, or any other C++ exception escaping a
// body) reach Python as InternalFault, a separate exception class that is not a
// module attribute (qualified name "corvane.InternalFault", base Exception).
//
// Binding code unwinds to its entry point with C++ exceptions: PythonErrorSet
// after a Python exception has been set, InternalFault for broken invariants.
#pragma once

#include <Python.h>

#include <string>
#include <string_view>
#include <utility>

#include "core/errors/core_error.hpp"
#include "core/errors/result.hpp"
#include "core/text/readable_text.hpp"

namespace corvane::py {

// Thrown once a Python exception is pending; the entry point returns its failure value.
struct PythonErrorSet {};

// The two exception classes, made once per process on first use.
PyObject* corvane_error_type();
PyObject* internal_fault_type();

[[noreturn]] void raise_error(PyObject* type, std::string_view message);
[[noreturn]] void raise_corvane_error(std::string_view message);
[[noreturn]] void raise_core_error(const CoreError& error);

// The value of a native result; its error is raised as CorvaneError.
template <class T>
T value_or_raise(Result<T> result) {
    if (!result) raise_core_error(result.error());
    return std::move(result).take();
}

// Throws PythonErrorSet; the caller has set the exception (or a C API call has).
[[noreturn]] void throw_pending();

// Adds the note "while processing '<parameter>'" to the pending exception.
void add_argument_note(const char* parameter) noexcept;
// Adds `note` to the pending exception's notes.
void add_exception_note(const std::string& note) noexcept;
// The parameter the pending exception's last "while processing '<parameter>'" note
// names; empty when it has none.
std::string argument_of_pending_exception() noexcept;
// Leads the pending exception's message with `place` and ": " (an exception whose
// arguments are no single text keeps them and has `place` added as a note).
void lead_exception_message(const std::string& place) noexcept;

// When a note of the pending exception names the argument that failed, leads its
// message with `place` and ", field '<argument>'" (the refusal of a record read from its
// fields: "Swap 'IRS-1', field 'maturity_date': ..."); leaves it as it is otherwise.
// A message a constructor led for the same place ("Swap 'IRS-1', argument
// 'maturity_date': ...") is led by the field instead, never twice.
void lead_with_failed_field(const std::string& place) noexcept;

// The same for a constructor's refusal: "Swap 'IRS-1', argument 'maturity_date': ...".
void lead_with_failed_argument(const std::string& place) noexcept;

// Leads the pending exception's message with `place` unless its text holds `named`.
void lead_unless_named(const std::string& place, std::string_view named) noexcept;

// Runs `body`; a Python exception it raises leaves with its message led by `place`
// (where inside a larger input the refused value sits).
template <class Body>
decltype(auto) at_place(const std::string& place, Body&& body) {
    try {
        return std::forward<Body>(body)();
    } catch (const PythonErrorSet&) {
        lead_exception_message(place);
        throw;
    }
}

// Inside a catch block: turns the exception being handled into the pending Python
// exception. Never throws; a failure here stops the process.
void set_error_from_current_exception() noexcept;

// Hands the pending exception to sys.unraisablehook (used where no caller can
// receive it: deallocation, collector callbacks).
void report_unraisable() noexcept;

[[noreturn]] void fatal(const char* message) noexcept;

// A text from outside (a key, a class name) as a message shows it, by the one rule
// of core/text/readable_text.hpp (NUL and other control characters escaped, a long
// text cut with its length said), a lone surrogate escaped as `\udcff`. Any other
// object is shown by its type.
std::string readable_text(PyObject* text);
using corvane::readable_text;

// The UTF-8 text of a str, valid while it lives. A str with a lone surrogate is
// no UTF-8 text: it is refused as the record readers refuse one, "a text with a
// lone surrogate ('\ud800'), which is no UTF-8 text", for the caller's note or
// lead to say where it was.
std::string_view utf8_text(PyObject* text);
// That refusal's words for `text`.
std::string lone_surrogate_refusal(PyObject* text);

}  // namespace corvane::py
