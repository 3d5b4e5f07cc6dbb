// A JSON number as read from text: a non-negative integer that fits 64 bits is
// held unsigned, a negative one that fits is held signed, every other number
// (fraction, exponent, or too long an integer) as a double.
#pragma once

#include <cstdint>
#include <string>

namespace corvane::json {

struct Number {
    enum class Kind : std::uint8_t { Unsigned, Signed, Float };

    Kind kind = Kind::Unsigned;
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value = 0;
    double float_value = 0.0;

    static Number from_unsigned(std::uint64_t v) { return {Kind::Unsigned, v, 0, 0.0}; }
    static Number from_signed(std::int64_t v) { return {Kind::Signed, 0, v, 0.0}; }
    static Number from_float(double v) { return {Kind::Float, 0, 0, v}; }

    // The nearest double.
    double to_double() const;
    // The rendering inside "invalid type" messages: integer `5`, floating point `2.5`.
    std::string found() const;

    friend bool operator==(const Number&, const Number&) = default;
};

}  // namespace corvane::json
