// RecordSink: where writers put records. The compact-JSON sink (json_text_sink.hpp)
// appends text; the binding's dict sink builds Python objects. Writers walk a
// record's description and call these operations; keys are written in declaration
// order, so every sink sees the same shape.
//
//   object   a record, a map keyed by text, or the one-key wrapper of a variant
//            with data: begin_object, then key + value per entry, end_object
//   array    a list: begin_array, values, end_array
//   tuple    the unnamed values of a tuple variant (JSON array, Python tuple)
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/errors/record_error.hpp"

namespace corvane::records {

class RecordSink {
public:
    virtual ~RecordSink() = default;

    virtual RecordResult<void> begin_object() = 0;
    virtual RecordResult<void> key(std::string_view key) = 0;
    virtual RecordResult<void> end_object() = 0;
    virtual RecordResult<void> begin_array() = 0;
    virtual RecordResult<void> end_array() = 0;
    virtual RecordResult<void> begin_tuple() = 0;
    virtual RecordResult<void> end_tuple() = 0;

    virtual RecordResult<void> string(std::string_view text) = 0;
    virtual RecordResult<void> float64(double value) = 0;
    virtual RecordResult<void> unsigned64(std::uint64_t value) = 0;
    virtual RecordResult<void> boolean(bool value) = 0;
    virtual RecordResult<void> null() = 0;
};

}  // namespace corvane::records
