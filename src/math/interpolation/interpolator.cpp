/*
 * Turns the interpolation schemes and extrapolation rules into text names and back. The parsers
 * accept exactly the names that to_string writes, so each enumerator survives the round trip; any
 * other text, the empty one included, gives an empty optional.
 */
#include "math/interpolation/interpolator.hpp"

namespace corvane {

std::string_view to_string(Interpolator interpolator) {
    switch (interpolator) {
        case Interpolator::Linear: return "Linear";
        case Interpolator::LogLinear: return "LogLinear";
        case Interpolator::CubicSpline: return "CubicSpline";
    }
    // Reached only by a value outside the enumerators, which then reads as "Linear".
    return "Linear";
}

std::string_view to_string(ExtrapolationPolicy policy) {
    return policy == ExtrapolationPolicy::Flat ? "Flat" : "Reject";
}

std::optional<Interpolator> interpolator_from_name(std::string_view name) {
    if (name == "Linear") return Interpolator::Linear;
    if (name == "LogLinear") return Interpolator::LogLinear;
    if (name == "CubicSpline") return Interpolator::CubicSpline;
    return std::nullopt;
}

std::optional<ExtrapolationPolicy> extrapolation_policy_from_name(std::string_view name) {
    if (name == "Reject") return ExtrapolationPolicy::Reject;
    if (name == "Flat") return ExtrapolationPolicy::Flat;
    return std::nullopt;
}

}  // namespace corvane
