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

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/errors/core_error.hpp"
#include "foundation/errors/result.hpp"
#include "foundation/text/readable_text.hpp"

namespace corvane::py {

// Thrown once a Python exception is pending; the entry point returns its failure value.
// It also says where the exception's message came from, for a caller on the same
// stack that leads the message with the trade it values: `native` holds the
// library's error it was raised from, `names_trade` is set by a binding text that
// names its trade itself.
struct PythonErrorSet {
    std::optional<CoreError> native;
    bool names_trade = false;
};

// The two exception classes, made once per process on first use.
PyObject* corvane_error_type();
PyObject* internal_fault_type();

[[noreturn]] void raise_error(PyObject* type, std::string_view message);
[[noreturn]] void raise_corvane_error(std::string_view message);
[[noreturn]] void raise_core_error(const CoreError& error);
// Raises CorvaneError with `message`, which names the trade it refuses.
[[noreturn]] void raise_trade_refusal(std::string_view message);

// The value of a native result; its error is raised as CorvaneError.
template <class T>
T value_or_raise(Result<T> result) {
    if (!result) raise_core_error(result.error());
    return std::move(result).take();
}

// Throws PythonErrorSet; the caller has set the exception (or a C API call has).
[[noreturn]] void throw_pending();

// Where a refusal sits travels with its exception as structure: the parameter
// whose conversion failed and the places that lead its message (a trade with the
// argument or field refused, a netting set, an attribute), kept on the exception
// object itself so that a caller past a Python call (cls(**fields)) reads them as
// they were written. The message is made from them and the refusal's own text by
// one formatter each time a place is added; no text is read back.

// Adds the note "while processing '<parameter>'" to the pending exception and
// records `parameter` as the argument it refuses.
void add_argument_note(const char* parameter) noexcept;
// Adds `note` to the pending exception's notes.
void add_exception_note(const std::string& note) noexcept;
// Whether the pending exception records the argument it refuses.
bool pending_exception_names_argument() noexcept;

// Leads the pending exception's message with `place` and ": " (an exception whose
// arguments are no single text keeps them and has `place` added as a note).
void lead_exception_message(const std::string& place) noexcept;

// When the pending exception records the argument it refuses, leads its message
// with `place` and that argument: "Swap 'IRS-1', argument 'maturity_date': ...".
void lead_with_failed_argument(const std::string& place) noexcept;

// The refusal of a record read from its fields by its constructor: the lead the
// constructor gave for `place` ("Swap 'IRS-1', argument 'maturity_date': ...")
// names the field instead ("Swap 'IRS-1', field 'maturity_date': ..."). A refusal
// without that lead (one a subclass's initialiser raised) is left as it is.
void lead_with_failed_field(const std::string& place) noexcept;

// The refusal of a record read from a file by its constructor: the lead the
// constructor gave for `place` names the place alone, the message is led by `file`
// ("invalid product in 'swap.json'") and followed by `trailer`, where in the file
// the refused value sits (" (field `currency`) at line 7 column 20"): "invalid
// product in 'swap.json': Swap 'IRS-1': invalid Currency 'usd ' (field ...".
void lead_with_file(const std::string& file, const std::string& place, const std::string& trailer) noexcept;

// The argument the pending exception records as refused, if any.
std::optional<std::string> pending_refused_argument() noexcept;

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
// of foundation/text/readable_text.hpp (NUL and other control characters escaped, a long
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
