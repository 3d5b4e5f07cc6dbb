// Reader: a pull reader over the bytes of one JSON document. It knows the JSON
// syntax, its messages and where each error points; what the values mean is left
// to its callers (the value parser and the record sources), which take the
// document apart piece by piece without building a tree.
//
// Whitespace is space, tab, line feed and carriage return only. At most 127
// arrays and objects may be open at once ("recursion limit exceeded" at the
// bracket that opens the 128th), which also bounds the recursion of every caller.
//
// Error points: syntax errors point at the offending byte (the last byte of the
// text for a premature end); errors about a value's meaning point at the last byte
// consumed when they are raised (`error_here`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/errors/record_error.hpp"
#include "foundation/json/json_number.hpp"

namespace corvane::json {

class Reader {
public:
    static constexpr int depth_limit = 128;
    // The most arrays and objects open at once: every reader and writer of nested
    // Python data counts against it, so that what one writes the others read.
    static constexpr int max_open_containers = depth_limit - 1;

    explicit Reader(std::string_view text) : text_(text) {}

    // Skips whitespace; the next byte, or none at the end of the text.
    std::optional<char> peek();
    // Consumes the byte `peek` returned.
    void bump() { ++pos_; }
    std::size_t position() const { return pos_; }
    // The line and column of the byte `peek` returned, counted as error points are.
    // A line feed can only stand in whitespace (strings refuse it), so `peek` counts
    // the lines as it skips.
    std::pair<std::uint32_t, std::uint32_t> next_position() const {
        return {line_, static_cast<std::uint32_t>(pos_ - line_start_ + 1)};
    }

    // An error pointing at the last byte consumed.
    RecordError error_here(std::string message) const;
    // An error pointing at the next byte (the last byte at the end of the text).
    RecordError error_at_next(std::string message) const;

    // Opens one array or object level (before its bracket is consumed).
    RecordResult<void> enter();
    void leave() { ++depth_; }

    // The body of a string whose opening quote was consumed, escapes resolved. The
    // view stays valid until the next string is read.
    RecordResult<std::string_view> read_string_body();
    // A number starting at the next byte ('-' or a digit).
    RecordResult<Number> read_number();
    // The literal `word` ("null", "true", "false") starting at the next byte.
    RecordResult<void> read_literal(std::string_view word);

    // "invalid type: {found}, expected {expectation}" for the value at the next
    // byte; scalars are consumed to name them, arrays and objects are not.
    RecordError invalid_type(std::string_view expectation);

    // `error`, about the array or object at the next byte that is refused without
    // being read; when that value nests deeper than the limit, the depth is reported
    // instead, so that a document too deep says so wherever its nesting starts.
    RecordError refusal_of_unread_container(RecordError error);

    // Array elements, after the '[' was consumed: true when an element follows,
    // false after consuming the closing bracket. `first` starts true.
    RecordResult<bool> next_element(bool& first);
    // Closes an array whose fixed number of elements was read: more elements are
    // "trailing characters".
    RecordResult<void> close_fixed_array();
    // Object members, after the '{' was consumed: the key (whitespace after it
    // consumed), or none after consuming the closing brace. `first` starts true.
    RecordResult<std::optional<std::string_view>> next_key(bool& first);
    RecordResult<void> colon();

    // Reads and drops one well-formed value.
    RecordResult<void> skip_value();
    // Only whitespace may follow the document's value.
    RecordResult<void> finish_document();

private:
    RecordError error_at(std::ptrdiff_t point, std::string message) const;
    RecordResult<void> read_escape();
    RecordResult<std::uint32_t> read_hex4();
    RecordResult<void> check_utf8();

    std::string_view text_;
    std::size_t pos_ = 0;
    std::uint32_t line_ = 1;      // the line `peek` stopped on
    std::size_t line_start_ = 0;  // where that line starts
    int depth_ = depth_limit;
    std::string scratch_;
};

}  // namespace corvane::json
