/*
 * Walks a parsed JSON tree in place of a text. One pointer, next_, marks the value to be read
 * next, and a stack of frames holds the open arrays and objects with the index of their next
 * member. Stepping calls (next_element, next_field_key, begin_variant) set next_, and the reading
 * calls then look at it, so a step must come before each read inside a container. The tree must
 * outlive the source and any views it hands out.
 */
#include "core/records/json_value_source.hpp"

#include "core/errors/record_messages.hpp"

namespace corvane::records {

using Kind = json::Value::Kind;

RecordResult<double> JsonValueSource::read_f64(std::string_view kind) {
    const json::Value& value = take();
    if (value.kind() != Kind::Number) return error(invalid_type(value.found(), kind));
    return value.as_number().to_double();
}

// Accepts a number stored as unsigned and converts nothing: a float is refused as a wrong type,
// even one with a whole value.
RecordResult<std::uint64_t> JsonValueSource::read_unsigned(std::string_view kind) {
    const json::Value& value = take();
    if (value.kind() != Kind::Number) return error(invalid_type(value.found(), kind));
    const json::Number& number = value.as_number();
    switch (number.kind) {
        case json::Number::Kind::Unsigned: return number.unsigned_value;
        // A signed number is the right type with a wrong value. For -5 the error also carries the
        // text "-5" in integer_out_of_range, so the caller can tell this refusal from others.
        case json::Number::Kind::Signed: {
            RecordError refused = error(invalid_value(number.found(), kind));
            refused.integer_out_of_range = std::to_string(number.signed_value);
            return refused;
        }
        case json::Number::Kind::Float: break;
    }
    return error(invalid_type(number.found(), kind));
}

RecordResult<bool> JsonValueSource::read_bool() {
    const json::Value& value = take();
    if (value.kind() != Kind::Bool) return error(invalid_type(value.found(), "a boolean"));
    return value.as_bool();
}

// Moves the string out of the tree, so the same value must not be read again.
RecordResult<std::string> JsonValueSource::read_string(std::string_view expectation) {
    json::Value& value = take();
    if (value.kind() != Kind::String) return error(invalid_type(value.found(), expectation));
    return std::move(value.as_string());
}

// The view points into the tree and leaves the string there; it holds as long as that string is
// neither moved nor destroyed.
RecordResult<std::string_view> JsonValueSource::read_str(std::string_view expectation) {
    const json::Value& value = take();
    if (value.kind() != Kind::String) return error(invalid_type(value.found(), expectation));
    return std::string_view(value.as_string());
}

// Answers whether the value is null without moving next_, so a value that is not null can still be
// read by the following call.
RecordResult<bool> JsonValueSource::read_null() { return take().is_null(); }

RecordResult<void> JsonValueSource::begin_list() {
    json::Value& value = take();
    if (value.kind() != Kind::Array) return error(invalid_type(value.found(), "a sequence"));
    frames_.push_back({&value, 0});
    return {};
}

// Returning false also closes the list. After that the top frame belongs to the enclosing
// container, so neither size_hint nor close_fixed may be called for this list.
RecordResult<bool> JsonValueSource::next_element() {
    Frame& frame = frames_.back();
    auto& elements = frame.container->as_array();
    if (frame.index == elements.size()) {
        frames_.pop_back();
        return false;
    }
    next_ = &elements[frame.index++];
    return true;
}

std::size_t JsonValueSource::size_hint() const {
    const Frame& frame = frames_.back();
    return frame.container->as_array().size() - frame.index;
}

// Ends an array whose reader stops at a known count instead of waiting for next_element to return
// false. With 3 elements and 2 read, the index 2 is below 3 and the array is refused.
RecordResult<void> JsonValueSource::close_fixed() {
    // A copy, since pop_back destroys the frame that a reference would name.
    const Frame frame = frames_.back();
    frames_.pop_back();
    const std::size_t length = frame.container->as_array().size();
    if (frame.index < length) return error(invalid_length(length, "fewer elements in array"));
    return {};
}

RecordResult<void> JsonValueSource::begin_map() {
    json::Value& value = take();
    if (value.kind() != Kind::Object) return error(invalid_type(value.found(), "a map"));
    frames_.push_back({&value, 0});
    return {};
}

RecordResult<RecordForm> JsonValueSource::begin_record(std::string_view name) {
    json::Value& value = take();
    if (value.kind() == Kind::Object) {
        frames_.push_back({&value, 0});
        return RecordForm::Object;
    }
    if (value.kind() == Kind::Array) {
        frames_.push_back({&value, 0});
        return RecordForm::Array;
    }
    return error(invalid_type(value.found(), "struct " + std::string(name)));
}

// Serves maps and records in object form alike. A value the caller skips needs no work, as the
// next call points next_ at the following member; the call that finds no more members closes the
// object.
RecordResult<std::optional<std::string_view>> JsonValueSource::next_field_key() {
    Frame& frame = frames_.back();
    auto& members = frame.container->as_object();
    if (frame.index == members.size()) {
        frames_.pop_back();
        return std::optional<std::string_view>{};
    }
    json::Member& member = members[frame.index++];
    next_ = &member.value;
    return std::optional<std::string_view>{member.key};
}

// A string is a bare name without content. In {"Absolute": 1.5} the key is the name and next_
// moves on to 1.5. No frame is pushed, so there is nothing to pop when the variant ends.
RecordResult<VariantHead> JsonValueSource::begin_variant() {
    json::Value& value = take();
    if (value.kind() == Kind::String) return VariantHead{value.as_string(), false};
    if (value.kind() != Kind::Object) return error(invalid_type(value.found(), "string or map"));
    auto& members = value.as_object();
    if (members.size() != 1) return error(invalid_value(found_map, "map with a single key"));
    next_ = &members.front().value;
    return VariantHead{members.front().key, true};
}

RecordResult<void> JsonValueSource::read_unit_content() {
    const json::Value& value = take();
    if (!value.is_null()) return error(invalid_type(value.found(), "unit"));
    return {};
}

RecordResult<void> JsonValueSource::begin_tuple(std::string_view description) {
    json::Value& value = take();
    if (value.kind() != Kind::Array) return error(invalid_type(value.found(), "tuple variant"));
    // An empty array stands for no content at all.
    if (value.as_array().empty()) return error(invalid_type(found_null, description));
    // The frame is left to next_element or close_fixed to pop.
    frames_.push_back({&value, 0});
    return {};
}

RecordResult<RecordForm> JsonValueSource::begin_struct_variant(std::string_view) {
    json::Value& value = take();
    if (value.kind() != Kind::Object) return error(invalid_type(value.found(), "struct variant"));
    frames_.push_back({&value, 0});
    return RecordForm::Object;
}

}  // namespace corvane::records
