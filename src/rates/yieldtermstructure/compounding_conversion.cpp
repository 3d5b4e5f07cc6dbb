/*
 * Turns a growth factor into a rate and a rate into a growth factor. The three public overloads
 * for implied rates forward to one template, which checks frequency, factor and time on the plain
 * value, then picks a formula by convention; overload resolution on the number type decides
 * whether that formula also records derivatives. The growth function runs the opposite way on
 * plain numbers and switches formula at the same time boundary, so a rate converted there and back
 * meets matching formulas.
 */
#include "rates/yieldtermstructure/compounding_conversion.hpp"

#include <cmath>
#include <type_traits>

#include "ad/composites.hpp"
#include "ad/expression.hpp"

namespace corvane {

namespace {

// The unused last parameter gives the three formulas one signature, so the template below can call
// them alike for each number type.
double simple_rate(double x, double t, double) { return (x - 1.0) / t; }
// Solves (1 + r / f) ^ (t f) = x for r: x = 1.1025 over t = 2 with f = 1 gives 1.1025 ^ 0.5 - 1 =
// 0.05.
double compounded_rate(double x, double t, double f) { return (std::pow(x, 1.0 / (t * f)) - 1.0) * f; }
double continuous_rate(double x, double t, double) { return std::log(x) / t; }

DualFwd simple_rate(const DualFwd& x, double t, double) { return record_shift_div_expr(x, 1.0, t); }
DualFwd compounded_rate(const DualFwd& x, double t, double f) {
    const DualFwd power = record_powf_expr(x, 1.0 / (t * f));
    using namespace expr;
    return materialize(prod(diff(act(power), con(1.0)), con(f)));
}
DualFwd continuous_rate(const DualFwd& x, double t, double) { return DualFwd::from_div_const(record_ln(x), t); }

Traced simple_rate(const Traced& x, double t, double) { return (x - 1.0) / t; }
Traced compounded_rate(const Traced& x, double t, double f) { return (pow(x, 1.0 / (t * f)) - 1.0) * f; }
Traced continuous_rate(const Traced& x, double t, double) { return log(x) / t; }

template <class N>
N rate_by_convention(const N& x, Compounding compounding, double f, double t) {
    // The mixed conventions include the boundary in their first formula: with f = 4,
    // SimpleThenCompounded is still simple at t = 0.25 and compounds at t = 0.5.
    switch (compounding) {
        case Compounding::Simple: return simple_rate(x, t, f);
        case Compounding::Compounded: return compounded_rate(x, t, f);
        case Compounding::Continuous: return continuous_rate(x, t, f);
        case Compounding::SimpleThenCompounded:
            return t <= 1.0 / f ? simple_rate(x, t, f) : compounded_rate(x, t, f);
        case Compounding::CompoundedThenSimple:
            return t <= 1.0 / f ? compounded_rate(x, t, f) : simple_rate(x, t, f);
    }
    raise_internal_fault("unknown compounding");
}

template <class N>
Result<ImpliedRate<N>> implied_rate(const N& factor, DayCounter day_counter, Compounding compounding,
                                    Frequency frequency, double t) {
    // Run for its error alone, so a bad frequency is reported ahead of a bad factor or time, even
    // where the answer would be 0.
    CORVANE_TRY(compounding_periods_per_year(compounding, frequency));
    const double x = value_of(factor);
    auto make = [&](N rate) { return ImpliedRate<N>{std::move(rate), frequency, compounding, day_counter}; };
    if (x <= 0.0) return CoreError::invalid_value("Positive compound factor required");
    const bool unit_factor = std::fabs(x - 1.0) < 1e-12;
    // Plain and traced numbers test the factor before the time, so a unit factor over zero time is
    // a rate of 0 rather than an error.
    if constexpr (!std::is_same_v<N, DualFwd>) {
        if (unit_factor) {
            if (t < 0.0) return CoreError::invalid_value("Non-negative time required");
            // A traced rate at t = 0 falls through to the constant 0, because the formulas divide
            // by t.
            if constexpr (std::is_same_v<N, Traced>) {
                // The plain value, exactly 0, with the rate's derivative in the factor.
                if (t > 0.0) {
                    const double f = CORVANE_TRY(compounding_periods_per_year(compounding, frequency));
                    Traced rate = rate_by_convention(factor, compounding, f, t);
                    rate.v = 0.0;
                    return make(rate);
                }
            }
            return make(0.0);
        }
        if (t <= 0.0) return CoreError::invalid_value("Positive time required");
    } else {
        // Active numbers test the time first: with t > 0 even a unit factor goes through the
        // formula, which keeps the link to its inputs.
        if (t <= 0.0) {
            if (unit_factor) return make(DualFwd(0.0));
            return CoreError::invalid_value("Positive time required");
        }
    }
    // From here both x and t are positive, so the divisions by t, the logarithm and the fractional
    // power are defined.
    const double f = CORVANE_TRY(compounding_periods_per_year(compounding, frequency));
    return make(rate_by_convention(factor, compounding, f, t));
}

}  // namespace

Result<ImpliedRate<double>> implied_rate_from_compound_factor(double compound_factor, DayCounter day_counter,
                                                              Compounding compounding, Frequency frequency,
                                                              double t) {
    return implied_rate(compound_factor, day_counter, compounding, frequency, t);
}

Result<ImpliedRate<DualFwd>> implied_rate_from_compound_factor(const DualFwd& compound_factor,
                                                               DayCounter day_counter, Compounding compounding,
                                                               Frequency frequency, double t) {
    return implied_rate(compound_factor, day_counter, compounding, frequency, t);
}

Result<ImpliedRate<Traced>> implied_rate_from_compound_factor(const Traced& compound_factor, DayCounter day_counter,
                                                              Compounding compounding, Frequency frequency,
                                                              double t) {
    return implied_rate(compound_factor, day_counter, compounding, frequency, t);
}

Result<double> compound_growth(double rate, Compounding compounding, Frequency frequency, double t) {
    const double f = CORVANE_TRY(compounding_periods_per_year(compounding, frequency));
    auto simple = [&] { return std::fma(rate, t, 1.0); };
    // At 0.05 with f = 2 and t = 1 this is 1.025 ^ 2 = 1.050625, against 1.05 from the simple
    // formula.
    auto compounded = [&] { return std::pow(rate / f + 1.0, t * f); };
    switch (compounding) {
        case Compounding::Simple: return simple();
        case Compounding::Compounded: return compounded();
        case Compounding::Continuous: return std::exp(t * rate);
        case Compounding::SimpleThenCompounded: return t <= 1.0 / f ? simple() : compounded();
        case Compounding::CompoundedThenSimple: return t <= 1.0 / f ? compounded() : simple();
    }
    raise_internal_fault("unknown compounding");
}

}  // namespace corvane
