// JsonValue: one parsed JSON document as a tree, the input of the records that are
// read through a value. An object keeps each key once, the last occurrence in the
// text winning, and presents its members in ascending byte order of their keys;
// numbers keep the kind they were read with (unsigned, signed or float). A value
// parsed from text keeps the line and column of its first byte, so that a refusal
// of it can point there; a value made otherwise has none (line 0). Positions take
// no part in comparisons.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/errors/record_error.hpp"
#include "foundation/json/json_number.hpp"

namespace corvane::json {

struct Member;

class Value {
public:
    enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };
    using Array = std::vector<Value>;
    using Object = std::vector<Member>;  // ascending keys, each once

    Value() = default;
    explicit Value(bool b) : data_(b) {}
    explicit Value(Number n) : data_(n) {}
    explicit Value(std::string s) : data_(std::move(s)) {}
    explicit Value(Array a) : data_(std::move(a)) {}
    // Members in any order; they are sorted by key and, of equal keys, the last is kept.
    static Value object(std::vector<Member> members);

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool is_null() const { return kind() == Kind::Null; }

    bool as_bool() const { return std::get<bool>(data_); }
    const Number& as_number() const { return std::get<Number>(data_); }
    const std::string& as_string() const { return std::get<std::string>(data_); }
    std::string& as_string() { return std::get<std::string>(data_); }
    const Array& as_array() const { return std::get<Array>(data_); }
    Array& as_array() { return std::get<Array>(data_); }
    const Object& as_object() const { return std::get<Object>(data_); }
    Object& as_object() { return std::get<Object>(data_); }

    // The member's value, or null when the object has no such key (objects only).
    const Value* find(std::string_view key) const;

    // How the value is named in "invalid type" messages: null, boolean `true`,
    // integer `5`, floating point `2.5`, string "x", sequence, map.
    std::string found() const;

    std::uint32_t line() const { return line_; }
    std::uint32_t column() const { return column_; }
    void set_position(std::uint32_t line, std::uint32_t column) {
        line_ = line;
        column_ = column;
    }

    friend bool operator==(const Value&, const Value&);

private:
    std::variant<std::monostate, bool, Number, std::string, Array, Object> data_;
    std::uint32_t line_ = 0;  // 0: no position
    std::uint32_t column_ = 0;
};

struct Member {
    std::string key;
    Value value;

    friend bool operator==(const Member&, const Member&) = default;
};

// Parses one whole document: one value under the reader's syntax, depth and number
// rules, with only whitespace after it.
RecordResult<Value> parse_json_value_json_document(std::string_view text);

}  // namespace corvane::json
