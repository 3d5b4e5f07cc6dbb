// Argument binding and typed argument extraction for raw CPython entries.
//
// A Signature lists a function's parameters: positional-or-keyword first (the
// leading ones required), then keyword-only; a signature with `extra_arguments`
// also takes further positional and keyword arguments and ignores them (a
// Python `*args, **kwargs`). bind() matches a call's positional
// values and keywords to it with CPython's own messages ("Swap.__new__() missing 1
// required positional argument: 'identifier'", "... takes from 1 to 2 positional
// arguments but 3 were given", "... got an unexpected keyword argument 'y'",
// "... got multiple values for argument 'x'") before any value is converted.
//
// The typed extractors convert one bound value; a failure keeps its exception
// and gains the note "while processing '<parameter>'".
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::py {

struct Parameter {
    const char* name;
    bool required = true;
    bool keyword_only = false;
};

template <std::size_t N>
struct Signature {
    const char* full_name;  // for messages: "Frequency.parse()"
    std::array<Parameter, N> parameters;
    bool extra_arguments = false;  // unmatched positional and keyword arguments are ignored
};

namespace detail {
// Marks the call whose arguments are being converted on this thread, for as long as
// its bound arguments live: the innermost such call is the one an extractor's
// refusal names ("CsaTerms credit_spread takes a number, got bool True").
class BoundCall {
public:
    BoundCall() = default;
    BoundCall(const BoundCall&) = delete;
    BoundCall& operator=(const BoundCall&) = delete;
    BoundCall(BoundCall&& other) noexcept : outer_(other.outer_), active_(other.active_) { other.active_ = false; }
    BoundCall& operator=(BoundCall&&) = delete;
    ~BoundCall();

    void start(const char* full_name) noexcept;

private:
    const char* outer_ = nullptr;
    bool active_ = false;
};
}  // namespace detail

// The bound values, borrowed from the call; nullptr where a parameter was not given.
template <std::size_t N>
struct Arguments {
    std::array<PyObject*, N> values{};
    detail::BoundCall call;

    PyObject* operator[](std::size_t i) const { return values[i]; }
    // An optional parameter defaulting to None counts as not given when it is None.
    bool given(std::size_t i) const { return values[i] != nullptr && values[i] != Py_None; }
};

namespace detail {
void bind_vector(const char* full_name, const Parameter* parameters, std::size_t count, bool extra_arguments,
                 PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out);
void bind_tuple(const char* full_name, const Parameter* parameters, std::size_t count, bool extra_arguments,
                PyObject* args, PyObject* kwargs, PyObject** out);
}  // namespace detail

// Binds a METH_FASTCALL | METH_KEYWORDS call.
template <std::size_t N>
Arguments<N> bind(const Signature<N>& signature, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    Arguments<N> bound;
    bound.call.start(signature.full_name);
    detail::bind_vector(signature.full_name, signature.parameters.data(), N, signature.extra_arguments, args,
                        PyVectorcall_NARGS(nargsf), kwnames, bound.values.data());
    return bound;
}

// Binds a tp_new call (argument tuple, keyword dict or null).
template <std::size_t N>
Arguments<N> bind(const Signature<N>& signature, PyObject* args, PyObject* kwargs) {
    Arguments<N> bound;
    bound.call.start(signature.full_name);
    detail::bind_tuple(signature.full_name, signature.parameters.data(), N, signature.extra_arguments, args, kwargs,
                       bound.values.data());
    return bound;
}

// Typed extractors; each throws PythonErrorSet with the note for `parameter`.
std::string_view text_argument(PyObject* value, const char* parameter);  // valid while `value` lives
// The same for an entry whose refusals no caller leads with the argument's place (a
// class's `parse`, a constructor without an identifier): a lone surrogate is refused
// naming it in the message itself, "... which is no UTF-8 text (argument `s`)", or
// "(field `name`)" for a `kind` "field" of a dict form.
std::string_view named_text_argument(PyObject* value, const char* parameter, const char* kind = "argument");
// A file path: a str, or an os.PathLike whose path is a str (os.fspath); TypeError
// "expected str or os.PathLike, got <type>" otherwise.
std::string path_argument(PyObject* value, const char* parameter);
// Whether a value is a truth value rather than a number: Python's bool, or numpy's
// bool scalar, which converts to a float or an int as Python's does. A truth value is
// no amount, rate or count; every reader of a number asks this one rule.
bool is_truth_value(PyObject* value);
// A number or an integer; a truth value is refused naming the call and the
// argument (TypeError "CsaTerms credit_spread takes a number, got bool True",
// "FxStore.add() rate takes a number, ..."), as True is no amount, rate or count.
double number_argument(PyObject* value, const char* parameter);
bool bool_argument(PyObject* value, const char* parameter);
std::int64_t integer_argument(PyObject* value, const char* parameter);
// Integers of a narrower range; a value outside it is an OverflowError.
std::int32_t int32_argument(PyObject* value, const char* parameter);
std::uint32_t uint32_argument(PyObject* value, const char* parameter);
// A sequence that is not a str, as a new list of its elements.
nanobind::list sequence_argument(PyObject* value, const char* parameter);
// The TypeError text for a str given where a list is read: "Can't extract `str` to
// `Vec`", then the parameter and the list that holds the text as its one item.
std::string text_for_list_message(PyObject* text, const char* parameter);
// A dict, as a new shallow copy the caller may change.
nanobind::dict dict_argument(PyObject* value, const char* parameter);
// Refuses a dict form whose key is a text with a lone surrogate, in the record
// readers' words: "a key with a lone surrogate ('\ud800'), which is no UTF-8 text
// (field `\ud800`)"; the caller leads the message with where the form stands.
void check_form_keys(PyObject* form);

// A new Python str holding `text` (UTF-8); throws PythonErrorSet on failure.
nanobind::object text_object(std::string_view text);

// A new Python float; for an optional value, None when it is absent.
nanobind::object float_object(double value);
nanobind::object optional_float(const std::optional<double>& value);

// The __name__ of an object's type, for messages ("int", "NoneType").
std::string type_name(PyObject* value);
// The __name__ of a class ("Swap", a subclass's own name).
std::string name_of_type(PyTypeObject* type);

}  // namespace corvane::py
