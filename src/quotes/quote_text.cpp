/*
 * Splits identifiers into pieces and reads decimal numbers strictly. The splits share one rule for
 * empty pieces and differ in what they return: owned strings, a vector of views, or views written
 * to the caller's buffer. The number reader checks the whole text against its grammar before
 * converting it, so trailing characters are an error and are not dropped.
 */
#include "quotes/quote_text.hpp"

#include <cctype>
#include <limits>

#include "foundation/text/float_text.hpp"

namespace corvane {

std::vector<std::string> split_identifier(std::string_view text, std::string_view separator) {
    const std::vector<std::string_view> views = split_identifier_views(text, separator);
    return {views.begin(), views.end()};
}

// "A__B" split at "_" gives "A", "" and "B". An empty separator would be found at `start` again
// and again, and the loop would not end.
std::vector<std::string_view> split_identifier_views(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    pieces.reserve(8);
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

// Counting goes on after `out` is full, so a result above out.size() tells the caller that pieces
// were left out.
std::size_t split_identifier_views(std::string_view text, char separator, std::span<std::string_view> out) {
    // A byte loop: the pieces are a few bytes long, shorter than a library search pays for.
    std::size_t count = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != separator) continue;
        if (count < out.size()) out[count] = text.substr(start, i - start);
        ++count;
        start = i + 1;
    }
    // The last piece has no separator after it; when the text ends with one, `start` equals the
    // size and the piece is empty.
    if (count < out.size()) out[count] = text.substr(start);
    return count + 1;
}

namespace {

// `word` must be in lower case, since only `text` is folded. The cast matters because std::tolower
// is undefined for negative values other than EOF.
bool equals_ignoring_case(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
    }
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

CoreError invalid_literal() { return CoreError::invalid_value("invalid float literal"); }

}  // namespace

// The sign is taken off first and applied at the end: "-1.5e-3" leaves "1.5e-3", with two mantissa
// digits and one exponent digit, and gives -0.0015. A second sign, as in "+-1", is no digit and
// fails.
Result<double> parse_float_literal(std::string_view text) {
    if (text.empty()) return CoreError::invalid_value("cannot parse float from empty string");
    std::string_view body = text;
    bool negative = false;
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (equals_ignoring_case(body, "nan")) {
        return negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
    }

    // Validate: digits [. digits] [e [sign] digits], with at least one mantissa digit.
    std::size_t i = 0;
    std::size_t mantissa_digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++mantissa_digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && is_digit(body[i])) ++i, ++mantissa_digits;
    }
    // Accepts "5." and ".5" but refuses a lone "." or an exponent without a mantissa, such as
    // "e5".
    if (mantissa_digits == 0) return invalid_literal();
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < body.size() && is_digit(body[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return invalid_literal();
    }
    // Whatever the grammar did not consume, a space or a unit for instance, makes the literal
    // invalid.
    if (i != body.size()) return invalid_literal();

    const double value = decimal_value(body);
    return negative ? -value : value;
}

}  // namespace corvane
