#include "time/period.hpp"

#include <charconv>
#include <limits>
#include <optional>
#include <vector>

#include "foundation/text/debug_text.hpp"
#include "foundation/text/readable_text.hpp"

namespace corvane {

namespace {

// Code points that Unicode classifies as numeric beyond the ASCII digits: the
// decimal-digit blocks of the scripts, superscripts, subscripts, vulgar fractions,
// Roman numerals and enclosed numbers. They end no token, but are refused as a
// length, so "²Y" is reported as a bad length rather than a bad unit.
constexpr char32_t numeric_ranges[][2] = {
    {0x00B2, 0x00B3}, {0x00B9, 0x00B9}, {0x00BC, 0x00BE}, {0x0660, 0x0669}, {0x06F0, 0x06F9},
    {0x07C0, 0x07C9}, {0x0966, 0x096F}, {0x09E6, 0x09EF}, {0x09F4, 0x09F9}, {0x0A66, 0x0A6F},
    {0x0AE6, 0x0AEF}, {0x0B66, 0x0B6F}, {0x0BE6, 0x0BF2}, {0x0C66, 0x0C6F}, {0x0CE6, 0x0CEF},
    {0x0D66, 0x0D78}, {0x0DE6, 0x0DEF}, {0x0E50, 0x0E59}, {0x0ED0, 0x0ED9}, {0x0F20, 0x0F33},
    {0x1040, 0x1049}, {0x1090, 0x1099}, {0x1369, 0x137C}, {0x16EE, 0x16F0}, {0x17E0, 0x17E9},
    {0x1810, 0x1819}, {0x1946, 0x194F}, {0x19D0, 0x19DA}, {0x1A80, 0x1A99}, {0x1B50, 0x1B59},
    {0x1BB0, 0x1BB9}, {0x1C40, 0x1C49}, {0x1C50, 0x1C59}, {0x2070, 0x2070}, {0x2074, 0x2079},
    {0x2080, 0x2089}, {0x2150, 0x2182}, {0x2185, 0x2189}, {0x2460, 0x249B}, {0x24EA, 0x24FF},
    {0x2776, 0x2793}, {0x2CFD, 0x2CFD}, {0x3007, 0x3007}, {0x3021, 0x3029}, {0x3038, 0x303A},
    {0x3192, 0x3195}, {0x3220, 0x3229}, {0x3248, 0x324F}, {0x3251, 0x325F}, {0x3280, 0x3289},
    {0x32B1, 0x32BF}, {0xA620, 0xA629}, {0xA6E6, 0xA6EF}, {0xA830, 0xA835}, {0xA8D0, 0xA8D9},
    {0xA900, 0xA909}, {0xA9D0, 0xA9D9}, {0xA9F0, 0xA9F9}, {0xAA50, 0xAA59}, {0xABF0, 0xABF9},
    {0xFF10, 0xFF19}, {0x1D7CE, 0x1D7FF}, {0x1F100, 0x1F10C},
};

bool is_numeric(char32_t c) {
    if (c >= '0' && c <= '9') return true;
    if (c < 0x80) return false;
    for (const auto& r : numeric_ranges)
        if (c >= r[0] && c <= r[1]) return true;
    return false;
}

// One character of UTF-8 text: its code point and its bytes. A malformed byte is
// taken as a character of its own that is not numeric.
struct Char {
    char32_t code;
    std::string_view bytes;
};

Char next_char(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || pos + len > text.size()) return {0xFFFD, text.substr(pos, 1)};
    char32_t code = len == 1 ? lead : lead & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if ((b & 0xC0) != 0x80) return {0xFFFD, text.substr(pos, 1)};
        code = (code << 6) | (b & 0x3F);
    }
    return {code, text.substr(pos, len)};
}

}  // namespace

std::string_view name(TimeUnit unit) {
    switch (unit) {
        case TimeUnit::Days: return "Days";
        case TimeUnit::Weeks: return "Weeks";
        case TimeUnit::Months: return "Months";
        case TimeUnit::Years: return "Years";
    }
    return "";
}

namespace {

// The unit a letter names: "D", "W", "M" or "Y".
std::optional<TimeUnit> unit_of_letter(std::string_view letter) {
    if (letter == "D") return TimeUnit::Days;
    if (letter == "W") return TimeUnit::Weeks;
    if (letter == "M") return TimeUnit::Months;
    if (letter == "Y") return TimeUnit::Years;
    return std::nullopt;
}

// A period of an exact length, the one check of every sum and product of lengths:
// PeriodOperation "Invalid period length (<length>)" outside the 32-bit range, as a
// length too long to read is refused.
Result<Period> with_length(std::int64_t length, TimeUnit units) {
    if (length < std::numeric_limits<std::int32_t>::min() || length > std::numeric_limits<std::int32_t>::max())
        return CoreError::period_operation("Invalid period length (" + std::to_string(length) + ")");
    return Period(static_cast<std::int32_t>(length), units);
}

// One component as `to_string` writes it, ASCII digits after a "-" for a negative
// length, then one unit letter ("3M", "-3M"), read at once; none for any other text,
// which the general reading takes. A sign is read nowhere else: "-1Y6M" is refused
// rather than guessed.
std::optional<Period> single_component(std::string_view text) {
    const std::size_t first_digit = text.starts_with('-') ? 1 : 0;
    if (text.size() < first_digit + 2 || text[first_digit] < '0' || text[first_digit] > '9') return std::nullopt;
    const std::optional<TimeUnit> unit = unit_of_letter(text.substr(text.size() - 1));
    std::int32_t length = 0;
    const char* last = text.data() + text.size() - 1;
    const auto [end, ec] = std::from_chars(text.data(), last, length);
    if (!unit || ec != std::errc() || end != last) return std::nullopt;
    return Period(length, *unit);
}

}  // namespace

Result<Period> Period::from_str(std::string_view text) {
    if (const std::optional<Period> single = single_component(text)) return *single;
    // An empty text (a field left blank) is no zero period: refuse it as the digits
    // without a unit are refused.
    if (text.empty()) return CoreError::period_operation("Missing period length and time unit (empty text)");
    Period sum(0, TimeUnit::Days);
    std::string digits;  // numeric characters of the current token
    for (std::size_t pos = 0; pos < text.size();) {
        const Char c = next_char(text, pos);
        pos += c.bytes.size();
        if (is_numeric(c.code)) {
            digits += c.bytes;
            continue;
        }
        // A non-numeric character ends the token: digits, then this one unit character.
        std::int32_t length = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
            return CoreError::period_operation("Invalid period length (" + readable_text(digits) + ")");
        const std::optional<TimeUnit> unit = unit_of_letter(c.bytes);
        if (!unit)
            return CoreError::period_operation("Invalid time unit (" + readable_text(c.bytes) +
                                               "); the units are D, W, M and Y, in capitals (10Y, 6M)");
        sum = CORVANE_TRY(add(sum, Period(length, *unit)));
        digits.clear();
    }
    // A number without its unit ("12", "1Y6") is a typo, not a zero: refuse it.
    if (!digits.empty())
        return CoreError::period_operation("Missing time unit after period length (" + readable_text(digits) + ")");
    return sum;
}

Result<Period> Period::add(Period a, Period b) {
    // Sums are taken in 64 bits, where no two 32-bit lengths overflow, and then held
    // to the 32-bit range.
    const std::int64_t left = a.length;
    const std::int64_t right = b.length;
    if (a.length == 0) return b;
    if (a.units == b.units) return with_length(left + right, a.units);
    switch (a.units) {
        case TimeUnit::Days:
            if (b.units == TimeUnit::Weeks) return with_length(left + 7 * right, TimeUnit::Days);
            break;
        case TimeUnit::Weeks:
            if (b.units == TimeUnit::Days) return with_length(7 * left + right, TimeUnit::Days);
            break;
        case TimeUnit::Months:
            if (b.units == TimeUnit::Years) return with_length(left + 12 * right, TimeUnit::Months);
            break;
        case TimeUnit::Years:
            if (b.units == TimeUnit::Months) return with_length(12 * left + right, TimeUnit::Months);
            break;
    }
    return CoreError::period_operation("impossible addition between " + a.debug() + " and " + b.debug());
}

std::string Period::to_string() const {
    static constexpr char letters[] = {'D', 'W', 'M', 'Y'};
    return std::to_string(length) + letters[static_cast<int>(units)];
}

std::string Period::debug() const {
    return DebugStruct("Period").field("length", std::to_string(length)).field("units", name(units)).finish();
}

std::ostream& operator<<(std::ostream& out, const Period& period) { return out << period.to_string(); }
std::ostream& operator<<(std::ostream& out, TimeUnit unit) { return out << name(unit); }

}  // namespace corvane
