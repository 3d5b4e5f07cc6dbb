/*
 * Writes doubles as text and reads decimal literals back. The plain, debug and JSON forms share
 * format, which settles NaN, infinities, sign and zero first, then splits the magnitude into
 * shortest digits and an exponent and lays these out. The fixed and general forms leave the layout
 * to std::to_chars at a given precision. Reading goes through std::from_chars, with a scan of the
 * literal's text when the value does not fit a double.
 */
#include "core/text/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace corvane {

namespace {

// Shortest round-trip digits of a finite, non-zero |value| and the decimal
// exponent of the first digit: value = 0.d1d2d3... * 10^(exponent + 1).
struct Decimal {
    std::string digits;
    int exponent;
};

// Splits the scientific text at the 'e': 1234.5 prints as 1.2345e+03, which gives digits 12345 and
// exponent 3. The argument must be finite, since inf and nan have no 'e' to split at.
Decimal shortest(double magnitude) {
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
    const std::string_view text(buf, static_cast<std::size_t>(result.ptr - buf));
    const std::size_t e = text.find('e');
    Decimal d;
    for (char c : text.substr(0, e))
        if (c != '.') d.digits += c;
    d.exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    return d;
}

// Positional layout; `point_zero` appends ".0" to integral values.
std::string positional(const Decimal& d, bool point_zero) {
    const int point = d.exponent + 1;  // digits before the decimal point
    const int n = static_cast<int>(d.digits.size());
    // With digits 5 and exponent -2, point is -1, so one zero goes between the point and the
    // digits: 0.05.
    if (point <= 0) return "0." + std::string(static_cast<std::size_t>(-point), '0') + d.digits;
    // With digits 15 and exponent 3, point is 4 and two zeros fill up to the units: 1500, or
    // 1500.0 with point_zero.
    if (point >= n) return d.digits + std::string(static_cast<std::size_t>(point - n), '0') + (point_zero ? ".0" : "");
    return d.digits.substr(0, static_cast<std::size_t>(point)) + "." + d.digits.substr(static_cast<std::size_t>(point));
}

std::string exponential(const Decimal& d) {
    std::string out(1, d.digits[0]);
    // A single digit gets no point: 1e-7, but 1.5e20.
    if (d.digits.size() > 1) out += "." + d.digits.substr(1);
    return out + "e" + std::to_string(d.exponent);
}

// Whether a validated, unsigned literal is at least 1 in magnitude: the sign of its
// decimal exponent. Decides between infinity and zero when the value does not fit
// a double.
bool magnitude_at_least_one(std::string_view body) {
    long long leading = 0;  // digits before the point, leading zeros dropped
    long long zeros_after_point = 0;
    bool seen_nonzero = false;
    bool after_point = false;
    std::size_t i = 0;
    for (; i < body.size() && body[i] != 'e' && body[i] != 'E'; ++i) {
        const char c = body[i];
        if (c == '.') {
            after_point = true;
            continue;
        }
        if (!after_point) {
            if (seen_nonzero || c != '0') {
                seen_nonzero = true;
                ++leading;
            }
        } else if (!seen_nonzero) {
            if (c == '0') ++zeros_after_point;
            else seen_nonzero = true;
        }
    }
    long long exponent = 0;
    if (i < body.size()) {
        ++i;
        bool negative = false;
        if (body[i] == '+' || body[i] == '-') negative = body[i++] == '-';
        for (; i < body.size(); ++i) {
            // Stops growing once it reaches a billion, so a very long exponent cannot overflow the
            // integer.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (body[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    // 0.001e400 has no leading digits and two zeros after the point, so 400 - 2 = 398 and the
    // result is true; 0.5 gives 0 and is below one.
    const long long decimal_exponent = leading > 0 ? leading + exponent : exponent - zeros_after_point;
    return decimal_exponent > 0;
}

std::string formatted(double value, std::chars_format form, int precision) {
    char buf[512];
    const auto result = std::to_chars(buf, buf + sizeof buf, value, form, precision);
    return std::string(buf, result.ptr);
}

enum class Layout { Plain, Debug, Json };

std::string format(double value, Layout layout) {
    if (std::isnan(value)) return layout == Layout::Json ? "null" : "NaN";
    if (std::isinf(value)) {
        if (layout == Layout::Json) return "null";
        return value < 0 ? "-inf" : "inf";
    }
    // signbit also sees the sign of negative zero, which a comparison with 0 would lose.
    const std::string sign = std::signbit(value) ? "-" : "";
    if (value == 0) return sign + (layout == Layout::Plain ? "0" : "0.0");
    const Decimal d = shortest(std::fabs(value));
    switch (layout) {
        case Layout::Plain: return sign + positional(d, false);
        case Layout::Debug:
            // Positional from 1e-4 up to but not including 1e16: 0.00001 becomes 1e-5 here, while
            // the JSON layout still writes it out.
            if (d.exponent < -4 || d.exponent >= 16) return sign + exponential(d);
            return sign + positional(d, true);
        case Layout::Json:
            if (d.exponent < -5 || d.exponent >= 16) return sign + exponential(d);
            return sign + positional(d, true);
    }
    return {};
}

}  // namespace

std::string plain_float(double value) { return format(value, Layout::Plain); }
std::string debug_float(double value) { return format(value, Layout::Debug); }
std::string json_number(double value) { return format(value, Layout::Json); }

double decimal_value(std::string_view literal) {
    double value = 0.0;
    const auto [end, status] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    if (status == std::errc::result_out_of_range) {
        // from_chars reports too large and too small values alike and leaves value untouched, so
        // the text decides: 1e400 gives infinity, 1e-400 zero.
        return magnitude_at_least_one(literal) ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return value;
}

std::string general_float(double value, int precision) {
    return formatted(value, std::chars_format::general, precision);
}

std::string fixed_float(double value, int precision) { return formatted(value, std::chars_format::fixed, precision); }

}  // namespace corvane
