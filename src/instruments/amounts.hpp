// The sign rule of an instrument's amounts. A notional is a size: finite and at
// least zero; which way it flows is the position's side (LongReceive/PayShort),
// never its sign. Every builder reads its notionals through here, so a C++ caller
// is held to the rule the Python classes are.
#pragma once

#include <optional>
#include <string_view>

#include "core/errors/result.hpp"

namespace corvane {

// The amount `term` ("Notional") of an `instrument` ("Swap") that a builder was
// given: refused when unset (ValueNotSet, the term's name) and when negative or not
// finite (InvalidValue "Swap notional must be finite and non-negative; ...").
Result<double> required_amount(const std::optional<double>& amount, std::string_view instrument,
                               std::string_view term);

}  // namespace corvane
