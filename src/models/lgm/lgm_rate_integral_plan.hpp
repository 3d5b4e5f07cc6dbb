// The plan of the integrals of a curve's short rate that the LGM paths carry: per
// step the linear form in the rate state, its increment and normals of its own,
// shared by every path and recorded once below the tape mark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ad/forward.hpp"

namespace corvane {

// One step of an integral: I(T) = I(t) + shift + on_state x(t) + on_increment
// (x(T) - x(t) - drift dt) + on_own z, z the step's own normal, the shift holding
// a foreign state's deterministic drift; a point inside the step the same, with
// its own loadings and a normal of its date.
struct LgmIntegralPoint {
    std::size_t point = 0;
    std::uint32_t inputs = 0;  // its place among the step inputs
    std::uint64_t day = 0;  // keys its normal (lgm_normals::date_day)
    DualFwd shift;
    double on_state = 0.0;
    DualFwd on_increment;
    DualFwd on_step_normal;
    DualFwd on_own;
};

// A step of an integral and the points inside it; `moves` false: it stays put.
struct LgmIntegralStep {
    bool moves = false;
    std::uint32_t inputs = 0;  // its place among the step inputs
    DualFwd shift;
    double on_state = 0.0;
    DualFwd on_increment;
    DualFwd on_own;
    std::vector<LgmIntegralPoint> points;
};

// A point of an integral that falls on simulation date `date`.
struct LgmIntegralPointOnDate {
    std::size_t point = 0;
    std::size_t date = 0;
};

// The integral of one curve's short rate over the simulation steps.
struct LgmIntegralPlan {
    std::size_t state = 0;  // the rate state that drives the curve
    std::vector<LgmIntegralStep> steps;
    std::vector<LgmIntegralPointOnDate> on_dates;  // points on a simulation date, in date order
};

}  // namespace corvane
