// The sign rule of an instrument's amounts. A notional is a size: finite and at
// least zero; which way it flows is the position's side (LongReceive/PayShort),
// never its sign. The rule and its one text live here: the builders of positions'
// instruments read their notionals through required_amount, and the Python trade
// classes and Trade check what they are given with position_amount, so a C++ caller
// and a Python user meet the same words.
//
// Amounts held to other rules are not read here: an OIS built from a quote takes a
// notional above zero (its calibration instrument is a unit position), a bond's
// units and a stepped-coupon bond's notional percentages are scales of the bond,
// and a rate future's price is a price.
#pragma once

#include <optional>
#include <string_view>

#include "foundation/errors/result.hpp"

namespace corvane {

// `value` as a position's amount, or InvalidValue "position amounts must be finite
// and non-negative; use side for direction: <described> is <value>" for NaN, an
// infinity or a negative number (-0.0 passes).
Result<double> position_amount(double value, std::string_view described);

// The amount `term` ("Notional") of an `instrument` ("Swap") that a builder was
// given: refused when unset (ValueNotSet, the term's name), else position_amount
// of "Swap notional".
Result<double> required_amount(const std::optional<double>& amount, std::string_view instrument,
                               std::string_view term);

}  // namespace corvane
