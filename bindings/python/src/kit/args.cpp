/*
 * Binds Python call arguments to a table of parameters and converts single values to C++ types
 * with messages that name the call and the parameter. bind_vector and bind_tuple serve Python's
 * two calling conventions and share the keyword matching and the check for missing arguments; they
 * fill an array of borrowed pointers in which null means "not given". BoundCall keeps the name of
 * the running call per thread, and the converters read it when they word a refusal. A failed
 * conversion sets the Python exception, adds a note with the parameter and throws PythonErrorSet.
 */
#include "kit/args.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/float_text.hpp"
#include "kit/errors.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

// Counts up to the first keyword-only entry, so a table must list its positional parameters first;
// one placed after a keyword-only entry could not be filled by position.
std::size_t positional_count(const Parameter* parameters, std::size_t count) {
    std::size_t n = 0;
    while (n < count && !parameters[n].keyword_only) ++n;
    return n;
}

[[noreturn]] void raise_type_error(const std::string& message) { raise_error(PyExc_TypeError, message); }

// Words the refusal as Python does. With two required and one optional positional parameter and
// four values given, the text reads "takes from 2 to 3 positional arguments but 4 were given";
// with no optional one it names a single count. Required parameters are counted from the front, so
// they have to precede the optional ones.
[[noreturn]] void too_many_positional(const char* full_name, const Parameter* parameters, std::size_t positional,
                                      Py_ssize_t given) {
    std::size_t required = 0;
    while (required < positional && parameters[required].required) ++required;
    std::string message = std::string(full_name) + " takes ";
    if (required == positional)
        message += std::to_string(positional);
    else
        message += "from " + std::to_string(required) + " to " + std::to_string(positional);
    message += " positional arguments but " + std::to_string(given) + (given == 1 ? " was" : " were") + " given";
    raise_type_error(message);
}

// 'a'  /  'a' and 'b'  /  'a', 'b', and 'c'
std::string join_names(const std::vector<const char*>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            // The comma before "and" appears from three names on; with two names the separator is
            // " and " alone.
            if (names.size() > 2) text += ",";
            text += i + 1 == names.size() ? " and " : " ";
        }
        text += "'";
        text += names[i];
        text += "'";
    }
    return text;
}

// Runs after all values are placed, since a parameter may be filled by position or by name. The
// first pass looks at positional parameters and the second at keyword-only ones; as raising leaves
// the function, missing keyword-only arguments are reported once no positional one is missing.
void check_missing(const char* full_name, const Parameter* parameters, std::size_t count, PyObject** out) {
    for (bool keyword : {false, true}) {
        std::vector<const char*> missing;
        for (std::size_t i = 0; i < count; ++i)
            if (parameters[i].keyword_only == keyword && parameters[i].required && out[i] == nullptr)
                missing.push_back(parameters[i].name);
        if (missing.empty()) continue;
        raise_type_error(std::string(full_name) + " missing " + std::to_string(missing.size()) + " required " +
                         (keyword ? "keyword" : "positional") + (missing.size() == 1 ? " argument: " : " arguments: ") +
                         join_names(missing));
    }
}

// Places one keyword value; keyword-only parameters are matched first. An
// unmatched keyword is refused, or ignored when the signature takes extras.
void bind_keyword(const char* full_name, const Parameter* parameters, std::size_t count, bool extra_arguments,
                  PyObject* name, PyObject* value, PyObject** out) {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(name, &size);
    if (text == nullptr) {
        // A name with a lone surrogate is no parameter's: an unexpected keyword.
        PyErr_Clear();
        if (extra_arguments) return;
        raise_type_error(std::string(full_name) + " got an unexpected keyword argument '" + readable_text(name) + "'");
    }
    std::string_view key(text, static_cast<std::size_t>(size));
    for (bool keyword_only : {true, false}) {
        for (std::size_t i = 0; i < count; ++i) {
            if (parameters[i].keyword_only != keyword_only || key != parameters[i].name) continue;
            // A filled slot means that the value came by position already, as in f(1, a=2) where
            // `a` is the first parameter. This is refused even when the signature takes extra
            // arguments.
            if (out[i] != nullptr)
                raise_type_error(std::string(full_name) + " got multiple values for argument '" + std::string(key) +
                                 "'");
            out[i] = value;
            return;
        }
    }
    if (extra_arguments) return;
    raise_type_error(std::string(full_name) + " got an unexpected keyword argument '" + readable_text(key) + "'");
}

}  // namespace

namespace detail {

namespace {
// Thread-local, so calls running on different threads cannot put their names into each other's
// messages. Null means that no bound call is active.
thread_local const char* current_call = nullptr;
}  // namespace

// Remembers the name of the enclosing call, so nested calls form a chain: when `A()` converts an
// argument by calling `B()`, messages name B until B's object is destroyed, then A again. The
// pointer is stored without a copy, so the text has to outlive the call.
void BoundCall::start(const char* full_name) noexcept {
    outer_ = current_call;
    current_call = full_name;
    active_ = true;
}

BoundCall::~BoundCall() {
    // An object whose start() was not reached must not touch the name, as its `outer_` was not
    // taken from the current call.
    if (active_) current_call = outer_;
}

// For the fastcall convention: `args` holds the positional values followed directly by the keyword
// values, in the order of `kwnames`. `out` needs `count` entries, null on entry, because a null
// entry is what later counts as missing. The pointers written are borrowed and last as long as the
// caller's arguments.
void bind_vector(const char* full_name, const Parameter* parameters, std::size_t count, bool extra_arguments,
                 PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out) {
    std::size_t positional = positional_count(parameters, count);
    if (static_cast<std::size_t>(nargs) > positional && !extra_arguments)
        too_many_positional(full_name, parameters, positional, nargs);
    // Stops at the last positional parameter, so surplus values, which get this far when extras
    // are allowed, are left out and do not spill into the keyword-only slots.
    for (std::size_t i = 0; i < static_cast<std::size_t>(nargs) && i < positional; ++i) out[i] = args[i];
    if (kwnames != nullptr) {
        Py_ssize_t keywords = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < keywords; ++k)
            bind_keyword(full_name, parameters, count, extra_arguments, PyTuple_GET_ITEM(kwnames, k), args[nargs + k],
                         out);
    }
    check_missing(full_name, parameters, count, out);
}

// The same binding for a tp_new style call, with a tuple and a dict that may be null when no
// keyword was given. Positional values go first here too, so a keyword that repeats one finds its
// slot taken.
void bind_tuple(const char* full_name, const Parameter* parameters, std::size_t count, bool extra_arguments,
                PyObject* args, PyObject* kwargs, PyObject** out) {
    std::size_t positional = positional_count(parameters, count);
    Py_ssize_t nargs = PyTuple_GET_SIZE(args);
    if (static_cast<std::size_t>(nargs) > positional && !extra_arguments)
        too_many_positional(full_name, parameters, positional, nargs);
    for (std::size_t i = 0; i < static_cast<std::size_t>(nargs) && i < positional; ++i)
        out[i] = PyTuple_GET_ITEM(args, i);
    if (kwargs != nullptr) {
        PyObject *key, *value;
        Py_ssize_t position = 0;
        while (PyDict_Next(kwargs, &position, &key, &value))
            bind_keyword(full_name, parameters, count, extra_arguments, key, value, out);
    }
    check_missing(full_name, parameters, count, out);
}

}  // namespace detail

nb::object text_object(std::string_view text) {
    PyObject* result = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    if (result == nullptr) throw_pending();
    return nb::steal(result);
}

nb::object float_object(double value) { return nb::steal(PyFloat_FromDouble(value)); }

nb::object optional_float(const std::optional<double>& value) { return value ? float_object(*value) : nb::none(); }

std::string type_name(PyObject* value) { return name_of_type(Py_TYPE(value)); }

// Meant for messages, so it does not fail: when the name cannot be read or encoded, the error is
// cleared and "<unknown>" returned. The characters belong to `name` and are copied before its
// reference is released.
std::string name_of_type(PyTypeObject* type) {
    PyObject* name = PyType_GetName(type);
    if (name == nullptr) {
        PyErr_Clear();
        return "<unknown>";
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(name, &size);
    std::string result = text != nullptr ? std::string(text, static_cast<std::size_t>(size)) : "<unknown>";
    if (text == nullptr) PyErr_Clear();
    Py_DECREF(name);
    return result;
}

namespace {

// Common end of a refused conversion. The exception must already be set, because the note is
// attached to it; PythonErrorSet then unwinds to the nearest guard.
[[noreturn]] void noted(const char* parameter) {
    add_argument_note(parameter);
    throw PythonErrorSet{};
}

// The call converting its arguments as its messages name it: "CsaTerms" for a
// constructor ("CsaTerms.__new__()"), "FxStore.add()" for a method.
std::string calling() {
    const char* name = detail::current_call;
    if (name == nullptr) return {};
    std::string_view shown(name);
    for (std::string_view constructor : {".__new__()", ".__init__()"})
        if (shown.ends_with(constructor)) shown.remove_suffix(constructor.size());
    return std::string(shown);
}

// TypeError "<call> <parameter> takes <expected>, got bool True".
[[noreturn]] void truth_value_refused(PyObject* value, const char* expected, const char* parameter) {
    const std::string call = calling();
    const std::string shown = PyObject_IsTrue(value) == 1 ? "True" : "False";
    if (call.empty()) {
        PyErr_Format(PyExc_TypeError, "expected %s, got bool %s", expected, shown.c_str());
    } else {
        PyErr_Format(PyExc_TypeError, "%s %s takes %s, got bool %s", call.c_str(), parameter, expected,
                     shown.c_str());
    }
    noted(parameter);
}

// The number a text amount is written as once its grouping marks (commas, blanks,
// underscores) are left out; none when that is no finite number.
std::optional<double> amount_of_text(std::string_view text) {
    std::string digits;
    for (const char c : text)
        if (c != ',' && c != ' ' && c != '_') digits += c;
    if (digits.empty() || digits.size() > 40) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(digits.c_str(), &end);
    if (end != digits.c_str() + digits.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// TypeError "<call> <parameter> takes a number, got the text '250,000'", then
// "; write it as the number 250000" where the text reads as one.
[[noreturn]] void text_amount_refused(PyObject* value, const char* parameter) {
    const std::string call = calling();
    const std::string text = readable_text(value);
    std::string message = (call.empty() ? std::string() : call + " ") + parameter + " takes a number, got the text '" +
                          text + "'";
    if (const std::optional<double> amount = amount_of_text(text))
        message += "; write it as a number (" + message_float(*amount) + " where the commas group thousands)";
    PyErr_SetString(PyExc_TypeError, message.c_str());
    noted(parameter);
}

[[noreturn]] void wrong_type(PyObject* value, const char* expected, const char* parameter) {
    PyErr_Format(PyExc_TypeError, "expected %s, got %s", expected, type_name(value).c_str());
    noted(parameter);
}

}  // namespace

// The view points at text that is not owned by the result, so the caller has to keep `value` alive
// while using it.
std::string_view text_argument(PyObject* value, const char* parameter) {
    if (!PyUnicode_Check(value)) wrong_type(value, "str", parameter);
    try {
        return utf8_text(value);
    } catch (const PythonErrorSet&) {
        noted(parameter);
    }
}

std::string_view named_text_argument(PyObject* value, const char* parameter, const char* kind) {
    if (!PyUnicode_Check(value)) wrong_type(value, "str", parameter);
    try {
        return utf8_text(value);
    } catch (const PythonErrorSet&) {
        // An error of the library's own type is replaced by one that also names the kind of field
        // and the parameter. Any other exception, such as one for lack of memory, keeps its
        // message and gets the note alone.
        if (!PyErr_ExceptionMatches(corvane_error_type())) noted(parameter);
        PyErr_Clear();
        const std::string refusal =
            lone_surrogate_refusal(value) + " (" + kind + " `" + std::string(parameter) + "`)";
        PyErr_SetString(corvane_error_type(), refusal.c_str());
        noted(parameter);
    }
}

// Accepts a str or an object with `__fspath__`, and refuses one whose path is bytes. It returns an
// owned string because the object made by PyOS_FSPath is released on return.
std::string path_argument(PyObject* value, const char* parameter) {
    if (PyUnicode_Check(value)) return std::string(text_argument(value, parameter));
    nb::object path = nb::steal(PyOS_FSPath(value));
    if (!path.is_valid()) {
        PyErr_Clear();
        wrong_type(value, "str or os.PathLike", parameter);
    }
    if (!PyUnicode_Check(path.ptr())) wrong_type(path.ptr(), "str or os.PathLike of str", parameter);
    return std::string(text_argument(path.ptr(), parameter));
}

bool is_truth_value(PyObject* value) {
    if (PyBool_Check(value)) return true;
    // Settles the two commonest types before the name comparison. The test is for the exact type,
    // so a subclass of int or float goes on to be compared by name.
    if (PyFloat_CheckExact(value) || PyLong_CheckExact(value)) return false;
    // numpy's bool scalar is a final class named "numpy.bool" (numpy 2) or
    // "numpy.bool_" (numpy 1); naming it needs no import of numpy.
    const std::string_view name = Py_TYPE(value)->tp_name;
    return name == "numpy.bool" || name == "numpy.bool_";
}

double number_argument(PyObject* value, const char* parameter) {
    // The direct read also lets NaN and infinities through: this function settles the type, and
    // limits such as "finite and >= 0" are left to the caller.
    if (PyFloat_CheckExact(value)) return PyFloat_AS_DOUBLE(value);
    // A truth value is an int to Python, never an amount, a rate or a count here.
    if (is_truth_value(value)) truth_value_refused(value, "a number", parameter);
    // A text is never read as an amount: "250,000" is 250 thousand in one place, 250 in another.
    if (PyUnicode_Check(value)) text_amount_refused(value, parameter);
    double result = PyFloat_AsDouble(value);
    // PyFloat_AsDouble reports failure as -1.0, which is also a valid number, so the pending
    // exception decides. An int too large for a double fails here with Python's OverflowError.
    if (result == -1.0 && PyErr_Occurred()) noted(parameter);
    return result;
}

bool bool_argument(PyObject* value, const char* parameter) {
    if (!is_truth_value(value)) wrong_type(value, "bool", parameter);
    if (PyBool_Check(value)) return value == Py_True;
    const int truth = PyObject_IsTrue(value);  // numpy's bool, as the record readers take it
    if (truth < 0) noted(parameter);
    return truth == 1;
}

namespace {

// OverflowError "<call> <parameter> must be from <low> to <high>, got <value>".
[[noreturn]] void out_of_range(PyObject* value, long long low, unsigned long long high, const char* parameter) {
    // Writing out a very long integer can itself fail, because Python limits the digits it
    // converts. The fallback text then stands in for the value, and that second error is cleared
    // so the OverflowError below replaces it.
    nb::object shown = nb::steal(PyObject_Str(value));
    std::string text = shown.is_valid() ? readable_text(shown.ptr()) : "an integer of more digits than Python shows";
    if (!shown.is_valid()) PyErr_Clear();
    const std::string call = calling();
    const std::string message = (call.empty() ? std::string() : call + " ") + parameter + " must be from " +
                                std::to_string(low) + " to " + std::to_string(high) + ", got " + text;
    PyErr_SetString(PyExc_OverflowError, message.c_str());
    noted(parameter);
}

// An integer in [low, high]; a truth value and a value beyond the range are refused.
long long integer_in(PyObject* value, long long low, unsigned long long high, const char* parameter) {
    if (is_truth_value(value)) truth_value_refused(value, "an integer", parameter);
    // PyNumber_Index takes int and types that define `__index__`, and so refuses a float such as
    // 3.0 instead of cutting it to an integer.
    nb::object index = nb::steal(PyNumber_Index(value));
    if (!index.is_valid()) noted(parameter);
    int overflow = 0;
    const long long result = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (result == -1 && PyErr_Occurred()) noted(parameter);
    // `high` is unsigned, so `result` is cast for the comparison, but only when positive: -5 would
    // turn into 18446744073709551611 and fail the int32 upper limit of 2147483647 although it lies
    // in range. A value beyond 64 bits shows in `overflow`, where `result` is -1 with no exception
    // set.
    if (overflow != 0 || result < low || (result > 0 && static_cast<unsigned long long>(result) > high))
        out_of_range(index.ptr(), low, high, parameter);
    return result;
}

}  // namespace

std::int64_t integer_argument(PyObject* value, const char* parameter) {
    return integer_in(value, INT64_MIN, INT64_MAX, parameter);
}

std::int32_t int32_argument(PyObject* value, const char* parameter) {
    return static_cast<std::int32_t>(integer_in(value, INT32_MIN, INT32_MAX, parameter));
}

std::uint32_t uint32_argument(PyObject* value, const char* parameter) {
    // The range check comes before the cast, so the narrowing cannot change the value: 4294967295
    // passes, while 4294967296 and -1 raise OverflowError.
    return static_cast<std::uint32_t>(integer_in(value, 0, UINT32_MAX, parameter));
}

// For the text 'USD' the message ends in "write ['USD'] for a single item". If the repr fails,
// "..." is shown in its place and the error is cleared, so the caller can set its own exception.
std::string text_for_list_message(PyObject* text, const char* parameter) {
    std::string shown = "...";
    if (PyObject* repr = PyObject_Repr(text)) {
        Py_ssize_t size = 0;
        if (const char* utf8 = PyUnicode_AsUTF8AndSize(repr, &size)) shown.assign(utf8, static_cast<std::size_t>(size));
        Py_DECREF(repr);
    }
    PyErr_Clear();
    return "Can't extract `str` to `Vec`: " + std::string(parameter) + " takes a list, not one text; write [" + shown +
           "] for a single item";
}

nb::list sequence_argument(PyObject* value, const char* parameter) {
    // A str counts as a sequence in Python and would be split into characters, "USD" giving ['U',
    // 'S', 'D'], so it is refused before the general test.
    if (PyUnicode_Check(value)) {
        PyErr_SetString(PyExc_TypeError, text_for_list_message(value, parameter).c_str());
        noted(parameter);
    }
    if (!PySequence_Check(value)) wrong_type(value, "a sequence", parameter);
    PyObject* list = PySequence_List(value);
    if (list == nullptr) noted(parameter);
    return nb::steal<nb::list>(list);
}

// Returns a shallow copy: callers may add, replace or remove keys without changing the dict passed
// in, though the values are still shared with it.
nb::dict dict_argument(PyObject* value, const char* parameter) {
    if (!PyDict_Check(value)) {
        PyErr_Format(PyExc_TypeError, "'%s' object is not an instance of 'dict'", type_name(value).c_str());
        noted(parameter);
    }
    PyObject* copied = PyDict_Copy(value);
    if (copied == nullptr) noted(parameter);
    return nb::steal<nb::dict>(copied);
}

// Looks for the first str key that cannot be encoded as UTF-8. Keys that are no str are skipped
// here, and ASCII keys pass without an encoding attempt. The dict is not modified during the walk,
// which PyDict_Next requires, and the references it yields are borrowed.
void check_form_keys(PyObject* form) {
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t position = 0;
    while (PyDict_Next(form, &position, &key, &value)) {
        if (!PyUnicode_Check(key) || PyUnicode_IS_ASCII(key)) continue;
        if (PyUnicode_AsUTF8AndSize(key, nullptr) != nullptr) continue;
        PyErr_Clear();
        const std::string shown = readable_text(key);
        raise_corvane_error("a key with a lone surrogate ('" + shown + "'), which is no UTF-8 text (field `" + shown +
                            "`)");
    }
}

}  // namespace corvane::py
