#include "models/hullwhite/hull_white_closed_forms.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>
#include <vector>

#include "core/errors/internal_fault.hpp"
#include "math/normal_distribution.hpp"
#include "models/hullwhite/state_swap_option.hpp"
#include "models/instantaneous_forward.hpp"

namespace corvane {

namespace {

constexpr double half_max = 8.988465674311579e307;

double midpoint(double lo, double hi) {
    if (std::abs(hi) > half_max || std::abs(lo) > half_max) return hi * 0.5 + lo * 0.5;
    return (hi + lo) * 0.5;
}

// Where a falling coupon bond g crosses `target`: lo from -0.5 and hi from 0.5,
// each doubled up to 60 times until g(lo) >= target >= g(hi).
struct ShortRateBracket {
    double lo = -0.5;
    double hi = 0.5;
    bool holds = false;
};

template <class G>
ShortRateBracket bracket_short_rate(const G& bond_sum, double target) {
    ShortRateBracket bracket;
    for (int i = 0; i < 60 && !(bond_sum(bracket.lo) >= target); ++i) bracket.lo = 2.0 * bracket.lo;
    for (int i = 0; i < 60 && !(bond_sum(bracket.hi) <= target); ++i) bracket.hi = 2.0 * bracket.hi;
    bracket.holds = bond_sum(bracket.lo) >= target && bond_sum(bracket.hi) <= target;
    return bracket;
}

// Up to 200 halvings of the bracket, ending where a step would leave it as it is
// (every later step would too).
template <class G>
double bisect_short_rate(const G& bond_sum, double target, ShortRateBracket bracket) {
    double lo = bracket.lo;
    double hi = bracket.hi;
    for (int i = 0; i < 200; ++i) {
        const double mid = midpoint(lo, hi);
        double& end = bond_sum(mid) > target ? lo : hi;
        if (end == mid) break;
        end = mid;
    }
    return midpoint(lo, hi);
}

// sum c_i A_i exp(-B_i r) on plain values.
struct PlainCouponBond {
    const std::vector<double>& c;
    const std::vector<double>& a;
    const std::vector<double>& b;
    double operator()(double r) const {
        double sum = -0.0;
        for (std::size_t i = 0; i < c.size(); ++i) sum += c[i] * a[i] * std::exp(-b[i] * r);
        return sum;
    }
};

// The root r0 found on plain values, moved by one Newton step on active numbers so
// that r* carries its derivatives: dr* = -dF / F' with F(r) = sum c A e^{-B r} - target.
template <class T>
T active_critical_rate(double root, const std::vector<T>& coefficients, const std::vector<T>& factors,
                       const std::vector<double>& reversions, const T& target) {
    T critical_rate(root);
    if constexpr (!std::is_same_v<T, double>) {
        T residual = -target;
        double slope = 0.0;
        for (std::size_t i = 0; i < coefficients.size(); ++i) {
            const double decay = std::exp(-reversions[i] * root);
            residual = residual + (coefficients[i] * factors[i]) * decay;
            slope -= reversions[i] * value_of(coefficients[i]) * value_of(factors[i]) * decay;
        }
        if (slope != 0.0) critical_rate = root - (residual - T(value_of(residual))) / slope;
    }
    return critical_rate;
}

// sum_k amount_k P(t_k): the swap's value today.
template <class T>
Result<T> swap_value_today(const std::vector<SwapBond<T>>& swap, const YieldTermStructure<T>& curve) {
    T value(0.0);
    for (const SwapBond<T>& bond : swap) {
        value = value + bond.amount * CORVANE_TRY(curve.discount_factor_from_time(bond.time));
    }
    return value;
}

// A bond's factor A and reversion B with, on plain numbers, ln(P(t) / P(T)) and
// the instantaneous forward at T the factor holds.
template <class T>
struct BondFactorParts {
    T factor;
    double reversion = 0.0;
    double log_discount_ratio = 0.0;
    double forward = 0.0;
};

template <class T>
Result<BondFactorParts<T>> bond_factor_parts(double alpha, double expiry, double payment, const T& state_variance,
                                             const YieldTermStructure<T>& curve) {
    using std::exp;
    using std::log;
    const T p_t = CORVANE_TRY(curve.discount_factor_from_time(expiry));
    const T p_i = CORVANE_TRY(curve.discount_factor_from_time(payment));
    const double b = hull_white_reversion_factor(alpha, payment - expiry);
    const T f_t = CORVANE_TRY(instantaneous_forward_rate(curve, expiry));
    const T big_a = exp(((-0.5 * b) * b) * state_variance + b * f_t + log(p_i / p_t));
    return BondFactorParts<T>{big_a, b, std::log(value_of(p_i) / value_of(p_t)), value_of(f_t)};
}

double plain_deviation(double variance) { return variance > 0.0 ? std::sqrt(variance) : 0.0; }

// The swap of bonds paid after T, split for both routes: the decomposition's
// coefficients c = -amount with their factors, and the plain swap on the state.
template <class T>
struct BondsAfterExpiry {
    T at_expiry{0.0};
    std::vector<T> coefficients;
    std::vector<T> factors;
    std::vector<double> times;
    std::vector<double> reversions;
    double forward = 0.0;
    double deviation = 0.0;
    PlainStateSwap plain;
};

template <class T>
Result<BondsAfterExpiry<T>> bonds_after_expiry(double alpha, double expiry, const std::vector<SwapBond<T>>& swap,
                                              const T& state_variance, const YieldTermStructure<T>& curve) {
    BondsAfterExpiry<T> split;
    split.deviation = plain_deviation(value_of(state_variance));
    for (const SwapBond<T>& bond : swap) {
        CORVANE_ASSERT(!(bond.time < expiry), "a swap bond paid before the option's expiry");
        if (!(bond.time > expiry)) {
            split.at_expiry = split.at_expiry + bond.amount;
            continue;
        }
        const BondFactorParts<T> parts =
            CORVANE_TRY(bond_factor_parts<T>(alpha, expiry, bond.time, state_variance, curve));
        split.coefficients.push_back(-bond.amount);
        split.factors.push_back(parts.factor);
        split.times.push_back(bond.time);
        split.reversions.push_back(parts.reversion);
        split.forward = parts.forward;
        split.plain.bonds.push_back(
            {value_of(bond.amount), parts.log_discount_ratio, parts.reversion * split.deviation});
    }
    split.plain.at_expiry = value_of(split.at_expiry);
    return split;
}

// The decomposition at the critical short rate r*, where the coupon bond
// g(r) = sum c_k P(T, t_k; r) falls through the amount a paid at T: the payer
// max(a - g, 0) = sum c_k (K_k - P_k)^+ with K_k = P(T, t_k; r*), whatever the
// signs of the c_k, as long as g crosses a once, and the receiver alike. Nothing
// when r* is not the plan's one sign change or the sum would cancel.
template <class T>
Result<std::optional<T>> decomposed_option(SwaptionType type, double alpha, double expiry,
                                           const BondsAfterExpiry<T>& split, const SwapOptionPlan& plan,
                                           const T& state_variance, const YieldTermStructure<T>& curve) {
    using std::exp;
    const std::vector<double> plain_coefficients = values_of(split.coefficients);
    const std::vector<double> plain_factors = values_of(split.factors);
    const double target = value_of(split.at_expiry);
    const PlainCouponBond bond_sum{plain_coefficients, plain_factors, split.reversions};
    const ShortRateBracket bracket = bracket_short_rate(bond_sum, target);
    if (!bracket.holds) return std::optional<T>();
    const double root = bisect_short_rate(bond_sum, target, bracket);
    if (!decomposition_root_in_plan(plan, (root - split.forward) / split.deviation)) return std::optional<T>();
    const T critical_rate =
        active_critical_rate(root, split.coefficients, split.factors, split.reversions, split.at_expiry);
    T value(0.0);
    std::vector<double> bond_strikes;
    for (std::size_t i = 0; i < split.coefficients.size(); ++i) {
        const T bond_strike = split.factors[i] * exp(-split.reversions[i] * critical_rate);
        const T option = CORVANE_TRY(hull_white_zero_bond_option<T>(type, alpha, expiry, split.times[i], bond_strike,
                                                                     state_variance, curve));
        value = value + split.coefficients[i] * option;
        bond_strikes.push_back(value_of(bond_strike));
    }
    if (!decomposition_is_sound(split.plain, bond_strikes)) return std::optional<T>();
    return std::optional<T>(value);
}

// The option as the integral of the swap's value over the state, split where the
// swap changes sign.
template <class T>
Result<T> integrated_option(SwaptionType type, const BondsAfterExpiry<T>& split, const SwapOptionPlan& plan,
                            const T& state_variance, double expiry, const YieldTermStructure<T>& curve) {
    using std::sqrt;
    const std::vector<double> changes = locate_sign_changes(split.plain, plan);
    const T deviation = value_of(state_variance) > 0.0 ? sqrt(state_variance) : T(0.0);
    const T p_t = CORVANE_TRY(curve.discount_factor_from_time(expiry));
    std::vector<T> amounts;
    std::vector<T> spreads;
    for (std::size_t i = 0; i < split.coefficients.size(); ++i) {
        const T p_i = CORVANE_TRY(curve.discount_factor_from_time(split.times[i]));
        amounts.push_back(-split.coefficients[i] * (p_i / p_t));
        spreads.push_back(split.reversions[i] * deviation);
    }
    return p_t * state_swap_option<T>(type, split.at_expiry, amounts, spreads, changes, plan.positive_below);
}

// The swaption on a payer swap worth sum_k amount_k P(T, t_k; r) at expiry T, on
// `curve`: its bound where the swap keeps one sign over the state, else the
// decomposition where it is sound, else the integral over the state.
template <class T>
Result<T> option_on_bonds(SwaptionType type, double alpha, double expiry, const std::vector<SwapBond<T>>& swap,
                          const T& state_variance, const YieldTermStructure<T>& curve) {
    const BondsAfterExpiry<T> split =
        CORVANE_TRY(bonds_after_expiry<T>(alpha, expiry, swap, state_variance, curve));
    // An ordinary swap changes sign once: its decomposition answers before any bound is made.
    if (const std::optional<SwapOptionPlan> single = single_change_plan(split.plain)) {
        const std::optional<T> value =
            CORVANE_TRY(decomposed_option<T>(type, alpha, expiry, split, *single, state_variance, curve));
        if (value) return *value;
    }
    const SwapOptionPlan plan = plan_swap_option(split.plain);
    const bool payer = type == SwaptionType::Payer;
    switch (plan.route) {
        case SwapOptionRoute::Bound: {
            if (payer != plan.positive_below) return T(0.0);
            const T value = CORVANE_TRY(swap_value_today(swap, curve));
            return payer ? value : -value;
        }
        case SwapOptionRoute::Decomposition: {
            const std::optional<T> value =
                CORVANE_TRY(decomposed_option<T>(type, alpha, expiry, split, plan, state_variance, curve));
            if (value) return *value;
            break;
        }
        case SwapOptionRoute::StateIntegral:
            break;
    }
    return integrated_option<T>(type, split, plan, state_variance, expiry, curve);
}

}  // namespace

double hull_white_flat_state_variance(double alpha, double sigma, double expiry) {
    return (sigma * sigma) * hull_white_reversion_factor(2.0 * alpha, expiry);
}

template <class T>
Result<T> hull_white_zero_bond_option(SwaptionType type, double alpha, double expiry, double bond_maturity,
                                      const T& strike, const T& state_variance, const YieldTermStructure<T>& curve) {
    using std::log;
    using std::max;
    using std::sqrt;
    const T p_t = CORVANE_TRY(curve.discount_factor_from_time(expiry));
    const T p_s = CORVANE_TRY(curve.discount_factor_from_time(bond_maturity));
    const double b = hull_white_reversion_factor(alpha, bond_maturity - expiry);
    const bool put = type == SwaptionType::Payer;
    // No variance left: the formula's limit is the intrinsic value.
    if (!(expiry > 0.0) || !(value_of(state_variance) > 0.0) || b == 0.0) {
        return put ? max(strike * p_t - p_s, T(0.0)) : max(p_s - strike * p_t, T(0.0));
    }
    const T sigma_p = b * sqrt(state_variance);
    const T h = (0.5 * (sigma_p * sigma_p) + log(p_s / (strike * p_t))) / sigma_p;
    if (put) return (strike * p_t) * normal_cdf(sigma_p - h) - p_s * normal_cdf(-h);
    return p_s * normal_cdf(h) - (strike * p_t) * normal_cdf(h - sigma_p);
}

template <class T>
Result<T> hull_white_zero_bond_put(double alpha, double expiry, double bond_maturity, const T& strike,
                                   const T& state_variance, const YieldTermStructure<T>& curve) {
    return hull_white_zero_bond_option<T>(SwaptionType::Payer, alpha, expiry, bond_maturity, strike, state_variance,
                                          curve);
}

template <class T>
Result<std::pair<T, double>> hull_white_bond_factor(double alpha, double expiry, double payment,
                                                    const T& state_variance, const YieldTermStructure<T>& curve) {
    const BondFactorParts<T> parts =
        CORVANE_TRY(bond_factor_parts<T>(alpha, expiry, payment, state_variance, curve));
    return std::pair<T, double>{parts.factor, parts.reversion};
}

template <class T>
Result<T> hull_white_swaption_price(double alpha, const T& strike, double expiry,
                                    std::span<const std::pair<double, double>> coupons, const T& state_variance,
                                    const YieldTermStructure<T>& curve) {
    if (coupons.empty()) return T(0.0);
    // The payer swap: the notional received at expiry, the fixed coupons and the
    // notional paid back at the end.
    std::vector<SwapBond<T>> swap{{expiry, T(1.0)}};
    for (std::size_t i = 0; i < coupons.size(); ++i) {
        const auto& [t_i, tau_i] = coupons[i];
        swap.push_back({t_i, -(i + 1 == coupons.size() ? tau_i * strike + 1.0 : tau_i * strike)});
    }
    return option_on_bonds<T>(SwaptionType::Payer, alpha, expiry, swap, state_variance, curve);
}

template <class T>
Result<std::vector<SwapBond<T>>> deterministic_basis_payer_swap(std::span<const SwapBond<T>> fixed_interest,
                                                                std::span<const ProjectedCoupon> floating,
                                                                const YieldTermStructure<T>& projection,
                                                                const YieldTermStructure<T>& discount) {
    std::vector<SwapBond<T>> bonds;
    for (const SwapBond<T>& coupon : fixed_interest) bonds.push_back({coupon.time, -coupon.amount});
    for (const ProjectedCoupon& coupon : floating) {
        const T projected_start = CORVANE_TRY(projection.discount_factor_from_time(coupon.start));
        const T projected_end = CORVANE_TRY(projection.discount_factor_from_time(coupon.end));
        const T start = CORVANE_TRY(discount.discount_factor_from_time(coupon.start));
        const T end = CORVANE_TRY(discount.discount_factor_from_time(coupon.end));
        const T paid = CORVANE_TRY(discount.discount_factor_from_time(coupon.payment));
        const T value = (projected_start / projected_end - 1.0 + coupon.accrued_spread) * paid;
        bonds.push_back({coupon.start, T(1.0)});
        bonds.push_back({coupon.end, T(-1.0)});
        bonds.push_back({coupon.payment, (value - (start - end)) / paid});
    }
    std::stable_sort(bonds.begin(), bonds.end(),
                     [](const SwapBond<T>& x, const SwapBond<T>& y) { return x.time < y.time; });
    std::vector<SwapBond<T>> merged;
    for (const SwapBond<T>& bond : bonds) {
        if (!merged.empty() && merged.back().time == bond.time) {
            merged.back().amount = merged.back().amount + bond.amount;
        } else {
            merged.push_back(bond);
        }
    }
    return merged;
}

template <class T>
Result<T> hull_white_two_curve_swaption(double alpha, SwaptionType type, double expiry,
                                        std::span<const SwapBond<T>> fixed_interest,
                                        std::span<const ProjectedCoupon> floating, const T& state_variance,
                                        const YieldTermStructure<T>& projection,
                                        const YieldTermStructure<T>& discount) {
    const std::vector<SwapBond<T>> swap =
        CORVANE_TRY(deterministic_basis_payer_swap<T>(fixed_interest, floating, projection, discount));
    return option_on_bonds<T>(type, alpha, expiry, swap, state_variance, discount);
}

Result<double> hull_white_zero_bond_put(const HullWhite& model, double expiry, double bond_maturity, double strike,
                                        double sigma, const YieldTermStructure<double>& curve) {
    return hull_white_zero_bond_put<double>(model.alpha, expiry, bond_maturity, strike,
                                            hull_white_flat_state_variance(model.alpha, sigma, expiry), curve);
}

Result<std::pair<double, double>> hull_white_bond_factor(const HullWhite& model, double expiry, double payment,
                                                         double sigma, const YieldTermStructure<double>& curve) {
    return hull_white_bond_factor<double>(model.alpha, expiry, payment,
                                          hull_white_flat_state_variance(model.alpha, sigma, expiry), curve);
}

double sum_coupon_bond_values(std::span<const std::pair<double, double>> coupons, const HullWhite& model,
                              double expiry, double sigma, const YieldTermStructure<double>& curve,
                              double short_rate) {
    double sum = -0.0;
    for (const auto& [t_i, c_i] : coupons) {
        const Result<std::pair<double, double>> factor = hull_white_bond_factor(model, expiry, t_i, sigma, curve);
        // A coupon the curve cannot price counts as 0 in the root search.
        const double big_a = factor ? factor->first : 0.0;
        const double b = factor ? factor->second : hull_white_reversion_factor(model.alpha, t_i - expiry);
        sum += c_i * big_a * std::exp(-b * short_rate);
    }
    return sum;
}

Result<double> hull_white_swaption_price(const HullWhite& model, double strike, double expiry,
                                         std::span<const std::pair<double, double>> coupons, double sigma,
                                         const YieldTermStructure<double>& curve) {
    return hull_white_swaption_price<double>(model.alpha, strike, expiry, coupons,
                                             hull_white_flat_state_variance(model.alpha, sigma, expiry), curve);
}

template Result<double> hull_white_zero_bond_put<double>(double, double, double, const double&, const double&,
                                                         const YieldTermStructure<double>&);
template Result<DualFwd> hull_white_zero_bond_put<DualFwd>(double, double, double, const DualFwd&, const DualFwd&,
                                                           const YieldTermStructure<DualFwd>&);
template Result<double> hull_white_zero_bond_option<double>(SwaptionType, double, double, double, const double&,
                                                            const double&, const YieldTermStructure<double>&);
template Result<DualFwd> hull_white_zero_bond_option<DualFwd>(SwaptionType, double, double, double, const DualFwd&,
                                                              const DualFwd&, const YieldTermStructure<DualFwd>&);
template Result<std::pair<double, double>> hull_white_bond_factor<double>(double, double, double, const double&,
                                                                          const YieldTermStructure<double>&);
template Result<std::pair<DualFwd, double>> hull_white_bond_factor<DualFwd>(double, double, double, const DualFwd&,
                                                                            const YieldTermStructure<DualFwd>&);
template Result<double> hull_white_swaption_price<double>(double, const double&, double,
                                                          std::span<const std::pair<double, double>>, const double&,
                                                          const YieldTermStructure<double>&);
template Result<DualFwd> hull_white_swaption_price<DualFwd>(double, const DualFwd&, double,
                                                            std::span<const std::pair<double, double>>, const DualFwd&,
                                                            const YieldTermStructure<DualFwd>&);

template Result<std::vector<SwapBond<double>>> deterministic_basis_payer_swap<double>(
    std::span<const SwapBond<double>>, std::span<const ProjectedCoupon>, const YieldTermStructure<double>&,
    const YieldTermStructure<double>&);
template Result<std::vector<SwapBond<DualFwd>>> deterministic_basis_payer_swap<DualFwd>(
    std::span<const SwapBond<DualFwd>>, std::span<const ProjectedCoupon>, const YieldTermStructure<DualFwd>&,
    const YieldTermStructure<DualFwd>&);
template Result<double> hull_white_two_curve_swaption<double>(double, SwaptionType, double,
                                                              std::span<const SwapBond<double>>,
                                                              std::span<const ProjectedCoupon>, const double&,
                                                              const YieldTermStructure<double>&,
                                                              const YieldTermStructure<double>&);
template Result<DualFwd> hull_white_two_curve_swaption<DualFwd>(double, SwaptionType, double,
                                                                std::span<const SwapBond<DualFwd>>,
                                                                std::span<const ProjectedCoupon>, const DualFwd&,
                                                                const YieldTermStructure<DualFwd>&,
                                                                const YieldTermStructure<DualFwd>&);

}  // namespace corvane
