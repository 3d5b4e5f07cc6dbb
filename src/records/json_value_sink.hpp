// JsonValueSink: records written into a JSON value tree (the value form that the
// Python-data conversions and the configuration readers share). Non-finite floats
// become null, as in JSON text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/json/json_value.hpp"
#include "records/codecs.hpp"
#include "records/sink.hpp"

namespace corvane::records {

class JsonValueSink final : public RecordSink {
public:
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

    // The value written; null when nothing was.
    json::Value take() { return result_ ? std::move(*result_) : json::Value(); }

private:
    struct Frame {
        bool object = false;
        std::vector<json::Member> members;
        json::Value::Array elements;
        std::string key;
    };

    RecordResult<void> put(json::Value value);

    std::vector<Frame> frames_;
    std::optional<json::Value> result_;
};

// A value as a JSON value tree, through its codec.
template <class Value>
RecordResult<json::Value> to_json_value(const Value& value) {
    JsonValueSink sink;
    CORVANE_TRY(Codec<Value>::write(value, sink));
    return sink.take();
}

}  // namespace corvane::records
