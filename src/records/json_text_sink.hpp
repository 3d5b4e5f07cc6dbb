// JsonTextSink: compact JSON text, no blanks or line breaks anywhere. Floats take
// the shortest text that reads back to the same double, with ".0" on whole
// numbers; a non-finite float is written as null. Strings use the standard JSON
// escapes.
#pragma once

#include <string>
#include <vector>

#include "records/sink.hpp"

namespace corvane::records {

class JsonTextSink final : public RecordSink {
public:
    // Appends to `out`, which the caller owns; nothing already in it is changed.
    explicit JsonTextSink(std::string& out) : out_(out) {}

    RecordResult<void> begin_object() override;
    RecordResult<void> key(std::string_view key) override;
    RecordResult<void> end_object() override;
    RecordResult<void> begin_array() override;
    RecordResult<void> end_array() override;
    RecordResult<void> begin_tuple() override { return begin_array(); }
    RecordResult<void> end_tuple() override { return end_array(); }

    RecordResult<void> string(std::string_view text) override;
    RecordResult<void> float64(double value) override;
    RecordResult<void> unsigned64(std::uint64_t value) override;
    RecordResult<void> boolean(bool value) override;
    RecordResult<void> null() override;

private:
    // Writes the separator a value needs where it stands.
    void before_value();

    std::string& out_;
    // Per open array: whether an element was written. Objects push a marker too.
    std::vector<bool> written_;
    bool after_key_ = false;
};

// Appends `text` as a JSON string.
void append_json_string(std::string& out, std::string_view text);

}  // namespace corvane::records
