/*
 * Walks a parsed JSON tree in place and hands its values to the record readers. Opening a
 * container pushes a frame; stepping through it aims next_ at a child, and taking that child also
 * moves at_ there, so a refusal reports the position of the value just looked at. The frames
 * double as the path named in messages. Since the frames and returned views point into the tree,
 * it must outlive the source and keep its shape during the read.
 */
#include "records/json_value_source.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "foundation/errors/record_messages.hpp"
#include "foundation/text/readable_text.hpp"

namespace corvane::records {

using Kind = json::Value::Kind;

// Joins the steps of the open frames from the outermost in. A frame at key `parameter_source`
// around one with tag `Fixed` and key `sigma` gives "parameter_source.Fixed.sigma"; an element
// index is attached without a dot, as in "model_configs[0]".
std::string JsonValueSource::place() const {
    std::string path;
    // Each step as messages quote a text: a long key cut, a control character escaped.
    const auto add = [&path](std::string_view step) {
        if (!path.empty()) path += '.';
        path += readable_text(step);
    };
    for (const Frame& frame : frames_) {
        if (frame.tag) add(*frame.tag);
        if (frame.key) add(*frame.key);
        if (frame.element) path += "[" + std::to_string(*frame.element) + "]";
    }
    // A variant's content that is no record or list sits under the variant's name.
    if (pending_tag_) add(*pending_tag_);
    return path;
}

RecordError JsonValueSource::value_error(std::string message) const {
    RecordError refused = error(std::move(message));
    const std::string path = place();
    if (!path.empty()) refused.message += " (field `" + path + "`)";
    return refused;
}

RecordError JsonValueSource::field_error(std::string message, std::string_view field) const {
    // The record just read is the value failures point at; its members are found
    // by key, step by step ("parameter_source.Fixed.sigma").
    const json::Value* value = at_;
    std::string path = place();
    // For "Fixed.sigma" the first pass cuts at 5 and restarts at 6; the second finds no dot, cuts
    // at the length 11, and the start of 12 ends the loop.
    for (std::size_t start = 0; start <= field.size();) {
        const std::size_t dot = std::min(field.find('.', start), field.size());
        const std::string_view key = field.substr(start, dot - start);
        const json::Value* member = nullptr;
        if (value != nullptr && value->kind() == Kind::Object)
            for (const json::Member& candidate : value->as_object())
                if (candidate.key == key) member = &candidate.value;
        // Once a key is not found this stays null, yet the path is still written out in full; the
        // position then falls back to the record itself.
        value = member;
        if (!path.empty()) path += '.';
        path += readable_text(key);
        start = dot + 1;
    }
    const json::Value* point = value != nullptr ? value : at_;
    return RecordError{std::move(message) + " (field `" + path + "`)", point->line(), point->column()};
}

void JsonValueSource::push_frame(json::Value& container) {
    // The exchange hands the pending variant name to this frame and clears it, so the path shows
    // the name once, ahead of the container's own keys or indexes.
    frames_.push_back({&container, 0, std::nullopt, std::nullopt, std::exchange(pending_tag_, std::nullopt)});
}

RecordResult<double> JsonValueSource::read_f64(std::string_view kind) {
    const json::Value& value = take();
    if (value.kind() != Kind::Number) return value_error(invalid_type(value.found(), kind));
    return value.as_number().to_double();
}

RecordResult<std::uint64_t> JsonValueSource::read_unsigned(std::string_view kind) {
    const json::Value& value = take();
    if (value.kind() != Kind::Number) return value_error(invalid_type(value.found(), kind));
    const json::Number& number = value.as_number();
    switch (number.kind) {
        case json::Number::Kind::Unsigned: return number.unsigned_value;
        // A number held as signed is refused as a bad value rather than a wrong type, and the
        // error carries the integer as text besides its message.
        case json::Number::Kind::Signed: {
            RecordError refused = value_error(invalid_value(number.found(), kind) + u64_range(kind));
            refused.integer_out_of_range = std::to_string(number.signed_value);
            return refused;
        }
        case json::Number::Kind::Float: break;
    }
    return value_error(invalid_type(number.found(), kind));
}

RecordResult<bool> JsonValueSource::read_bool() {
    const json::Value& value = take();
    if (value.kind() != Kind::Bool) return value_error(invalid_type(value.found(), "a boolean"));
    return value.as_bool();
}

RecordResult<std::string> JsonValueSource::read_string(std::string_view expectation) {
    json::Value& value = take();
    if (value.kind() != Kind::String) return value_error(invalid_type(value.found(), expectation));
    // The text is moved out of the tree, so a string can be read this way only once.
    return std::move(value.as_string());
}

RecordResult<std::string_view> JsonValueSource::read_str(std::string_view expectation) {
    const json::Value& value = take();
    if (value.kind() != Kind::String) return value_error(invalid_type(value.found(), expectation));
    return std::string_view(value.as_string());
}

// Taking a value leaves next_ where it was, so after a false answer the same value can still be
// read by another method.
RecordResult<bool> JsonValueSource::read_null() { return take().is_null(); }

RecordResult<void> JsonValueSource::begin_list() {
    json::Value& value = take();
    if (value.kind() != Kind::Array) return value_error(invalid_type(value.found(), "a sequence"));
    push_frame(value);
    return {};
}

RecordResult<bool> JsonValueSource::next_element() {
    Frame& frame = frames_.back();
    auto& elements = frame.container->as_array();
    // Reading the previous element moved at_ into it; pointing back at the list makes a length
    // failure report the list's position.
    at_ = frame.container;
    if (frame.index == elements.size()) {
        // The end of the list closes its frame, so neither this method nor size_hint() may be
        // called for that list again.
        frames_.pop_back();
        return false;
    }
    frame.element = frame.index;
    next_ = &elements[frame.index++];
    return true;
}

std::size_t JsonValueSource::size_hint() const {
    const Frame& frame = frames_.back();
    return frame.container->as_array().size() - frame.index;
}

RecordResult<void> JsonValueSource::close_fixed() {
    const Frame frame = frames_.back();
    // Popped before the check, so that the path names the array and not its last element. With two
    // elements read out of three, index 2 is below 3 and the message gives the length 3.
    frames_.pop_back();
    at_ = frame.container;
    const std::size_t length = frame.container->as_array().size();
    if (frame.index < length) return value_error(invalid_length(length, "fewer elements in array"));
    return {};
}

RecordResult<void> JsonValueSource::begin_map() {
    json::Value& value = take();
    if (value.kind() != Kind::Object) return value_error(invalid_type(value.found(), "a map"));
    push_frame(value);
    return {};
}

// The returned form tells the caller how to walk the frame just opened: by next_field_key() for an
// object, by next_element() for an array.
RecordResult<RecordForm> JsonValueSource::begin_record(std::string_view name) {
    json::Value& value = take();
    if (value.kind() == Kind::Object) {
        push_frame(value);
        return RecordForm::Object;
    }
    if (value.kind() == Kind::Array) {
        push_frame(value);
        return RecordForm::Array;
    }
    return value_error(invalid_type(value.found(), "struct " + std::string(name)));
}

RecordResult<std::optional<std::string_view>> JsonValueSource::next_field_key() {
    Frame& frame = frames_.back();
    auto& members = frame.container->as_object();
    // Until the member's value is taken, failures such as an unknown or duplicate key point at the
    // record.
    at_ = frame.container;
    if (frame.index == members.size()) {
        frames_.pop_back();
        return std::optional<std::string_view>{};
    }
    json::Member& member = members[frame.index++];
    frame.key = member.key;
    // Each call aims next_ afresh, which is why skipping a value takes no work.
    next_ = &member.value;
    return std::optional<std::string_view>{member.key};
}

// A bare string is a variant without content. For {"Fixed": {"sigma": 1}} the name `Fixed` is
// stacked and next_ moves to the inner object, while at_ stays on the outer one until the content
// is taken.
RecordResult<VariantHead> JsonValueSource::begin_variant() {
    json::Value& value = take();
    if (value.kind() == Kind::String) return VariantHead{value.as_string(), false};
    if (value.kind() != Kind::Object) return value_error(invalid_type(value.found(), "string or map"));
    auto& members = value.as_object();
    if (members.size() != 1) return value_error(invalid_value(found_map, "map with a single key"));
    next_ = &members.front().value;
    variant_names_.push_back(members.front().key);
    return VariantHead{members.front().key, true};
}

RecordResult<void> JsonValueSource::begin_variant_content() {
    // The content sits under the variant's name: "model.HullWhite.alpha".
    if (!variant_names_.empty()) pending_tag_ = variant_names_.back();
    return {};
}

RecordResult<void> JsonValueSource::end_variant(const VariantHead& head) {
    // Content that opened no frame, such as a plain number, leaves the name pending; without the
    // reset it would slip into the path of the next value.
    pending_tag_.reset();
    // Only the object form pushed a name in begin_variant(), so only that form pops one; this
    // keeps nested variants paired.
    if (head.has_content && !variant_names_.empty()) variant_names_.pop_back();
    return {};
}

RecordResult<void> JsonValueSource::read_unit_content() {
    const json::Value& value = take();
    if (!value.is_null()) return value_error(invalid_type(value.found(), "unit"));
    return {};
}

RecordResult<void> JsonValueSource::begin_tuple(std::string_view description) {
    json::Value& value = take();
    if (value.kind() != Kind::Array) return value_error(invalid_type(value.found(), "tuple variant"));
    // An empty array stands for no content at all.
    if (value.as_array().empty()) return value_error(invalid_type(found_null, description));
    push_frame(value);
    return {};
}

RecordResult<RecordForm> JsonValueSource::begin_struct_variant(std::string_view) {
    json::Value& value = take();
    if (value.kind() != Kind::Object) return value_error(invalid_type(value.found(), "struct variant"));
    push_frame(value);
    return RecordForm::Object;
}

}  // namespace corvane::records
