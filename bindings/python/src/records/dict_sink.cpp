/*
 * Builds a Python object tree from a stream of write calls, keeping a stack with one frame for
 * each container still open. Each finished scalar or container goes through put, which stores it
 * in the top frame or, when the stack is empty, as the result. A failed Python call comes back as
 * an error result, which sink_result raises.
 */
#include "records/dict_sink.hpp"

#include <string>

#include "kit/errors.hpp"
#include "records/python_source.hpp"

namespace nb = nanobind;

namespace corvane::py {

RecordResult<void> DictSink::begin_object() { return open(Frame::Kind::Dict); }

RecordResult<void> DictSink::open(Frame::Kind kind) {
    // A tuple is gathered in a list as well, since its length is unknown until it closes.
    PyObject* container = kind == Frame::Kind::Dict ? PyDict_New() : PyList_New(0);
    if (container == nullptr) return python_exception_error();
    frames_.push_back({kind, nb::steal(container), nb::object()});
    return {};
}

RecordResult<void> DictSink::key(std::string_view key) {
    PyObject* text = PyUnicode_FromStringAndSize(key.data(), static_cast<Py_ssize_t>(key.size()));
    if (text == nullptr) return python_exception_error();
    frames_.back().key = nb::steal(text);
    return {};
}

RecordResult<void> DictSink::close() {
    // Popped before put, so that the finished container lands in its parent: for {"a": [1]}, the
    // list is stored under "a".
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    if (frame.kind == Frame::Kind::Tuple) return put(PyList_AsTuple(frame.container.ptr()));
    return put(frame.container.release().ptr());
}

RecordResult<void> DictSink::put(PyObject* value) {
    if (value == nullptr) return python_exception_error();
    // PyDict_SetItem and PyList_Append take their own reference, so this one must be dropped on
    // success and failure alike.
    nb::object owned = nb::steal(value);
    if (frames_.empty()) {
        result_ = std::move(owned);
        return {};
    }
    Frame& frame = frames_.back();
    if (frame.kind == Frame::Kind::Dict) {
        // Needs a key call before each value; a repeated key replaces the earlier value.
        if (PyDict_SetItem(frame.container.ptr(), frame.key.ptr(), owned.ptr()) < 0) return python_exception_error();
        frame.key = nb::object();
        return {};
    }
    if (PyList_Append(frame.container.ptr(), owned.ptr()) < 0) return python_exception_error();
    return {};
}

RecordResult<void> DictSink::string(std::string_view text) {
    return put(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

RecordResult<void> DictSink::float64(double value) { return put(PyFloat_FromDouble(value)); }

RecordResult<void> DictSink::unsigned64(std::uint64_t value) {
    return put(PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(value)));
}

RecordResult<void> DictSink::boolean(bool value) { return put(PyBool_FromLong(value ? 1 : 0)); }

RecordResult<void> DictSink::null() { return put(Py_NewRef(Py_None)); }

// Moves the result out, so a second call gives None.
nb::object DictSink::take() { return result_.is_valid() ? std::move(result_) : nb::none(); }

nb::object sink_result(DictSink& sink, const RecordResult<void>& written, std::string_view context) {
    if (!written) raise_corvane_error(std::string(context) + written.error().to_string());
    return sink.take();
}

}  // namespace corvane::py
