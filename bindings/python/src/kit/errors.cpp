#include "kit/errors.hpp"

#include <nanobind/nanobind.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "core/text/readable_text.hpp"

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
    static PyObject* type = make_exception_type("corvane.CorvaneError", "Raised when a corvane operation fails.");
    return type;
}

PyObject* internal_fault_type() {
    static PyObject* type = make_exception_type(
        "corvane.InternalFault", "A broken invariant inside corvane; the interpreter and the module stay usable.");
    return type;
}

void raise_error(PyObject* type, std::string_view message) {
    PyObject* text = PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size()));
    if (text == nullptr) throw PythonErrorSet{};
    PyErr_SetObject(type, text);
    Py_DECREF(text);
    throw PythonErrorSet{};
}

void raise_corvane_error(std::string_view message) { raise_error(corvane_error_type(), message); }

void raise_core_error(const CoreError& error) { raise_corvane_error(error.to_string()); }

void throw_pending() {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    throw PythonErrorSet{};
}

void add_argument_note(const char* parameter) noexcept {
    add_exception_note(std::string("while processing '") + parameter + "'");
}

namespace {

// Calls change(exception) on the pending exception, normalised and holding its
// traceback, and sets it pending again; an error of the change is dropped.
template <class Change>
void change_pending_exception(Change&& change) noexcept {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    if (type == nullptr) return;
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback != nullptr) PyException_SetTraceback(value, traceback);
    change(value);
    PyErr_Clear();
    PyErr_Restore(type, value, traceback);
}

// The text of `exception` when its arguments are one text (`args` holds them), else
// null.
PyObject* single_text(PyObject* exception, nb::object& args) {
    args = nb::steal(PyObject_GetAttrString(exception, "args"));
    if (!args.is_valid() || !PyTuple_Check(args.ptr()) || PyTuple_GET_SIZE(args.ptr()) != 1) return nullptr;
    PyObject* text = PyTuple_GET_ITEM(args.ptr(), 0);
    return PyUnicode_Check(text) ? text : nullptr;
}

// Makes `text` the one argument of `exception`; false on failure (a null text).
bool set_single_text(PyObject* exception, const nb::object& text) {
    nb::object args = text.is_valid() ? nb::steal(PyTuple_Pack(1, text.ptr())) : nb::object();
    return args.is_valid() && PyObject_SetAttrString(exception, "args", args.ptr()) == 0;
}

// A str of the UTF-8 `text`, taken with its length (a name it quotes may hold a NUL).
nb::object decoded(std::string_view text) {
    return nb::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

// Replaces a single text argument of `exception` by `place` + ": " + the text; false
// when its arguments are no single text, or on failure.
bool lead_single_text(PyObject* exception, const std::string& place) {
    nb::object args;
    PyObject* text = single_text(exception, args);
    if (text == nullptr) return false;
    const nb::object lead = decoded(place);
    return lead.is_valid() && set_single_text(exception, nb::steal(PyUnicode_FromFormat("%U: %U", lead.ptr(), text)));
}

}  // namespace

void add_exception_note(const std::string& text) noexcept {
    change_pending_exception([&](PyObject* exception) {
        PyObject* note = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
        if (note == nullptr) return;
        PyObject* result = PyObject_CallMethod(exception, "add_note", "O", note);
        Py_XDECREF(result);
        Py_DECREF(note);
    });
}

std::string argument_of_pending_exception() noexcept {
    static constexpr std::string_view lead = "while processing '";
    std::string parameter;
    change_pending_exception([&](PyObject* exception) {
        PyObject* notes = PyObject_GetAttrString(exception, "__notes__");
        if (notes == nullptr) {
            PyErr_Clear();
            return;
        }
        for (Py_ssize_t i = PyList_Check(notes) ? PyList_GET_SIZE(notes) : 0; i-- > 0 && parameter.empty();) {
            PyObject* note = PyList_GET_ITEM(notes, i);
            Py_ssize_t size = 0;
            const char* text = PyUnicode_Check(note) ? PyUnicode_AsUTF8AndSize(note, &size) : nullptr;
            if (text == nullptr) {
                PyErr_Clear();
                continue;
            }
            const std::string_view seen(text, static_cast<std::size_t>(size));
            if (seen.size() > lead.size() && seen.starts_with(lead) && seen.ends_with('\''))
                parameter.assign(seen.substr(lead.size(), seen.size() - lead.size() - 1));
        }
        Py_DECREF(notes);
    });
    return parameter;
}

void lead_exception_message(const std::string& place) noexcept {
    bool led = false;
    change_pending_exception([&](PyObject* exception) { led = lead_single_text(exception, place); });
    if (!led) add_exception_note(place);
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
    if (data != nullptr) return {data, static_cast<std::size_t>(size)};
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw_pending();
    PyErr_Clear();
    raise_corvane_error(lone_surrogate_refusal(text));
}

std::string lone_surrogate_refusal(PyObject* text) {
    return "a text with a lone surrogate ('" + readable_text(text) + "'), which is no UTF-8 text";
}

namespace {

// Replaces the lead `old_lead` of the pending exception's single text by
// `new_lead`; false when the text does not start with it.
bool replace_lead(const std::string& old_lead, const std::string& new_lead) noexcept {
    bool replaced = false;
    change_pending_exception([&](PyObject* exception) {
        nb::object args;
        PyObject* text = single_text(exception, args);
        Py_ssize_t size = 0;
        const char* chars = text != nullptr ? PyUnicode_AsUTF8AndSize(text, &size) : nullptr;
        const std::string_view seen = chars != nullptr ? std::string_view(chars, static_cast<std::size_t>(size))
                                                       : std::string_view();
        if (seen.starts_with(old_lead)) {
            replaced = set_single_text(exception, decoded(new_lead + std::string(seen.substr(old_lead.size()))));
        }
    });
    return replaced;
}

}  // namespace

void lead_with_failed_field(const std::string& place) noexcept {
    const std::string field = argument_of_pending_exception();
    if (field.empty()) return;
    const std::string lead = place + ", field '" + field + "'";
    if (!replace_lead(place + ", argument '" + field + "': ", lead + ": ")) lead_exception_message(lead);
}

void lead_with_failed_argument(const std::string& place) noexcept {
    const std::string argument = argument_of_pending_exception();
    if (!argument.empty()) lead_exception_message(place + ", argument '" + argument + "'");
}

void lead_unless_named(const std::string& place, std::string_view named) noexcept {
    bool holds = false;
    change_pending_exception([&](PyObject* exception) {
        PyObject* text = PyObject_Str(exception);
        Py_ssize_t size = 0;
        const char* chars = text != nullptr ? PyUnicode_AsUTF8AndSize(text, &size) : nullptr;
        holds = chars != nullptr && std::string_view(chars, static_cast<std::size_t>(size)).find(named) !=
                                        std::string_view::npos;
        Py_XDECREF(text);
    });
    if (!holds) lead_exception_message(place);
}

void set_error_from_current_exception() noexcept {
    try {
        try {
            throw;
        } catch (const PythonErrorSet&) {
            if (!PyErr_Occurred())
                PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
        } catch (nb::python_error& error) {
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
    if (PyErr_Occurred()) PyErr_WriteUnraisable(nullptr);
}

void fatal(const char* message) noexcept {
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

}  // namespace corvane::py
