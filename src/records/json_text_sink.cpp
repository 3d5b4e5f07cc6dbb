/*
 * Builds JSON text piece by piece at the end of the caller's string, without holding a tree of
 * values. Commas depend on two pieces of state: a stack with one marker per open container, and a
 * flag saying that a key has just been written. Values and opening brackets go through
 * before_value, while key places its own comma. Begin and end calls must pair up, because each end
 * pops the marker its begin pushed.
 */
#include "records/json_text_sink.hpp"

#include "foundation/text/float_text.hpp"

namespace corvane::records {

// Copies unescaped characters in runs. For a"b the quote at index 1 flushes "a", writes \" and
// moves plain_start to 2; the append after the loop adds "b".
void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would
        // otherwise be negative, compare below 0x20 and be escaped as control characters.
        if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) continue;
        out.append(text, plain_start, i - plain_start);
        plain_start = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += hex[(c >> 4) & 0xF];
                out += hex[c & 0xF];
        }
    }
    out.append(text, plain_start, text.size() - plain_start);
    out += '"';
}

void JsonTextSink::before_value() {
    // key has already written the comma and the colon, so the value that follows needs no
    // separator.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    // With no container open the value is the top-level one and takes no comma.
    if (!written_.empty()) {
        if (written_.back()) out_ += ',';
        written_.back() = true;
    }
}

RecordResult<void> JsonTextSink::begin_object() {
    before_value();
    out_ += '{';
    written_.push_back(false);
    return {};
}

RecordResult<void> JsonTextSink::key(std::string_view key) {
    // Needs an open object, since back() on an empty stack is undefined.
    if (written_.back()) out_ += ',';
    written_.back() = true;
    append_json_string(out_, key);
    out_ += ':';
    after_key_ = true;
    return {};
}

RecordResult<void> JsonTextSink::end_object() {
    written_.pop_back();
    out_ += '}';
    return {};
}

RecordResult<void> JsonTextSink::begin_array() {
    before_value();
    out_ += '[';
    written_.push_back(false);
    return {};
}

RecordResult<void> JsonTextSink::end_array() {
    written_.pop_back();
    out_ += ']';
    return {};
}

RecordResult<void> JsonTextSink::string(std::string_view text) {
    before_value();
    append_json_string(out_, text);
    return {};
}

RecordResult<void> JsonTextSink::float64(double value) {
    before_value();
    out_ += json_number(value);
    return {};
}

RecordResult<void> JsonTextSink::unsigned64(std::uint64_t value) {
    before_value();
    out_ += std::to_string(value);
    return {};
}

RecordResult<void> JsonTextSink::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
    return {};
}

RecordResult<void> JsonTextSink::null() {
    before_value();
    out_ += "null";
    return {};
}

}  // namespace corvane::records
