#include "models/hullwhite/hull_white_closed_forms.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>
#include <vector>

#include "foundation/errors/internal_fault.hpp"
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

// A curve's discount factors at a few model times, each read once: a swap's bonds
// and floating coupons share their dates.
template <class T>
struct FactorsAtTimes {
    std::vector<double> times;  // ascending, distinct
    std::vector<T> factors;

    // The position of a gathered time.
    std::size_t slot(double time) const {
        const auto found = std::lower_bound(times.begin(), times.end(), time);
        CORVANE_ASSERT(found != times.end() && *found == time, "a discount factor read at a time not gathered");
        return static_cast<std::size_t>(found - times.begin());
    }
    const T& at(double time) const { return factors[slot(time)]; }
};

template <class T>
Result<FactorsAtTimes<T>> factors_at_times(const YieldTermStructure<T>& curve, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    FactorsAtTimes<T> read{std::move(times), {}};
    read.factors.reserve(read.times.size());
    for (const double time : read.times) read.factors.push_back(CORVANE_TRY(curve.discount_factor_from_time(time)));
    return read;
}

template <class T>
std::vector<double> bond_times(const std::vector<SwapBond<T>>& swap) {
    std::vector<double> times;
    for (const SwapBond<T>& bond : swap) times.push_back(bond.time);
    return times;
}

// sum_k amount_k P(t_k): the swap's value today.
template <class T>
T swap_value_today(const std::vector<SwapBond<T>>& swap, const FactorsAtTimes<T>& discount) {
    T value(0.0);
    for (const SwapBond<T>& bond : swap) value = value + bond.amount * discount.at(bond.time);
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
            const FactorsAtTimes<T> factors = CORVANE_TRY(factors_at_times(curve, bond_times(swap)));
            const T value = swap_value_today(swap, factors);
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

// A payer swap worth sum_k amount_k D(T, t_k; r) at expiry T as the sum over the
// standardised state: the amount paid at T and, for each later bond, its amount
// times D(t_k) / D(T) and its spread B(T, t_k) sqrt(v), beside the plain swap the
// plans read.
template <class T>
struct StateSum {
    T at_expiry{0.0};
    std::vector<T> amounts;
    std::vector<T> spreads;
    PlainStateSwap plain;
};

template <class T>
StateSum<T> state_sum(double alpha, double expiry, const std::vector<SwapBond<T>>& swap,
                      const FactorsAtTimes<T>& discount, const T& state_variance) {
    using std::sqrt;
    const T& p_t = discount.at(expiry);
    const T deviation = value_of(state_variance) > 0.0 ? sqrt(state_variance) : T(0.0);
    StateSum<T> sum;
    sum.amounts.reserve(swap.size());
    sum.spreads.reserve(swap.size());
    sum.plain.bonds.reserve(swap.size());
    for (const SwapBond<T>& bond : swap) {
        CORVANE_ASSERT(!(bond.time < expiry), "a swap bond paid before the option's expiry");
        if (!(bond.time > expiry)) {
            sum.at_expiry = sum.at_expiry + bond.amount;
            continue;
        }
        const T& p_i = discount.at(bond.time);
        const double b = hull_white_reversion_factor(alpha, bond.time - expiry);
        sum.amounts.push_back(bond.amount * (p_i / p_t));
        sum.spreads.push_back(b * deviation);
        sum.plain.bonds.push_back(
            {value_of(bond.amount), std::log(value_of(p_i) / value_of(p_t)), b * value_of(deviation)});
    }
    sum.plain.at_expiry = value_of(sum.at_expiry);
    return sum;
}

// The option on that swap, its value integrated over the state and split where it
// changes sign: at the one change of a swap certified to change sign once (the
// quick plan), else at the changes of the full plan, which gives the option its
// bound where the swap keeps one sign. Each bond is one term of the integral, whatever
// its sign, so the basis amounts of a two-curve swap cost a normal probability each.
template <class T>
T option_on_state_sum(SwaptionType type, double expiry, const std::vector<SwapBond<T>>& swap,
                      const StateSum<T>& sum, const FactorsAtTimes<T>& discount) {
    std::vector<double> changes;
    bool positive_below = false;
    const std::optional<SwapOptionPlan> quick = reach_plan(sum.plain);
    const std::optional<LocatedChange> located = quick ? locate_single_change(sum.plain, *quick) : std::nullopt;
    if (located && single_change_certified(*located)) {
        changes.push_back(located->change);
        positive_below = quick->positive_below;
    } else {
        const SwapOptionPlan plan = plan_swap_option(sum.plain);
        const bool payer = type == SwaptionType::Payer;
        if (plan.route == SwapOptionRoute::Bound) {
            if (payer != plan.positive_below) return T(0.0);
            const T value = swap_value_today(swap, discount);
            return payer ? value : -value;
        }
        changes = locate_sign_changes(sum.plain, plan);
        positive_below = plan.positive_below;
    }
    return discount.at(expiry) *
           state_swap_option<T>(type, sum.at_expiry, sum.amounts, sum.spreads, changes, positive_below);
}

// The payer swap of deterministic_basis_payer_swap from discount factors read once.
// Each bond is added to the sum at its time as it comes (the discount factors'
// times hold every bond's), so that the sums run in the order the bonds are given,
// and the times with a bond are listed in ascending order.
template <class T>
std::vector<SwapBond<T>> basis_payer_swap(std::span<const SwapBond<T>> fixed_interest,
                                          std::span<const ProjectedCoupon> floating,
                                          const FactorsAtTimes<T>& projection, const FactorsAtTimes<T>& discount) {
    std::vector<std::optional<T>> at_time(discount.times.size());
    const auto add = [&](std::size_t slot, const T& amount) {
        std::optional<T>& sum = at_time[slot];
        sum = sum ? *sum + amount : amount;
    };
    for (const SwapBond<T>& coupon : fixed_interest) add(discount.slot(coupon.time), -coupon.amount);
    for (const ProjectedCoupon& coupon : floating) {
        const std::size_t start = discount.slot(coupon.start);
        const std::size_t end = discount.slot(coupon.end);
        const std::size_t payment = discount.slot(coupon.payment);
        const T& paid = discount.factors[payment];
        const T value = (projection.at(coupon.start) / projection.at(coupon.end) - 1.0 + coupon.accrued_spread) * paid;
        add(start, T(1.0));
        add(end, T(-1.0));
        add(payment, (value - (discount.factors[start] - discount.factors[end])) / paid);
    }
    std::vector<SwapBond<T>> merged;
    merged.reserve(at_time.size());
    for (std::size_t k = 0; k < at_time.size(); ++k) {
        if (at_time[k]) merged.push_back({discount.times[k], *at_time[k]});
    }
    return merged;
}

// The times a two-curve swap reads its discount curve at (`expiry` among them) and its projection curve at.
template <class T>
std::pair<std::vector<double>, std::vector<double>> basis_swap_times(std::span<const SwapBond<T>> fixed_interest,
                                                                     std::span<const ProjectedCoupon> floating,
                                                                     std::optional<double> expiry) {
    std::vector<double> discounted;
    std::vector<double> projected;
    discounted.reserve(1 + fixed_interest.size() + 3 * floating.size());
    projected.reserve(2 * floating.size());
    if (expiry) discounted.push_back(*expiry);
    for (const SwapBond<T>& coupon : fixed_interest) discounted.push_back(coupon.time);
    for (const ProjectedCoupon& coupon : floating) {
        discounted.insert(discounted.end(), {coupon.start, coupon.end, coupon.payment});
        projected.insert(projected.end(), {coupon.start, coupon.end});
    }
    return {std::move(discounted), std::move(projected)};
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
    auto [discounted, projected] = basis_swap_times(fixed_interest, floating, std::nullopt);
    const FactorsAtTimes<T> projection_factors = CORVANE_TRY(factors_at_times(projection, std::move(projected)));
    const FactorsAtTimes<T> discount_factors = CORVANE_TRY(factors_at_times(discount, std::move(discounted)));
    return basis_payer_swap(fixed_interest, floating, projection_factors, discount_factors);
}

template <class T>
Result<T> hull_white_two_curve_swaption(double alpha, SwaptionType type, double expiry,
                                        std::span<const SwapBond<T>> fixed_interest,
                                        std::span<const ProjectedCoupon> floating, const T& state_variance,
                                        const YieldTermStructure<T>& projection,
                                        const YieldTermStructure<T>& discount) {
    auto [discounted, projected] = basis_swap_times(fixed_interest, floating, std::optional<double>(expiry));
    const FactorsAtTimes<T> projection_factors = CORVANE_TRY(factors_at_times(projection, std::move(projected)));
    const FactorsAtTimes<T> discount_factors = CORVANE_TRY(factors_at_times(discount, std::move(discounted)));
    const std::vector<SwapBond<T>> swap = basis_payer_swap(fixed_interest, floating, projection_factors,
                                                           discount_factors);
    const StateSum<T> sum = state_sum(alpha, expiry, swap, discount_factors, state_variance);
    return option_on_state_sum(type, expiry, swap, sum, discount_factors);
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
