/*
 * Builds a JSON tree from the inside out. A begin call opens a frame, values collect in the
 * innermost frame, and the matching end call turns that frame into one value, which goes to the
 * enclosing frame or, with none left, becomes the result.
 */
#include "records/json_value_sink.hpp"

#include <cmath>

namespace corvane::records {

RecordResult<void> JsonValueSink::put(json::Value value) {
    if (frames_.empty()) {
        result_ = std::move(value);
        return {};
    }
    Frame& frame = frames_.back();
    if (frame.object) {
        frame.members.push_back(json::Member{std::move(frame.key), std::move(value)});
    } else {
        frame.elements.push_back(std::move(value));
    }
    return {};
}

RecordResult<void> JsonValueSink::begin_object() {
    frames_.push_back(Frame{true, {}, {}, {}});
    return {};
}

// Needs an open object. The key waits in its frame until put() moves it into a member, so every
// value in an object needs its own key call first.
RecordResult<void> JsonValueSink::key(std::string_view key) {
    frames_.back().key = std::string(key);
    return {};
}

RecordResult<void> JsonValueSink::end_object() {
    std::vector<json::Member> members = std::move(frames_.back().members);
    // Popped before put() runs, so that the finished object lands in the enclosing frame.
    frames_.pop_back();
    return put(json::Value::object(std::move(members)));
}

RecordResult<void> JsonValueSink::begin_array() {
    frames_.push_back(Frame{false, {}, {}, {}});
    return {};
}

RecordResult<void> JsonValueSink::end_array() {
    json::Value::Array elements = std::move(frames_.back().elements);
    frames_.pop_back();
    return put(json::Value(std::move(elements)));
}

RecordResult<void> JsonValueSink::string(std::string_view text) { return put(json::Value(std::string(text))); }

RecordResult<void> JsonValueSink::float64(double value) {
    if (!std::isfinite(value)) return put(json::Value());
    return put(json::Value(json::Number::from_float(value)));
}

RecordResult<void> JsonValueSink::unsigned64(std::uint64_t value) {
    return put(json::Value(json::Number::from_unsigned(value)));
}

RecordResult<void> JsonValueSink::boolean(bool value) { return put(json::Value(value)); }

RecordResult<void> JsonValueSink::null() { return put(json::Value()); }

}  // namespace corvane::records
