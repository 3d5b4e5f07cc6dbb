#include "core/text/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace corvane {

namespace {

// Shortest round-trip digits of a finite, non-zero |value| and the decimal
// exponent of the first digit: value = 0.d1d2d3... * 10^(exponent + 1).
struct Decimal {
    std::string digits;
    int exponent;
};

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
    if (point <= 0) return "0." + std::string(static_cast<std::size_t>(-point), '0') + d.digits;
    if (point >= n) return d.digits + std::string(static_cast<std::size_t>(point - n), '0') + (point_zero ? ".0" : "");
    return d.digits.substr(0, static_cast<std::size_t>(point)) + "." + d.digits.substr(static_cast<std::size_t>(point));
}

std::string exponential(const Decimal& d) {
    std::string out(1, d.digits[0]);
    if (d.digits.size() > 1) out += "." + d.digits.substr(1);
    return out + "e" + std::to_string(d.exponent);
}

enum class Layout { Plain, Debug, Json };

std::string format(double value, Layout layout) {
    if (std::isnan(value)) return layout == Layout::Json ? "null" : "NaN";
    if (std::isinf(value)) {
        if (layout == Layout::Json) return "null";
        return value < 0 ? "-inf" : "inf";
    }
    const std::string sign = std::signbit(value) ? "-" : "";
    if (value == 0) return sign + (layout == Layout::Plain ? "0" : "0.0");
    const Decimal d = shortest(std::fabs(value));
    switch (layout) {
        case Layout::Plain: return sign + positional(d, false);
        case Layout::Debug:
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

}  // namespace corvane
