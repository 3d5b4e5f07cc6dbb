#include "foundation/text/float_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>

namespace corvane {

namespace {

// Shortest round-trip digits of a finite, non-zero |value| and the decimal
// exponent of the first digit: value = 0.d1d2d3... * 10^(exponent + 1).
struct Decimal {
    std::string digits;
    int exponent;
};

// The digits of a scientific text such as "1.2345e-07"; trailing zeros (left by a
// rounding to fewer digits) are dropped, the first digit kept.
Decimal decimal_of(std::string_view text) {
    const std::size_t e = text.find('e');
    Decimal d;
    for (char c : text.substr(0, e))
        if (c != '.') d.digits += c;
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    d.exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    return d;
}

Decimal shortest(double magnitude) {
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
    return decimal_of(std::string_view(buf, static_cast<std::size_t>(result.ptr - buf)));
}

Decimal rounded(double magnitude, int significant) {
    char buf[64];
    const int precision = std::clamp(significant, 1, 17) - 1;
    const auto result = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, precision);
    return decimal_of(std::string_view(buf, static_cast<std::size_t>(result.ptr - buf)));
}

// Positional layout; `point_zero` appends ".0" to integral values.
std::string positional(const Decimal& d, bool point_zero) {
    const int point = d.exponent + 1;  // digits before the decimal point
    const int n = static_cast<int>(d.digits.size());
    if (point <= 0) return "0." + std::string(static_cast<std::size_t>(-point), '0') + d.digits;
    if (point >= n) return d.digits + std::string(static_cast<std::size_t>(point - n), '0') + (point_zero ? ".0" : "");
    return d.digits.substr(0, static_cast<std::size_t>(point)) + "." + d.digits.substr(static_cast<std::size_t>(point));
}

std::string exponential(const Decimal& d) {
    std::string out(1, d.digits[0]);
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
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (body[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    const long long decimal_exponent = leading > 0 ? leading + exponent : exponent - zeros_after_point;
    return decimal_exponent > 0;
}

enum class Layout { Plain, Message, Decimal, Debug, Json };

// Decimal exponents (of the first digit) below the first bound or from the second
// on are written in exponent form, where the layout has one.
constexpr int first_positional_exponent = -4;
constexpr int first_json_positional_exponent = -5;
constexpr int first_exponential_exponent = 16;
// The longest plain text (sign excluded) the Decimal layout writes.
constexpr std::size_t longest_decimal_text = 20;

std::string laid_out(const Decimal& d, Layout layout) {
    switch (layout) {
        case Layout::Plain: return positional(d, false);
        case Layout::Decimal: {
            std::string plain = positional(d, false);
            return plain.size() > longest_decimal_text ? exponential(d) : plain;
        }
        case Layout::Message:
        case Layout::Debug:
            if (d.exponent < first_positional_exponent || d.exponent >= first_exponential_exponent)
                return exponential(d);
            return positional(d, layout == Layout::Debug);
        case Layout::Json:
            if (d.exponent < first_json_positional_exponent || d.exponent >= first_exponential_exponent)
                return exponential(d);
            return positional(d, true);
    }
    return {};
}

// `significant` digits, or the shortest that read back when none is given.
std::string format(double value, Layout layout, std::optional<int> significant = std::nullopt) {
    if (std::isnan(value)) return layout == Layout::Json ? "null" : "NaN";
    if (std::isinf(value)) {
        if (layout == Layout::Json) return "null";
        return value < 0 ? "-inf" : "inf";
    }
    const std::string sign = std::signbit(value) ? "-" : "";
    if (value == 0) return sign + (layout == Layout::Debug || layout == Layout::Json ? "0.0" : "0");
    const double magnitude = std::fabs(value);
    return sign + laid_out(significant ? rounded(magnitude, *significant) : shortest(magnitude), layout);
}

}  // namespace

std::string plain_float(double value) { return format(value, Layout::Plain); }
std::string message_float(double value) { return format(value, Layout::Message); }
std::string message_float(double value, int significant) { return format(value, Layout::Message, significant); }
std::string decimal_float(double value) { return format(value, Layout::Decimal); }
std::string debug_float(double value) { return format(value, Layout::Debug); }
std::string json_number(double value) { return format(value, Layout::Json); }

double decimal_value(std::string_view literal) {
    double value = 0.0;
    const auto [end, status] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    if (status == std::errc::result_out_of_range) {
        return magnitude_at_least_one(literal) ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return value;
}

}  // namespace corvane
