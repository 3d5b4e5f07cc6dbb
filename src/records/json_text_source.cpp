#include "records/json_text_source.hpp"

#include "foundation/errors/record_messages.hpp"

namespace corvane::records {

namespace {

bool starts_number(char c) { return c == '-' || (c >= '0' && c <= '9'); }

}  // namespace

RecordResult<double> JsonTextSource::read_f64(std::string_view kind) {
    const auto c = reader_.peek();
    if (!c) return reader_.error_at_next("EOF while parsing a value");
    if (!starts_number(*c)) return reader_.invalid_type(kind);
    return CORVANE_TRY(reader_.read_number()).to_double();
}

RecordResult<std::uint64_t> JsonTextSource::read_unsigned(std::string_view kind) {
    const auto c = reader_.peek();
    if (!c) return reader_.error_at_next("EOF while parsing a value");
    if (!starts_number(*c)) return reader_.invalid_type(kind);
    const json::Number number = CORVANE_TRY(reader_.read_number());
    switch (number.kind) {
        case json::Number::Kind::Unsigned: return number.unsigned_value;
        case json::Number::Kind::Signed: {
            RecordError error = reader_.error_here(invalid_value(number.found(), kind) + u64_range(kind));
            error.integer_out_of_range = std::to_string(number.signed_value);
            return error;
        }
        case json::Number::Kind::Float: break;
    }
    return reader_.error_here(invalid_type(number.found(), kind));
}

RecordResult<bool> JsonTextSource::read_bool() {
    const auto c = reader_.peek();
    if (!c) return reader_.error_at_next("EOF while parsing a value");
    if (*c == 't') {
        CORVANE_TRY(reader_.read_literal("true"));
        return true;
    }
    if (*c == 'f') {
        CORVANE_TRY(reader_.read_literal("false"));
        return false;
    }
    return reader_.invalid_type("a boolean");
}

RecordResult<std::string_view> JsonTextSource::read_str(std::string_view expectation) {
    const auto c = reader_.peek();
    if (!c) return reader_.error_at_next("EOF while parsing a value");
    if (*c != '"') return reader_.invalid_type(expectation);
    reader_.bump();
    return reader_.read_string_body();
}

RecordResult<std::string> JsonTextSource::read_string(std::string_view expectation) {
    return std::string(CORVANE_TRY(read_str(expectation)));
}

RecordResult<bool> JsonTextSource::read_null() {
    const auto c = reader_.peek();
    if (!c || *c != 'n') return false;
    CORVANE_TRY(reader_.read_literal("null"));
    return true;
}

RecordResult<void> JsonTextSource::open() {
    CORVANE_TRY(reader_.enter());
    reader_.bump();
    firsts_.push_back(1);
    return {};
}

RecordResult<void> JsonTextSource::begin_list() {
    const auto c = reader_.peek();
    if (!c) return reader_.error_at_next("EOF while parsing a value");
    if (*c != '[') return reader_.invalid_type("a sequence");
    return open();
}

RecordResult<bool> JsonTextSource::next_element() {
    bool first = firsts_.back() != 0;
    const bool more = CORVANE_TRY(reader_.next_element(first));
    firsts_.back() = first ? 1 : 0;
    if (!more) close();
    return more;
}

RecordResult<void> JsonTextSource::close_fixed() {
    CORVANE_TRY(reader_.close_fixed_array());
    close();
    return {};
}

RecordResult<void> JsonTextSource::begin_map() {
    const auto c = reader_.peek();
    if (!c) return reader_.error_at_next("EOF while parsing a value");
    if (*c != '{') return reader_.invalid_type("a map");
    return open();
}

RecordResult<std::optional<std::string_view>> JsonTextSource::next_map_key() { return next_field_key(); }

RecordResult<RecordForm> JsonTextSource::begin_record(std::string_view name) {
    return open_record("struct " + std::string(name));
}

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
    return reader_.invalid_type(description);
}

RecordResult<std::optional<std::string_view>> JsonTextSource::next_field_key() {
    bool first = firsts_.back() != 0;
    auto key = CORVANE_TRY(reader_.next_key(first));
    firsts_.back() = first ? 1 : 0;
    if (!key) close();
    return key;
}

RecordResult<void> JsonTextSource::skip_field_value() {
    CORVANE_TRY(reader_.colon());
    return reader_.skip_value();
}

RecordResult<VariantHead> JsonTextSource::begin_variant() {
    auto c = reader_.peek();
    if (!c) return reader_.error_at_next("EOF while parsing a value");
    if (*c == '"') {
        reader_.bump();
        return VariantHead{CORVANE_TRY(reader_.read_string_body()), false};
    }
    if (*c == '[') return reader_.refusal_of_unread_container(reader_.error_at_next("expected value"));
    if (*c != '{') return reader_.error_at_next("expected value");
    CORVANE_TRY(reader_.enter());
    reader_.bump();
    c = reader_.peek();
    if (!c) return reader_.error_at_next("EOF while parsing an object");
    if (*c == '}') return reader_.error_at_next("expected value");
    if (*c != '"') return reader_.error_at_next("key must be a string");
    reader_.bump();
    const std::string_view name = CORVANE_TRY(reader_.read_string_body());
    reader_.peek();
    return VariantHead{name, true};
}

RecordResult<void> JsonTextSource::read_unit_content() {
    const auto c = reader_.peek();
    if (!c) return reader_.error_at_next("EOF while parsing a value");
    if (*c != 'n') return reader_.invalid_type("unit");
    return reader_.read_literal("null");
}

RecordResult<void> JsonTextSource::begin_tuple(std::string_view description) {
    const auto c = reader_.peek();
    if (!c) return reader_.error_at_next("EOF while parsing a value");
    if (*c != '[') return reader_.invalid_type(description);
    return open();
}

RecordResult<void> JsonTextSource::end_variant(const VariantHead& head) {
    if (!head.has_content) return {};
    reader_.leave();
    const auto c = reader_.peek();
    if (!c) return reader_.error_here("EOF while parsing an object");
    if (*c != '}') return reader_.error_here("expected value");
    reader_.bump();
    return {};
}

}  // namespace corvane::records
