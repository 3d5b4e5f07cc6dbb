// DictSink: records written as plain Python data, through the same writers as
// compact JSON (records/write.hpp): a record or a one-key variant wrapper as
// a dict (keys in declaration order), a list as a list, the values of a tuple
// variant as a tuple, numbers as float or int, absent values as None. Non-finite
// floats stay Python floats.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "records/codecs.hpp"
#include "records/sink.hpp"

namespace corvane::py {

class DictSink final : public records::RecordSink {
public:
    RecordResult<void> begin_object() override;
    RecordResult<void> key(std::string_view key) override;
    RecordResult<void> end_object() override { return close(); }
    RecordResult<void> begin_array() override { return open(Frame::Kind::List); }
    RecordResult<void> end_array() override { return close(); }
    RecordResult<void> begin_tuple() override { return open(Frame::Kind::Tuple); }
    RecordResult<void> end_tuple() override { return close(); }

    RecordResult<void> string(std::string_view text) override;
    RecordResult<void> float64(double value) override;
    RecordResult<void> unsigned64(std::uint64_t value) override;
    RecordResult<void> boolean(bool value) override;
    RecordResult<void> null() override;

    // The value written (None when nothing was).
    nanobind::object take();

private:
    struct Frame {
        enum class Kind : std::uint8_t { Dict, List, Tuple };
        Kind kind;
        nanobind::object container;  // dict or list
        nanobind::object key;        // the dict key awaiting its value
    };

    RecordResult<void> open(Frame::Kind kind);
    RecordResult<void> close();
    // Hands a new reference (or null after a failed C API call) to the open container.
    RecordResult<void> put(PyObject* value);

    std::vector<Frame> frames_;
    nanobind::object result_;
};

// A value as plain Python data, through its codec; a failure raises CorvaneError
// "<context><message>" (context such as "cannot serialize curve configuration: ").
nanobind::object sink_result(DictSink& sink, const RecordResult<void>& written, std::string_view context);

template <class T>
nanobind::object to_python_value(const T& value, std::string_view context = {}) {
    DictSink sink;
    const RecordResult<void> written = records::Codec<T>::write(value, sink);
    return sink_result(sink, written, context);
}

}  // namespace corvane::py
