/*
 * Reads JSON text in place, one token at a time as a caller asks for it, building no document
 * tree. peek skips blanks and counts lines; the string, number and literal readers then consume
 * one scalar, while next_element, next_key and colon step through containers. They share pos_, the
 * index of the next unread byte, and strings with escapes also share scratch_. Failures return as
 * RecordError values placed from pos_. An object is read by repeating next_key, colon and a value
 * until next_key gives no key, and finish_document ends the document.
 */
#include "foundation/json/json_reader.hpp"

#include <cmath>

#include "foundation/errors/record_messages.hpp"
#include "foundation/text/float_text.hpp"
#include "foundation/text/utf8.hpp"

namespace corvane::json {

namespace {

// refusal_of_unread_container recognises a depth failure by this text, so no other error may use
// the same words.
constexpr const char* depth_message = "recursion limit exceeded";

bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The double of a decimal literal whose digits fit 2^53 and whose decimal exponent
// is at most 22 in size: one exact multiplication or division of two exactly held
// numbers, hence correctly rounded. None for every other literal.
std::optional<double> exact_decimal(std::string_view literal) {
    static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // The literal must be nonempty and already match the JSON number grammar, as read_number
    // ensures: a character left after the fraction is taken for an exponent mark with digits
    // behind it. Traced: "-2.50" gives mantissa 250 and exponent -2, so 250 / 100 = 2.5, then
    // -2.5.
    std::size_t i = 0;
    const bool negative = literal[0] == '-';
    if (negative) ++i;
    std::uint64_t mantissa = 0;
    int digits = 0;
    int exponent = 0;
    for (; i < literal.size() && is_digit(literal[i]); ++i) {
        // Leading zeros are not counted, so "0.00125" has three digits. The limit of 15 keeps
        // mantissa below 10^15, which is under 2^53 and converts to double exactly.
        if (mantissa != 0 || literal[i] != '0') ++digits;
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(literal[i] - '0');
        if (digits > 15) return std::nullopt;
    }
    if (i < literal.size() && literal[i] == '.') {
        for (++i; i < literal.size() && is_digit(literal[i]); ++i) {
            if (mantissa != 0 || literal[i] != '0') ++digits;
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(literal[i] - '0');
            --exponent;
            if (digits > 15) return std::nullopt;
        }
    }
    if (i < literal.size()) {  // 'e' or 'E'
        ++i;
        bool negative_exponent = false;
        if (literal[i] == '+' || literal[i] == '-') negative_exponent = literal[i++] == '-';
        int written = 0;
        for (; i < literal.size(); ++i) {
            written = written * 10 + (literal[i] - '0');
            // Stopping here keeps written from overflowing on a long exponent such as
            // 1e99999999999.
            if (written > 1000) return std::nullopt;
        }
        exponent += negative_exponent ? -written : written;
    }
    if (exponent < -22 || exponent > 22) return std::nullopt;
    double value = static_cast<double>(mantissa);
    value = exponent < 0 ? value / powers[-exponent] : value * powers[exponent];
    return negative ? -value : value;
}

}  // namespace

// Returns the next byte that is not a blank without consuming it, or nothing at the end of the
// text. A complete token holds no raw line feed, so line_ and line_start_ need to advance only in
// this loop.
std::optional<char> Reader::peek() {
    while (pos_ < text_.size() && is_whitespace(text_[pos_])) {
        if (text_[pos_] == '\n') {
            ++line_;
            line_start_ = pos_ + 1;
        }
        ++pos_;
    }
    if (pos_ == text_.size()) return std::nullopt;
    return text_[pos_];
}

RecordError Reader::error_at(std::ptrdiff_t point, std::string message) const {
    // Lines count line feeds before the point; the column counts the bytes of the
    // point's line up to and including the point (0 before any byte).
    RecordError error{std::move(message), 1, 0};
    if (point < 0) return error;
    // A point on the line `peek` counted to is placed from its count, so that the
    // warnings of a long document cost no rescan of it each.
    if (static_cast<std::size_t>(point) >= line_start_) {
        error.line = line_;
        error.column = static_cast<std::uint32_t>(static_cast<std::size_t>(point) - line_start_ + 1);
        return error;
    }
    // Points before line_start_ occur when peek has moved on to a later line, as with a key
    // followed by a line feed; the lines are then counted from the top.
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(point); ++i) {
        if (text_[i] == '\n') {
            ++error.line;
            line_start = i + 1;
        }
    }
    error.column = static_cast<std::uint32_t>(static_cast<std::size_t>(point) - line_start + 1);
    return error;
}

// Points at the last consumed byte, so callers consume the offending byte first.
RecordError Reader::error_here(std::string message) const {
    return error_at(static_cast<std::ptrdiff_t>(pos_) - 1, std::move(message));
}

RecordError Reader::error_at_next(std::string message) const {
    const std::size_t point = pos_ < text_.size() ? pos_ : text_.size();
    if (point == text_.size()) return error_at(static_cast<std::ptrdiff_t>(point) - 1, std::move(message));
    return error_at(static_cast<std::ptrdiff_t>(point), std::move(message));
}

RecordResult<void> Reader::enter() {
    // The error comes when the count reaches 0, so a starting depth_ of N admits N - 1 nested
    // containers.
    if (--depth_ == 0) return error_at_next(depth_message);
    return {};
}

// Consumes four hex digits, most significant first: "00e9" gives 14 * 16 + 9 = 233. With fewer
// than four bytes left the rest is consumed, so that the error points at the end of the text.
RecordResult<std::uint32_t> Reader::read_hex4() {
    if (text_.size() - pos_ < 4) {
        pos_ = text_.size();
        return error_at_next("EOF while parsing a string");
    }
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = text_[pos_++];
        std::uint32_t digit;
        if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else return error_here("invalid escape");
        value = value * 16 + digit;
    }
    return value;
}

RecordResult<void> Reader::read_escape() {
    if (pos_ == text_.size()) return error_at_next("EOF while parsing a string");
    const char e = text_[pos_++];
    switch (e) {
        case '"': scratch_ += '"'; return {};
        case '\\': scratch_ += '\\'; return {};
        case '/': scratch_ += '/'; return {};
        case 'b': scratch_ += '\b'; return {};
        case 'f': scratch_ += '\f'; return {};
        case 'n': scratch_ += '\n'; return {};
        case 'r': scratch_ += '\r'; return {};
        case 't': scratch_ += '\t'; return {};
        case 'u': break;
        default: return error_here("invalid escape");
    }
    std::uint32_t cp = CORVANE_TRY(read_hex4());
    if (cp >= 0xDC00 && cp <= 0xDFFF) return error_here("lone leading surrogate in hex escape");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        // A leading surrogate must be followed by the escape of a trailing one.
        for (char expected : {'\\', 'u'}) {
            if (pos_ == text_.size()) return error_at_next("EOF while parsing a string");
            if (text_[pos_++] != expected) return error_here("unexpected end of hex escape");
        }
        const std::uint32_t low = CORVANE_TRY(read_hex4());
        if (low < 0xDC00 || low > 0xDFFF) return error_here("lone leading surrogate in hex escape");
        // Each half carries 10 bits: for D83D and DE00 this is 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(scratch_, cp);
    return {};
}

// Checks one multi-byte UTF-8 sequence starting at pos_ and consumes it.
RecordResult<void> Reader::check_utf8() {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text_[i]); };
    const unsigned char lead = byte(pos_);
    std::size_t length;
    std::uint32_t cp;
    // Leads C0 and C1 could only begin overlong forms, 80 to BF are continuation bytes, and F5 and
    // above would pass 0x10FFFF, so none of them is accepted as a lead.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, cp = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, cp = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, cp = lead & 0x07;
    else return ++pos_, error_here("invalid unicode code point");
    if (text_.size() - pos_ < length) return pos_ = text_.size(), error_at_next("EOF while parsing a string");
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char c = byte(pos_ + i);
        // Moves just past the bad byte, so that error_here points at it.
        if ((c & 0xC0) != 0x80) return pos_ += i + 1, error_here("invalid unicode code point");
        cp = (cp << 6) | (c & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0, below the 0x800 a
    // three-byte form needs, and ED A0 80 decodes to the surrogate D800.
    const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        pos_ += length;
        return error_here("invalid unicode code point");
    }
    pos_ += length;
    return {};
}

// Starts just after the opening quote and consumes the closing one. Without escapes the result is
// a view of the input; with escapes it is a view of scratch_, which the next string read clears,
// so a caller must use or copy it before then.
RecordResult<std::string_view> Reader::read_string_body() {
    std::size_t start = pos_;
    bool escaped = false;
    scratch_.clear();
    while (true) {
        if (pos_ == text_.size()) return error_at_next("EOF while parsing a string");
        const char c = text_[pos_];
        if (c == '"') {
            std::string_view result;
            if (escaped) {
                scratch_.append(text_.substr(start, pos_ - start));
                result = scratch_;
            } else {
                result = text_.substr(start, pos_ - start);
            }
            ++pos_;
            return result;
        }
        if (c == '\\') {
            // start marks the run not yet copied. For a\tb the run "a" is copied here, read_escape
            // adds the tab, and the closing quote copies "b".
            scratch_.append(text_.substr(start, pos_ - start));
            escaped = true;
            ++pos_;
            CORVANE_TRY(read_escape());
            start = pos_;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            ++pos_;
            return error_here("control character (\\u0000-\\u001F) found while parsing a string");
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            CORVANE_TRY(check_utf8());
        } else {
            ++pos_;
        }
    }
}

// Needs pos_ on a digit or a minus sign, as skip_value and invalid_type check first, since the
// first byte is read without an end test.
RecordResult<Number> Reader::read_number() {
    const std::size_t start = pos_;
    const bool negative = text_[pos_] == '-';
    if (negative) {
        ++pos_;
        if (pos_ == text_.size()) return error_at_next("EOF while parsing a value");
    }
    const char first = text_[pos_];
    if (first == '0') {
        ++pos_;
        if (pos_ < text_.size() && is_digit(text_[pos_])) return error_at_next("invalid number");
    } else if (first >= '1' && first <= '9') {
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    } else {
        ++pos_;
        return error_here("invalid number");
    }
    const std::size_t integer_end = pos_;
    bool is_float = false;
    if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        if (pos_ == text_.size()) return error_at_next("EOF while parsing a value");
        if (!is_digit(text_[pos_])) return error_at_next("invalid number");
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        is_float = true;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (pos_ == text_.size()) return error_at_next("EOF while parsing a value");
        if (!is_digit(text_[pos_])) return error_at_next("invalid number");
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        is_float = true;
    }
    if (!is_float) {
        // Integers that fit 64 bits keep their kind; "-0" and longer integers are floats.
        std::uint64_t magnitude = 0;
        bool fits = true;
        for (std::size_t i = start + (negative ? 1 : 0); i < integer_end; ++i) {
            const std::uint64_t digit = static_cast<std::uint64_t>(text_[i] - '0');
            // Tests before multiplying, as an overflowing uint64 would wrap unnoticed. After
            // 1844674407370955161 a digit 5 still fits, since (UINT64_MAX - 5) / 10 is that same
            // number; a digit 6 gives one less and does not fit.
            if (magnitude > (UINT64_MAX - digit) / 10) {
                fits = false;
                break;
            }
            magnitude = magnitude * 10 + digit;
        }
        if (fits && !negative) return Number::from_unsigned(magnitude);
        // The magnitude 2^63 has no positive int64 counterpart, so it is returned as INT64_MIN
        // instead of being negated. Magnitude 0 is left out so that "-0" keeps its sign as a
        // float.
        if (fits && negative && magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)) {
            return Number::from_signed(magnitude == (std::uint64_t{1} << 63)
                                           ? INT64_MIN
                                           : -static_cast<std::int64_t>(magnitude));
        }
    }
    const std::string_view literal = text_.substr(start, pos_ - start);
    if (const auto exact = exact_decimal(literal)) return Number::from_float(*exact);
    // Read by the locale-free reader: strtod would take "," for the point under a
    // host's LC_NUMERIC.
    const double magnitude = decimal_value(negative ? literal.substr(1) : literal);
    if (std::isinf(magnitude)) return error_here("number out of range");
    return Number::from_float(negative ? -magnitude : magnitude);
}

RecordResult<void> Reader::read_literal(std::string_view word) {
    for (char expected : word) {
        if (pos_ == text_.size()) return error_at_next("EOF while parsing a value");
        if (text_[pos_++] != expected) return error_here("expected ident");
    }
    return {};
}

// Reads a scalar of the wrong type whole, so that the message can quote it and a malformed one
// reports its own syntax error instead.
RecordError Reader::invalid_type(std::string_view expectation) {
    const auto c = peek();
    if (!c) return error_at_next("EOF while parsing a value");
    switch (*c) {
        case 'n':
            if (auto r = read_literal("null"); !r) return std::move(r).error();
            return error_here(records::invalid_type(records::found_null, expectation));
        case 't':
            if (auto r = read_literal("true"); !r) return std::move(r).error();
            return error_here(records::invalid_type(records::found_bool(true), expectation));
        case 'f':
            if (auto r = read_literal("false"); !r) return std::move(r).error();
            return error_here(records::invalid_type(records::found_bool(false), expectation));
        case '"': {
            bump();
            auto text = read_string_body();
            if (!text) return std::move(text).error();
            return error_here(records::invalid_type(records::found_string(*text), expectation));
        }
        case '[':
            return refusal_of_unread_container(error_here(records::invalid_type(records::found_sequence, expectation)));
        case '{': return refusal_of_unread_container(error_here(records::invalid_type(records::found_map, expectation)));
        default:
            if (*c == '-' || is_digit(*c)) {
                auto number = read_number();
                if (!number) return std::move(number).error();
                return error_here(records::invalid_type(number->found(), expectation));
            }
            return error_at_next("expected value");
    }
}

// Walks the container only to learn whether it nests too deep: that error replaces the type error,
// while other syntax errors inside are dropped. The error passed in is built before the walk,
// which may overwrite scratch_.
RecordError Reader::refusal_of_unread_container(RecordError error) {
    const std::size_t position = pos_;
    const int depth = depth_;
    const std::uint32_t line = line_;
    const std::size_t line_start = line_start_;
    RecordResult<void> skipped = skip_value();
    // skip_value moves these, and on a failure inside a container it returns before leave, with
    // depth_ still lowered.
    pos_ = position;
    depth_ = depth;
    line_ = line;
    line_start_ = line_start;
    if (!skipped && skipped.error().message == depth_message) return skipped.error();
    return error;
}

// Call with first true after the opening bracket, and consume one element after each true. True
// leaves pos_ on the element's first byte; false means the closing bracket is consumed. For
// "[1,2]" the answers are true, true, false.
RecordResult<bool> Reader::next_element(bool& first) {
    auto c = peek();
    if (!c) return error_at_next("EOF while parsing a list");
    if (*c == ']') {
        bump();
        return false;
    }
    if (first) {
        first = false;
        return true;
    }
    if (*c != ',') return error_at_next("expected `,` or `]`");
    bump();
    c = peek();
    if (!c) return error_at_next("EOF while parsing a value");
    if (*c == ']') return error_at_next("trailing comma");
    return true;
}

// Called once the expected number of elements has been read; after a further comma the error is
// placed on the first surplus element.
RecordResult<void> Reader::close_fixed_array() {
    auto c = peek();
    if (!c) return error_at_next("EOF while parsing a list");
    if (*c == ']') {
        bump();
        return {};
    }
    if (*c == ',') {
        bump();
        c = peek();
        if (c && *c == ']') return error_at_next("trailing comma");
    }
    return error_at_next("trailing characters");
}

// Works like next_element with a closing brace, an empty optional marking the end. The key may be
// a view of scratch_, so it must be used or copied before another string is read.
RecordResult<std::optional<std::string_view>> Reader::next_key(bool& first) {
    auto c = peek();
    if (!c) return error_at_next("EOF while parsing an object");
    if (*c == '}') {
        bump();
        return std::optional<std::string_view>{};
    }
    if (!first) {
        if (*c != ',') return error_at_next("expected `,` or `}`");
        bump();
        c = peek();
        if (!c) return error_at_next("EOF while parsing a value");
        if (*c == '}') return error_at_next("trailing comma");
    }
    first = false;
    if (*c != '"') return error_at_next("key must be a string");
    bump();
    const std::string_view key = CORVANE_TRY(read_string_body());
    peek();  // an error about the key points past the blanks that follow it
    return std::optional<std::string_view>{key};
}

RecordResult<void> Reader::colon() {
    const auto c = peek();
    if (!c) return error_at_next("EOF while parsing an object");
    if (*c != ':') return error_at_next("expected `:`");
    bump();
    return {};
}

// Checks the syntax of one whole value and discards it. It calls itself for nested values, so
// enter must bound the depth, or a long run of brackets would exhaust the stack.
RecordResult<void> Reader::skip_value() {
    const auto c = peek();
    if (!c) return error_at_next("EOF while parsing a value");
    switch (*c) {
        case 'n': return read_literal("null");
        case 't': return read_literal("true");
        case 'f': return read_literal("false");
        case '"': bump(); CORVANE_TRY(read_string_body()); return {};
        case '[': {
            // Counted before the bracket is consumed, so a depth error points at the bracket
            // itself.
            CORVANE_TRY(enter());
            bump();
            bool first = true;
            while (CORVANE_TRY(next_element(first))) CORVANE_TRY(skip_value());
            leave();
            return {};
        }
        case '{': {
            CORVANE_TRY(enter());
            bump();
            bool first = true;
            while (CORVANE_TRY(next_key(first))) {
                CORVANE_TRY(colon());
                CORVANE_TRY(skip_value());
            }
            leave();
            return {};
        }
        default:
            if (*c == '-' || is_digit(*c)) {
                CORVANE_TRY(read_number());
                return {};
            }
            return error_at_next("expected value");
    }
}

// Only blanks may follow the document's value.
RecordResult<void> Reader::finish_document() {
    if (peek()) return error_at_next("trailing characters");
    return {};
}

}  // namespace corvane::json
