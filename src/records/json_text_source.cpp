/*
 * Reads records straight off a JSON text, one value at a time, as the codecs ask for them. The
 * methods peek at the next character to decide whether the value has the wanted form, then let the
 * reader consume it. Open lists, maps, records and tuples each have a frame holding the current
 * key or element index, and variant names are kept beside the frames. From this state an error
 * message gets its field path. Calls must follow the nesting of the text: a container is opened,
 * stepped through until it ends, and a variant is closed with end_variant.
 */
#include "records/json_text_source.hpp"

#include <algorithm>
#include <string>
#include <tuple>

#include "foundation/errors/record_messages.hpp"
#include "foundation/text/readable_text.hpp"

namespace corvane::records {

namespace {

bool starts_number(char c) { return c == '-' || (c >= '0' && c <= '9'); }

// "model_configs[0].lambda"; each key as messages quote a text (a long key cut, a
// control character escaped).
template <class Steps>
std::string shown_path(const Steps& path) {
    // An index attaches to what precedes it and a key is set off by a dot, except at the start:
    // the steps model_configs, 0, lambda give "model_configs[0].lambda".
    std::string shown;
    for (const auto& step : path) {
        if (step.element) {
            shown += "[" + std::to_string(*step.element) + "]";
            continue;
        }
        if (!shown.empty()) shown += '.';
        shown += readable_text(step.key);
    }
    return shown;
}

}  // namespace

// Lists the steps from the outermost container to the current place. In a frame the variant name
// comes before the key or index, because the container is that variant's content.
std::vector<JsonTextSource::Step> JsonTextSource::steps() const {
    std::vector<Step> path;
    for (const Frame& frame : frames_) {
        if (frame.tag) path.push_back({*frame.tag, std::nullopt});
        if (frame.key) path.push_back({*frame.key, std::nullopt});
        if (frame.element) path.push_back({{}, frame.element});
    }
    // A variant's content that is no record or list sits under the variant's name.
    if (pending_tag_) path.push_back({*pending_tag_, std::nullopt});
    return path;
}

RecordError JsonTextSource::placed(RecordError refused) const {
    const std::vector<Step> path = steps();
    // At the top level there is no path, and the message stays as it is.
    if (!path.empty()) refused.message += " (field `" + shown_path(path) + "`)";
    return refused;
}

// Reports an error about a field that has already been read, named relative to the current place.
// The dotted name is split into steps, so "a.b" adds a and then b, and the position is moved to
// the end of that field's value.
RecordError JsonTextSource::field_error(std::string message, std::string_view field) const {
    std::vector<Step> path = steps();
    // The last part has no dot, so dot becomes field.size() and start goes one past it, which ends
    // the loop. An empty name still adds one empty step.
    for (std::size_t start = 0; start <= field.size();) {
        const std::size_t dot = std::min(field.find('.', start), field.size());
        path.push_back({std::string(field.substr(start, dot - start)), std::nullopt});
        start = dot + 1;
    }
    RecordError refused = error(std::move(message));
    // If the path cannot be followed again, the position set by error() stays.
    if (const auto end = end_of(path)) std::tie(refused.line, refused.column) = *end;
    refused.message += " (field `" + shown_path(path) + "`)";
    return refused;
}

// Finds where the value at `path` ends by reading the text again from its start with a second
// reader, so the main reader does not move. For each step it enters the container and skips values
// until the wanted key or index is reached. The cost grows with the text before the field, and an
// empty result means the path did not lead to a value.
std::optional<std::pair<std::uint32_t, std::uint32_t>> JsonTextSource::end_of(const std::vector<Step>& path) const {
    // The document was read up to here without error, so every step reads again.
    json::Reader again(text_);
    for (const Step& step : path) {
        const auto c = again.peek();
        // An index step needs an array and a key step an object; any other form ends the search.
        if (!c || *c != (step.element ? '[' : '{') || !again.enter().ok()) return std::nullopt;
        again.bump();
        bool first = true;
        for (std::size_t k = 0;; ++k) {
            bool found = false;
            if (step.element) {
                const auto more = again.next_element(first);
                if (!more.ok() || !*more) return std::nullopt;
                found = k == *step.element;
            } else {
                const auto key = again.next_key(first);
                if (!key.ok() || !*key) return std::nullopt;
                found = **key == step.key;
                if (!again.colon().ok()) return std::nullopt;
            }
            // Stops in front of the wanted value, which the next step enters or, after the last
            // step, the skip below passes over.
            if (found) break;
            if (!again.skip_value().ok()) return std::nullopt;
        }
    }
    if (!again.skip_value().ok()) return std::nullopt;
    // Made only for its line and column; the empty message is not used.
    const RecordError end = again.error_here({});
    return std::pair{end.line, end.column};
}

RecordResult<double> JsonTextSource::read_f64(std::string_view kind) {
    const auto c = reader_.peek();
    if (!c) return reader_.error_at_next("EOF while parsing a value");
    // Refused before read_number, so a text or a list is reported against the expected kind rather
    // than as a malformed number.
    if (!starts_number(*c)) return refused_here(kind);
    return CORVANE_TRY(reader_.read_number()).to_double();
}

// Accepts only numbers the reader classes as unsigned. A signed one is refused as an invalid value
// with the allowed range, and a float as an invalid type; neither is converted.
RecordResult<std::uint64_t> JsonTextSource::read_unsigned(std::string_view kind) {
    const auto c = reader_.peek();
    if (!c) return reader_.error_at_next("EOF while parsing a value");
    if (!starts_number(*c)) return refused_here(kind);
    const json::Number number = CORVANE_TRY(reader_.read_number());
    switch (number.kind) {
        case json::Number::Kind::Unsigned: return number.unsigned_value;
        case json::Number::Kind::Signed: {
            RecordError error = value_error(invalid_value(number.found(), kind) + u64_range(kind));
            // Carries the refused integer as text beside the message, so -3 is kept as "-3".
            error.integer_out_of_range = std::to_string(number.signed_value);
            return error;
        }
        case json::Number::Kind::Float: break;
    }
    return value_error(invalid_type(number.found(), kind));
}

RecordResult<bool> JsonTextSource::read_bool() {
    const auto c = reader_.peek();
    if (!c) return reader_.error_at_next("EOF while parsing a value");
    // The first letter decides which literal must follow, so "tru" fails in read_literal instead
    // of being refused as a non-boolean.
    if (*c == 't') {
        CORVANE_TRY(reader_.read_literal("true"));
        return true;
    }
    if (*c == 'f') {
        CORVANE_TRY(reader_.read_literal("false"));
        return false;
    }
    return refused_here("a boolean");
}

RecordResult<std::string_view> JsonTextSource::read_str(std::string_view expectation) {
    const auto c = reader_.peek();
    if (!c) return reader_.error_at_next("EOF while parsing a value");
    if (*c != '"') return refused_here(expectation);
    reader_.bump();
    return reader_.read_string_body();
}

RecordResult<std::string> JsonTextSource::read_string(std::string_view expectation) {
    return std::string(CORVANE_TRY(read_str(expectation)));
}

RecordResult<bool> JsonTextSource::read_null() {
    const auto c = reader_.peek();
    // False also covers the end of the text: nothing is reported here, and the read that the
    // caller makes next gives the error. Once an n is seen, the rest must spell null.
    if (!c || *c != 'n') return false;
    CORVANE_TRY(reader_.read_literal("null"));
    return true;
}

RecordResult<void> JsonTextSource::open() {
    // Comes before the frame is pushed, so a refused entry leaves no frame behind.
    CORVANE_TRY(reader_.enter());
    reader_.bump();
    // Moves the pending variant name into the new frame. Leaving it pending as well would make
    // steps() show the name twice.
    frames_.push_back({true, std::exchange(pending_tag_, std::nullopt), std::nullopt, std::nullopt});
    return {};
}

RecordResult<void> JsonTextSource::begin_list() {
    const auto c = reader_.peek();
    if (!c) return reader_.error_at_next("EOF while parsing a value");
    if (*c != '[') return refused_here("a sequence");
    return open();
}

RecordResult<bool> JsonTextSource::next_element() {
    Frame& frame = frames_.back();
    const bool more = CORVANE_TRY(reader_.next_element(frame.first));
    if (!more) {
        // The end of the list closes its frame, so the caller must not close it again after
        // receiving false.
        close();
        return false;
    }
    // The index is unset until the first element, then runs 0, 1, 2, matching the count k in
    // end_of.
    frame.element = frame.element ? *frame.element + 1 : 0;
    return true;
}

RecordResult<void> JsonTextSource::close_fixed() {
    CORVANE_TRY(reader_.close_fixed_array());
    close();
    return {};
}

RecordResult<void> JsonTextSource::begin_map() {
    const auto c = reader_.peek();
    if (!c) return reader_.error_at_next("EOF while parsing a value");
    if (*c != '{') return refused_here("a map");
    return open();
}

// Map keys are recorded in the frame as field keys are, so an error inside a map entry is named by
// its key.
RecordResult<std::optional<std::string_view>> JsonTextSource::next_map_key() { return next_field_key(); }

RecordResult<RecordForm> JsonTextSource::begin_record(std::string_view name) {
    return open_record("struct " + std::string(name));
}

// A record may be written as an object or as an array. The returned form tells the caller whether
// to step through keys or through positions.
RecordResult<RecordForm> JsonTextSource::open_record(std::string_view description) {
    const auto c = reader_.peek();
    if (!c) return reader_.error_at_next("EOF while parsing a value");
    if (*c == '{') {
        CORVANE_TRY(open());
        return RecordForm::Object;
    }
    if (*c == '[') {
        CORVANE_TRY(open());
        return RecordForm::Array;
    }
    return refused_here(description);
}

RecordResult<std::optional<std::string_view>> JsonTextSource::next_field_key() {
    Frame& frame = frames_.back();
    auto key = CORVANE_TRY(reader_.next_key(frame.first));
    // The frame keeps the key while its value is read, so errors in the value can name it. Without
    // a further key the record or map is finished and its frame is closed.
    if (key)
        frame.key.emplace(*key);
    else
        close();
    return key;
}

RecordResult<void> JsonTextSource::skip_field_value() {
    // next_field_key leaves the colon unread, so it has to be taken before the value can be
    // skipped.
    CORVANE_TRY(reader_.colon());
    return reader_.skip_value();
}

// Reads a variant's name from either form. A bare text such as "Atm" is complete and has no
// content; for {"Absolute": 5} the reader stops after the name, leaving the colon to
// begin_variant_content and the closing brace to end_variant.
RecordResult<VariantHead> JsonTextSource::begin_variant() {
    auto c = reader_.peek();
    if (!c) return reader_.error_at_next("EOF while parsing a value");
    if (*c == '"') {
        reader_.bump();
        return VariantHead{CORVANE_TRY(reader_.read_string_body()), false};
    }
    if (*c == '[') return reader_.refusal_of_unread_container(reader_.error_at_next("expected value"));
    if (*c != '{') return reader_.error_at_next("expected value");
    // Enters the object without pushing a frame; end_variant makes the matching leave().
    CORVANE_TRY(reader_.enter());
    reader_.bump();
    c = reader_.peek();
    if (!c) return reader_.error_at_next("EOF while parsing an object");
    if (*c == '}') return reader_.error_at_next("expected value");
    if (*c != '"') return reader_.error_at_next("key must be a string");
    reader_.bump();
    const std::string_view name = CORVANE_TRY(reader_.read_string_body());
    reader_.peek();
    // Names are stacked because a variant's content may hold further variants; end_variant
    // uncovers the outer name again.
    variant_names_.emplace_back(name);
    return VariantHead{name, true};
}

RecordResult<void> JsonTextSource::begin_variant_content() {
    CORVANE_TRY(reader_.colon());
    // The content sits under the variant's name: "model.HullWhite.alpha".
    if (!variant_names_.empty()) pending_tag_ = variant_names_.back();
    return {};
}

RecordResult<void> JsonTextSource::read_unit_content() {
    const auto c = reader_.peek();
    if (!c) return reader_.error_at_next("EOF while parsing a value");
    // A variant without data still needs null when written as an object: {"Atm": null} passes and
    // {"Atm": 1} is refused.
    if (*c != 'n') return refused_here("unit");
    return reader_.read_literal("null");
}

RecordResult<void> JsonTextSource::begin_tuple(std::string_view description) {
    const auto c = reader_.peek();
    if (!c) return reader_.error_at_next("EOF while parsing a value");
    if (*c != '[') return refused_here(description);
    return open();
}

RecordResult<void> JsonTextSource::end_variant(const VariantHead& head) {
    // Content such as a plain number opens no frame to take the name, so it is dropped here;
    // otherwise it would appear in the paths of later fields.
    pending_tag_.reset();
    // A bare name entered no object and stacked no name, so nothing is left to undo.
    if (!head.has_content) return {};
    if (!variant_names_.empty()) variant_names_.pop_back();
    reader_.leave();
    const auto c = reader_.peek();
    if (!c) return reader_.error_here("EOF while parsing an object");
    // The object may hold one member only: a comma after the content is refused here.
    if (*c != '}') return reader_.error_here("expected value");
    reader_.bump();
    return {};
}

}  // namespace corvane::records
