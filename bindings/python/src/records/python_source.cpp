/*
 * Presents a tree of Python objects to the record readers as a stream that they pull from. One
 * value is current at a time; opening a list, tuple or record pushes a frame that holds the
 * container and a cursor, and next_element or the key methods move that cursor and pop the frame
 * at its end. A field's value is taken after its key, from the position the key step left behind.
 * The same frames give refusals their path, so they must match what is being read. A pending
 * Python exception is fetched, cleared and turned into a RecordError by python_exception_error.
 */
#include "records/python_source.hpp"

#include <algorithm>
#include <string>

#include "foundation/errors/internal_fault.hpp"
#include "foundation/errors/record_messages.hpp"
#include "kit/args.hpp"
#include "kit/errors.hpp"
#include "records/descriptions/market_index.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

using records::RecordForm;
using records::VariantHead;

// A collections.abc class, imported once and kept for the process.
PyObject* abc_class(const char* name) {
    PyObject* module = PyImport_ImportModule("collections.abc");
    if (module == nullptr) {
        PyErr_Clear();
        throw InternalFault("could not import collections.abc");
    }
    PyObject* cls = PyObject_GetAttrString(module, name);
    Py_DECREF(module);
    if (cls == nullptr) {
        PyErr_Clear();
        throw InternalFault(std::string("collections.abc has no ") + name);
    }
    return cls;
}

PyObject* mapping_class() {
    // Set on the first call; if abc_class throws, the static stays unset and the next call tries
    // again.
    static PyObject* cls = abc_class("Mapping");
    return cls;
}

PyObject* sequence_class() {
    static PyObject* cls = abc_class("Sequence");
    return cls;
}

bool instance_of(PyObject* value, PyObject* cls) {
    const int result = PyObject_IsInstance(value, cls);
    if (result < 0) {
        // isinstance can run a class's own __instancecheck__ and raise; the error goes to
        // sys.unraisablehook and the answer is no, so that the bool callers leave no exception
        // pending.
        PyErr_WriteUnraisable(value);
        return false;
    }
    return result == 1;
}

std::string qualified_type_name(PyObject* value) {
    PyObject* name = PyType_GetQualName(Py_TYPE(value));
    if (name == nullptr) {
        PyErr_Clear();
        return "<failed to extract type name>";
    }
    Py_ssize_t length = 0;
    const char* text = PyUnicode_AsUTF8AndSize(name, &length);
    // Copied before name is released, because text points into that str.
    std::string result = text != nullptr ? std::string(text, static_cast<std::size_t>(length))
                                         : std::string("<failed to extract type name>");
    if (text == nullptr) PyErr_Clear();
    Py_DECREF(name);
    return result;
}

// The UTF-8 text of a str, or the encoding failure. An ASCII str (keys, identifiers)
// holds its text as it is.
RecordResult<std::string_view> utf8(PyObject* text) {
    // The view points into memory the str owns on both routes, so it holds only while the str is
    // alive.
    if (PyUnicode_IS_COMPACT_ASCII(text)) {
        return std::string_view(static_cast<const char*>(PyUnicode_DATA(text)),
                                static_cast<std::size_t>(PyUnicode_GET_LENGTH(text)));
    }
    Py_ssize_t length = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text, &length);
    if (data == nullptr) return python_exception_error();
    return std::string_view(data, static_cast<std::size_t>(length));
}

// The UTF-8 text of a str as `utf8` takes it; a text with a lone surrogate is refused
// naming where it sits, the text quoted as messages quote one.
RecordResult<std::string_view> whole_text(const PythonSource& source, PyObject* text, std::string_view what) {
    RecordResult<std::string_view> held = utf8(text);
    if (held) return held;
    return source.value_error("a " + std::string(what) + " with a lone surrogate ('" + readable_text(text) +
                              "'), which is no UTF-8 text");
}

// Item `index` of a sequence, a new reference (null and a pending exception on
// failure); a list's item is taken directly while the index is inside it.
PyObject* item_at(PyObject* sequence, Py_ssize_t index) {
    // A subclass of list may have its own __getitem__, so only an exact list is read directly. The
    // size is asked anew at each call, since Python code run between two items can shorten the
    // list; an index past the end then gives PySequence_GetItem's IndexError.
    if (PyList_CheckExact(sequence) && index < PyList_GET_SIZE(sequence)) {
        PyObject* item = PyList_GET_ITEM(sequence, index);
        Py_INCREF(item);
        return item;
    }
    return PySequence_GetItem(sequence, index);
}

// A length of a container; -1 and a pending exception on failure.
RecordResult<Py_ssize_t> size_of(PyObject* value) {
    const Py_ssize_t length = PyObject_Size(value);
    if (length < 0) return python_exception_error();
    return length;
}

// An int's decimal text, or what it is when Python gives none (past its digit limit).
std::string integer_text(PyObject* integer) {
    PyObject* text = PyObject_Str(integer);
    if (text != nullptr) {
        std::string shown = readable_text(text);
        Py_DECREF(text);
        return shown;
    }
    PyErr_Clear();
    return "an integer of more digits than Python converts to text";
}

// The only tuple-shaped variant content of the records read here holds two values.
std::size_t tuple_size(std::string_view description) {
    // Any other tuple-shaped content needs its own size here before begin_tuple can open it.
    if (description == records::collateral_description) return 2;
    throw InternalFault("no tuple size known for " + std::string(description));
}

}  // namespace

// Must be called while the exception is pending, and leaves none pending. The message is the
// type's name and the exception's text: float("x") gives "ValueError: could not convert string to
// float: 'x'". An exception whose str() fails still gives a message, with a placeholder for the
// text.
RecordError python_exception_error() {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (type == nullptr) return RecordError{"unknown Python error"};
    PyErr_NormalizeException(&type, &value, &traceback);
    std::string message = value != nullptr ? qualified_type_name(value) : "unknown";
    message += ": ";
    PyObject* text = value != nullptr ? PyObject_Str(value) : nullptr;
    const char* data = nullptr;
    Py_ssize_t length = 0;
    if (text != nullptr) data = PyUnicode_AsUTF8AndSize(text, &length);
    if (data != nullptr) {
        message.append(data, static_cast<std::size_t>(length));
    } else {
        PyErr_Clear();
        message += "<exception str() failed>";
    }
    Py_XDECREF(text);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return RecordError{std::move(message)};
}

std::string unexpected_type(PyObject* value, std::string_view target) {
    if (value == Py_None) return "unexpected type: 'None' is not an instance of '" + std::string(target) + "'";
    return "unexpected type: '" + qualified_type_name(value) + "' object is not an instance of '" +
           std::string(target) + "'";
}

bool is_mapping(PyObject* value) { return PyDict_Check(value) || instance_of(value, mapping_class()); }

bool is_sequence(PyObject* value) {
    return PyList_Check(value) || PyTuple_Check(value) || instance_of(value, sequence_class());
}

// Walks the frames from the outermost in. A frame at the key legs, then a list frame at element 2,
// then a frame at the key rate give "legs[2].rate": a key is joined by a dot, an index is not.
// Keys that are no str are left out.
std::string PythonSource::place() const {
    std::string path;
    for (const Frame& frame : frames_) {
        if (frame.kind == Frame::Kind::Sequence || frame.kind == Frame::Kind::Iterator) {
            if (frame.tag.is_valid() && PyUnicode_Check(frame.tag.ptr()))
                path += (path.empty() ? "" : ".") + readable_text(frame.tag.ptr());
            if (frame.element >= 0) path += "[" + std::to_string(frame.element) + "]";
            continue;
        }
        // Each key as messages quote a text: a long one cut, a lone surrogate escaped.
        for (const Reference* step : {&frame.tag, &frame.key}) {
            if (!step->is_valid() || !PyUnicode_Check(step->ptr())) continue;
            if (!path.empty()) path += '.';
            path += readable_text(step->ptr());
        }
    }
    // A variant's content that is no record or list sits under the variant's name.
    if (pending_tag_.is_valid() && PyUnicode_Check(pending_tag_.ptr())) {
        if (!path.empty()) path += '.';
        path += readable_text(pending_tag_.ptr());
    }
    return path;
}

RecordError PythonSource::value_error(std::string message) const {
    RecordError error{std::move(message)};
    const std::string path = place();
    if (!path.empty()) error.message += " (field `" + path + "`)";
    return error;
}

RecordError PythonSource::field_error(std::string message, std::string_view field) const {
    std::string path = place();
    for (std::size_t start = 0; start <= field.size();) {
        // For "a.b" the first dot is at 1 and start moves to 2; find then gives npos, which min
        // turns into the size 3, and start becomes 4, past the end. Each step is quoted by itself,
        // so one long name is cut without hiding the next.
        const std::size_t dot = std::min(field.find('.', start), field.size());
        if (!path.empty()) path += '.';
        path += readable_text(field.substr(start, dot - start));
        start = dot + 1;
    }
    return RecordError{std::move(message) + " (field `" + path + "`)"};
}

RecordError PythonSource::number_error() const { return value_error(python_exception_error().message); }

RecordResult<double> PythonSource::read_f64(std::string_view) {
    PyObject* value = current_.ptr();
    if (PyFloat_CheckExact(value)) return PyFloat_AS_DOUBLE(value);
    // An amount, a rate or a volatility is a number, never a truth value.
    if (is_truth_value(value)) return value_error(unexpected_type(value, "float"));
    const double result = PyFloat_AsDouble(value);
    // -1.0 is both a real value and the mark of failure, so the pending exception decides.
    if (result == -1.0 && PyErr_Occurred()) return number_error();
    return result;
}

// Takes what Python's float() takes, so the str "1.5" reads as 1.5 and True as 1.0, both of which
// read_f64 refuses. A refusal carries Python's message with no field path.
RecordResult<double> PythonSource::read_f64_by_float_conversion() {
    PyObject* value = current_.ptr();
    if (PyFloat_CheckExact(value)) return PyFloat_AS_DOUBLE(value);
    Reference number = Reference::steal(PyNumber_Float(value));
    if (!number.is_valid()) return python_exception_error();
    return PyFloat_AS_DOUBLE(number.ptr());
}

// Reads 0 to 2^64 - 1. Both -1 and 2^64 make Python raise OverflowError, and that alone gets the
// range added to the message and the integer recorded; 2^64 - 1 equals the failure mark and
// passes, as no exception is pending.
RecordResult<std::uint64_t> PythonSource::read_unsigned(std::string_view kind) {
    Reference number = current_;
    // A count or a seed is an integer, never a truth value: refused as the JSON
    // readers refuse `true`, so that every route reads the same value alike.
    if (is_truth_value(number.ptr())) return value_error(unexpected_type(number.ptr(), "int"));
    // Another library's integer is turned into an int through __index__; a float has none and is
    // refused, even 3.0.
    if (!PyLong_Check(number.ptr())) {
        number = Reference::steal(PyNumber_Index(number.ptr()));
        if (!number.is_valid()) return number_error();
    }
    const unsigned long long result = PyLong_AsUnsignedLongLong(number.ptr());
    if (result == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return number_error();
        // A 64-bit field (a seed) takes every integer the reader can hold: say which.
        std::string message = python_exception_error().message;
        message += records::u64_range(kind);
        RecordError error = value_error(std::move(message));
        error.integer_out_of_range = integer_text(number.ptr());
        return error;
    }
    return static_cast<std::uint64_t>(result);
}

RecordResult<bool> PythonSource::read_bool() {
    // A switch is a truth value, as the JSON readers and the constructors take it:
    // 1 or "no" is refused, not read by its truth.
    if (!is_truth_value(current_.ptr())) return value_error(unexpected_type(current_.ptr(), "bool"));
    // IsTrue instead of a comparison with Py_True, because is_truth_value also admits truth values
    // that are no Python bool.
    const int truth = PyObject_IsTrue(current_.ptr());
    if (truth < 0) return python_exception_error();
    return truth == 1;
}

RecordResult<std::string> PythonSource::read_string(std::string_view expectation) {
    return std::string(CORVANE_TRY(read_str(expectation)));
}

RecordResult<std::string_view> PythonSource::read_str(std::string_view) {
    if (!PyUnicode_Check(current_.ptr())) return value_error(unexpected_type(current_.ptr(), "str"));
    return whole_text(*this, current_.ptr(), "text");
}

RecordResult<bool> PythonSource::read_null() { return current_.is_none(); }

// Opens a sequence by index and a set by iterator, since a set has no positions. A sequence's
// length is fixed here, so items appended during the read are not seen.
RecordResult<void> PythonSource::begin_list() {
    PyObject* value = current_.ptr();
    if (is_sequence(value)) {
        const Py_ssize_t length = CORVANE_TRY(size_of(value));
        push_frame({Frame::Kind::Sequence, current_, Reference(), 0, length});
        return {};
    }
    if (PyAnySet_Check(value)) {
        Reference iterator = Reference::steal(PyObject_GetIter(value));
        if (!iterator.is_valid()) return python_exception_error();
        push_frame({Frame::Kind::Iterator, std::move(iterator), Reference(), 0, 0});
        return {};
    }
    return value_error(unexpected_type(value, "Sequence"));
}

// Makes the next element current, or pops the frame and returns false at the end, so a list needs
// no closing call. Asking again after false would move the enclosing frame.
RecordResult<bool> PythonSource::next_element() {
    Frame& frame = frames_.back();
    if (frame.kind == Frame::Kind::Iterator) {
        Reference item = Reference::steal(PyIter_Next(frame.container.ptr()));
        if (!item.is_valid()) {
            if (PyErr_Occurred()) return python_exception_error();
            frames_.pop_back();
            return false;
        }
        ++frame.element;
        current_ = std::move(item);
        return true;
    }
    if (frame.index >= frame.length) {
        frames_.pop_back();
        return false;
    }
    frame.element = frame.index;
    Reference item = Reference::steal(item_at(frame.container.ptr(), frame.index++));
    if (!item.is_valid()) return python_exception_error();
    current_ = std::move(item);
    return true;
}

std::size_t PythonSource::size_hint() const {
    if (frames_.empty()) return 0;
    const Frame& frame = frames_.back();
    if (frame.kind != Frame::Kind::Sequence) return 0;
    PyObject* sequence = frame.container.ptr();
    if (!PyList_CheckExact(sequence) && !PyTuple_CheckExact(sequence)) return 0;
    return static_cast<std::size_t>(frame.length - frame.index);
}

// next_element pops a frame only when asked past its last element; a tuple read to exactly its
// size is still open and is popped here.
RecordResult<void> PythonSource::close_fixed() {
    // Tuple contents were checked for their exact length when opened.
    frames_.pop_back();
    return {};
}

// Opens one of three frame kinds. A dataclass keeps its __dict__ and the list of field names, an
// exact dict is walked in place with no lists made, and any other mapping, a dict subclass
// included, keeps its list of values beside its list of keys, paired by position.
// begin_struct_variant passes false, so a variant's named fields are not taken from a dataclass.
RecordResult<void> PythonSource::open_fields(bool dataclasses) {
    PyObject* value = current_.ptr();
    // A dict itself is never a dataclass instance: no attribute look-up (and its
    // AttributeError) for the common case.
    if (dataclasses && !PyDict_CheckExact(value)) {
        Reference fields = Reference::steal(PyObject_GetAttrString(value, "__dataclass_fields__"));
        if (!fields.is_valid()) {
            PyErr_Clear();  // whatever the lookup raised, the value is no dataclass instance
        } else {
            if (!PyDict_Check(fields.ptr())) return value_error(unexpected_type(fields.ptr(), "dict"));
            Reference names = Reference::steal(PyDict_Keys(fields.ptr()));
            if (!names.is_valid()) return python_exception_error();
            Reference dict = Reference::steal(PyObject_GetAttrString(value, "__dict__"));
            if (!dict.is_valid()) return python_exception_error();
            if (!PyDict_Check(dict.ptr())) return value_error(unexpected_type(dict.ptr(), "dict"));
            const Py_ssize_t count = PyList_GET_SIZE(names.ptr());
            push_frame({Frame::Kind::Dataclass, std::move(dict), std::move(names), 0, count});
            return {};
        }
    }
    if (PyDict_CheckExact(value)) {
        push_frame({Frame::Kind::Entries, current_, Reference(), 0, 0});
        return {};
    }
    if (!is_mapping(value)) return value_error(unexpected_type(value, "Mapping"));
    Reference keys = Reference::steal(PyMapping_Keys(value));
    if (!keys.is_valid()) return python_exception_error();
    Reference values = Reference::steal(PyMapping_Values(value));
    if (!values.is_valid()) return python_exception_error();
    const Py_ssize_t count = PyMapping_Size(value);
    if (count < 0) return python_exception_error();
    push_frame({Frame::Kind::Mapping, std::move(values), std::move(keys), 0, count});
    return {};
}

RecordResult<records::RecordForm> PythonSource::begin_record(std::string_view) {
    CORVANE_TRY(open_fields(true));
    return RecordForm::Object;
}

// The next entry of a dict frame: its key, and its value kept in the frame.
bool PythonSource::next_entry(Frame& frame, PyObject*& key) {
    // index is PyDict_Next's own cursor here, not a count of entries. The value goes into keys,
    // which this kind of frame has no other use for, and waits there for take_field_value.
    PyObject* value = nullptr;
    if (!PyDict_Next(frame.container.ptr(), &frame.index, &key, &value)) return false;
    frame.keys = Reference::borrow(value);
    return true;
}

// Moves to the next key and returns its text; at the end it pops the frame and returns an empty
// optional. frame.key holds the str, so the view lasts at least until the next key is asked for.
RecordResult<std::optional<std::string_view>> PythonSource::next_field_key() {
    Frame& frame = frames_.back();
    if (frame.kind == Frame::Kind::Entries) {
        PyObject* key = nullptr;
        if (!next_entry(frame, key)) {
            frames_.pop_back();
            return std::optional<std::string_view>{};
        }
        if (!PyUnicode_Check(key)) return error("dict keys must have type str");
        // Set before the text is checked, so that a key refused for a lone surrogate appears in
        // the path of its own refusal.
        frame.key = Reference::borrow(key);
        return std::optional<std::string_view>{CORVANE_TRY(whole_text(*this, key, "key"))};
    }
    if (frame.index >= frame.length) {
        frames_.pop_back();
        return std::optional<std::string_view>{};
    }
    PyObject* key = item_at(frame.keys.ptr(), frame.index++);
    if (key == nullptr) return python_exception_error();
    Py_DECREF(key);  // the key list holds it
    if (!PyUnicode_Check(key)) return error("dict keys must have type str");
    frame.key = Reference::borrow(key);
    return std::optional<std::string_view>{CORVANE_TRY(whole_text(*this, key, "key"))};
}

// Makes the key itself current, so that a map keyed by something other than str can be read by the
// ordinary value readers; take_field_value then replaces it with the value.
RecordResult<bool> PythonSource::next_map_key_as_value() {
    Frame& frame = frames_.back();
    if (frame.kind == Frame::Kind::Entries) {
        PyObject* key = nullptr;
        if (!next_entry(frame, key)) {
            frames_.pop_back();
            return false;
        }
        frame.key = Reference::borrow(key);
        current_ = Reference::borrow(key);
        return true;
    }
    if (frame.index >= frame.length) {
        frames_.pop_back();
        return false;
    }
    Reference key = Reference::steal(item_at(frame.keys.ptr(), frame.index++));
    if (!key.is_valid()) return python_exception_error();
    frame.key = key;
    current_ = std::move(key);
    return true;
}

RecordResult<void> PythonSource::take_field_value() {
    Frame& frame = frames_.back();
    if (frame.kind == Frame::Kind::Entries) {
        current_ = frame.keys;
        return {};
    }
    // The key step has already moved index on: after the first key it is 1, and the value sits at
    // 0.
    const Py_ssize_t position = frame.index - 1;
    if (frame.kind == Frame::Kind::Mapping) {
        Reference value = Reference::steal(item_at(frame.container.ptr(), position));
        if (!value.is_valid()) return python_exception_error();
        current_ = std::move(value);
        return {};
    }
    PyObject* name = PyList_GET_ITEM(frame.keys.ptr(), position);
    PyObject* value = PyDict_GetItemWithError(frame.container.ptr(), name);
    if (value == nullptr) {
        // The look-up returns null with no exception for a name missing from __dict__; KeyError is
        // set so that the message says which, as in "KeyError: 'rate'".
        if (!PyErr_Occurred()) PyErr_SetObject(PyExc_KeyError, name);
        return python_exception_error();
    }
    current_ = Reference::borrow(value);
    return {};
}

RecordResult<void> PythonSource::skip_field_value() {
    // On a mapping the value is never looked at; a dataclass field must still exist.
    if (frames_.back().kind == Frame::Kind::Dataclass) return take_field_value();
    return {};
}

// Takes a bare str as a variant without content, or a mapping of one key as a name with its
// content: {"Name": 3} gives Name and holds 3 until begin_variant_content. Only one content is
// held, so it must be taken before another variant begins.
RecordResult<records::VariantHead> PythonSource::begin_variant() {
    PyObject* value = current_.ptr();
    if (PyUnicode_Check(value)) return VariantHead{CORVANE_TRY(whole_text(*this, value, "text")), false};
    if (!is_mapping(value)) return value_error("expected either a str or dict for enum");
    const Py_ssize_t size = PyObject_Size(value);
    if (size < 0) return python_exception_error();
    if (size != 1) return value_error("expected tagged enum dict to have exactly 1 key");
    Reference keys = Reference::steal(PyMapping_Keys(value));
    if (!keys.is_valid()) return python_exception_error();
    Reference key = Reference::steal(PySequence_GetItem(keys.ptr(), 0));
    if (!key.is_valid()) return python_exception_error();
    if (!PyUnicode_Check(key.ptr())) return error("dict keys must have type str");
    Reference content = Reference::steal(PyObject_GetItem(value, key.ptr()));
    if (!content.is_valid()) return python_exception_error();
    // Checked before anything is stored, so that a refused name leaves no content or key behind.
    const std::string_view name = CORVANE_TRY(whole_text(*this, key.ptr(), "key"));
    pending_content_ = std::move(content);
    // A stack, because a variant's content may hold another variant. The entry also keeps alive
    // the str that name points into.
    variant_keys_.push_back(std::move(key));
    return VariantHead{name, true};
}

RecordResult<void> PythonSource::begin_variant_content() {
    current_ = std::move(pending_content_);
    // The content sits under the variant's name: "model.BrownianMotion.dividend_rate".
    if (!variant_keys_.empty()) pending_tag_ = variant_keys_.back();
    return {};
}

void PythonSource::push_frame(Frame frame) {
    frame.tag = std::move(pending_tag_);
    // Cleared so that only the first container opened under a variant carries its name, and the
    // path does not repeat it.
    pending_tag_ = Reference();
    frames_.push_back(std::move(frame));
}

// Only an exact length opens the frame: a content of 3 values where 2 are needed gives "expected
// sequence of length 2, got 3".
RecordResult<void> PythonSource::begin_tuple(std::string_view description) {
    PyObject* value = current_.ptr();
    if (!is_sequence(value)) return value_error(unexpected_type(value, "Sequence"));
    const Py_ssize_t length = CORVANE_TRY(size_of(value));
    const std::size_t size = tuple_size(description);
    if (static_cast<std::size_t>(length) != size) {
        return value_error("expected sequence of length " + std::to_string(size) + ", got " + std::to_string(length));
    }
    push_frame({Frame::Kind::Sequence, current_, Reference(), 0, length});
    return {};
}

RecordResult<records::RecordForm> PythonSource::begin_struct_variant(std::string_view) {
    CORVANE_TRY(open_fields(false));
    return RecordForm::Object;
}

RecordResult<void> PythonSource::end_variant(const records::VariantHead& head) {
    // Content that opened no frame, a plain number say, leaves its tag pending; kept, it would
    // appear in the path of the next value.
    pending_tag_ = Reference();
    // Matches the push in begin_variant, which happens only with content. This may release the str
    // that head.name points into, so the name must not be used afterwards.
    if (head.has_content && !variant_keys_.empty()) variant_keys_.pop_back();
    return {};
}

}  // namespace corvane::py
