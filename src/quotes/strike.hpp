// Strike of an option quote: an absolute level, at-the-money, or an offset
// relative to the at-the-money level.
#pragma once

#include <cstdint>

namespace corvane {

class Strike {
public:
    enum class Kind : std::uint8_t { Absolute, Atm, Relative };

    static Strike absolute(double value) { return {Kind::Absolute, value}; }
    static Strike atm() { return {Kind::Atm, 0.0}; }
    static Strike relative(double value) { return {Kind::Relative, value}; }

    Kind kind() const { return kind_; }
    // The level or offset; 0.0 for Atm.
    double value() const { return value_; }

    friend bool operator==(const Strike&, const Strike&) = default;

private:
    Strike(Kind kind, double value) : kind_(kind), value_(value) {}

    Kind kind_;
    double value_;
};

}  // namespace corvane
