// Conversions between a rate r over a year fraction t and its compound factor
// (growth) g = 1 / discount factor, under a Compounding convention and a payment
// frequency: the growth of a rate (zero-rate curves) and the rate implied by a
// growth (every forward-rate look-up). The implied rate exists on plain and on
// active numbers; the two differ at the edges (factor 1, time 0).
#pragma once

#include <type_traits>

#include "ad/composites.hpp"
#include "ad/forward.hpp"
#include "ad/partials_tape.hpp"
#include "foundation/errors/result.hpp"
#include "time/compounding.hpp"
#include "time/date.hpp"
#include "time/daycounters/day_counter.hpp"
#include "time/frequency.hpp"
#include "time/rate_definition.hpp"

namespace corvane {

template <class N>
struct ImpliedRate {
    N rate;
    Frequency frequency;
    Compounding compounding;
    DayCounter day_counter;
};

// Both fail first for a frequency that cannot compound (compounding_periods_per_year).
// Plain: factor <= 0 fails "Positive compound factor required"; a factor within
// 1e-12 of 1 gives exactly 0 (t < 0: "Non-negative time required"); t <= 0 fails
// "Positive time required".
Result<ImpliedRate<double>> implied_rate_from_compound_factor(double compound_factor, DayCounter day_counter,
                                                              Compounding compounding, Frequency frequency,
                                                              double t);
// Active: factor <= 0 fails as above; t <= 0 gives the constant 0 for a factor
// within 1e-12 of 1, else "Positive time required"; for t > 0 the rate keeps its
// derivative in the factor even at a factor of 1.
Result<ImpliedRate<DualFwd>> implied_rate_from_compound_factor(const DualFwd& compound_factor,
                                                               DayCounter day_counter, Compounding compounding,
                                                               Frequency frequency, double t);
// Traced: as on plain numbers (the same values), with the partials recorded; at a
// factor of 1 and t > 0 the rate is 0 and keeps its derivative in the factor.
Result<ImpliedRate<Traced>> implied_rate_from_compound_factor(const Traced& compound_factor, DayCounter day_counter,
                                                              Compounding compounding, Frequency frequency,
                                                              double t);

// The forward rate over [start, end] of a discount curve from its discount factors
// at the two dates, quoted as `definition` says over the year fraction of its day
// counter. Every forward look-up of a discount curve goes through it.
template <class N>
Result<N> forward_rate_between(const N& start_discount, const N& end_discount, Date start, Date end,
                               const RateDefinition& definition) {
    const double tau = year_fraction(definition.day_counter, start, end);
    if constexpr (std::is_same_v<N, DualFwd>) {
        // Simply compounded over a positive time: (start / end - 1) / tau as one node,
        // after the implied rate's own checks.
        if (definition.compounding == Compounding::Simple && tau > 0.0) {
            CORVANE_TRY(compounding_periods_per_year(definition.compounding, definition.frequency));
            if (start_discount.v() / end_discount.v() <= 0.0) {
                return CoreError::invalid_value("Positive compound factor required");
            }
            return record_ratio_shift_div_expr(start_discount, end_discount, 1.0, tau);
        }
    }
    ImpliedRate<N> implied = CORVANE_TRY(implied_rate_from_compound_factor(
        N(start_discount / end_discount), definition.day_counter, definition.compounding, definition.frequency, tau));
    return std::move(implied.rate);
}

// The growth of rate r over t: Simple 1 + r t (one fused multiply-add), Compounded
// (1 + r / f) ^ (t f), Continuous exp(t r); the mixed conventions switch at t = 1 / f
// (the boundary belongs to the first period). A frequency that cannot compound
// fails as compounding_periods_per_year says.
Result<double> compound_growth(double rate, Compounding compounding, Frequency frequency, double t);

}  // namespace corvane
