/*
 * Prices options on zero bonds and on swaps under a Hull-White model, given the variance of its
 * state at expiry and the discount curves. The swap options share one path: the dates are
 * gathered, each curve is read once per distinct date, the swap becomes a list of dated amounts,
 * and that list is valued on the model's standardised state. With two curves, the floating coupons
 * are first turned into amounts on the discount curve, with the basis to the projection curve held
 * fixed. The overloads that take a model turn a flat sigma into a state variance and forward to
 * the templates, which run on plain or active numbers.
 */
#include "models/hullwhite/hull_white_closed_forms.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>
#include <vector>

#include "foundation/errors/internal_fault.hpp"
#include "foundation/text/float_text.hpp"
#include "math/normal_distribution.hpp"
#include "models/hullwhite/state_swap_option.hpp"
#include "models/instantaneous_forward.hpp"

namespace corvane {

namespace {

// A curve's discount factors at a few model times, each read once: a swap's bonds
// and floating coupons share their dates.
template <class T>
struct FactorsAtTimes {
    // The binary search in slot relies on this order, and factors[k] belongs to times[k], so the
    // two vectors must not be changed apart.
    std::vector<double> times;  // ascending, distinct
    std::vector<T> factors;

    // The position of a gathered time.
    std::size_t slot(double time) const {
        const auto found = std::lower_bound(times.begin(), times.end(), time);
        // The match is exact, with no tolerance. It holds because callers look up the very doubles
        // they gathered; a time computed again by another formula could differ in its last bit and
        // stop here.
        CORVANE_ASSERT(found != times.end() && *found == time, "a discount factor read at a time not gathered");
        return static_cast<std::size_t>(found - times.begin());
    }
    const T& at(double time) const { return factors[slot(time)]; }
};

template <class T>
Result<FactorsAtTimes<T>> factors_at_times(const YieldTermStructure<T>& curve, std::vector<double> times) {
    // Sorting has to come first, as unique drops only neighbouring repeats. Times {2, 1, 2} become
    // {1, 2}, which costs two curve reads instead of three.
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    FactorsAtTimes<T> read{std::move(times), {}};
    read.factors.reserve(read.times.size());
    // Reading in the order of the times keeps the vectors aligned. The first time the curve cannot
    // price ends the whole read with that error.
    for (const double time : read.times) read.factors.push_back(CORVANE_TRY(curve.discount_factor_from_time(time)));
    return read;
}

// A bond's factor A and reversion B.
template <class T>
Result<std::pair<T, double>> bond_factor_parts(double alpha, double expiry, double payment, const T& state_variance,
                                               const YieldTermStructure<T>& curve) {
    using std::exp;
    using std::log;
    // The bond seen from expiry is A exp(-B r), with r the short rate then. Everything in A comes
    // from today's curve apart from the variance term.
    const T p_t = CORVANE_TRY(curve.discount_factor_from_time(expiry));
    const T p_i = CORVANE_TRY(curve.discount_factor_from_time(payment));
    const double b = hull_white_reversion_factor(alpha, payment - expiry);
    const T f_t = CORVANE_TRY(instantaneous_forward_rate(curve, expiry));
    // The convexity term -B^2 V / 2 offsets the spread of the state. With V = 0 and r equal to the
    // forward f_t, the two B f_t terms cancel and the bond is worth p_i / p_t, its forward price.
    const T big_a = exp(((-0.5 * b) * b) * state_variance + b * f_t + log(p_i / p_t));
    return std::pair<T, double>{big_a, b};
}

// The swaption of `type` on a payer swap worth sum_k amount_k D(T, t_k; r) at
// expiry T, the model on D, whose factors at T and at every bond's time are read:
// the swap on the model's standardised state, valued by the one route.
template <class T>
Result<T> option_on_swap(SwaptionType type, double alpha, double expiry, std::span<const SwapBond<T>> swap,
                         const T& state_variance, const FactorsAtTimes<T>& discount) {
    using std::sqrt;
    const T& p_t = discount.at(expiry);
    // The square root's derivative is unbounded at zero, so an active variance of zero would spoil
    // the sensitivities. A variance that is not positive therefore gives a constant zero
    // deviation.
    const T deviation = value_of(state_variance) > 0.0 ? sqrt(state_variance) : T(0.0);
    StateSwap<T> state;
    state.amounts.reserve(swap.size());
    state.spreads.reserve(swap.size());
    for (const SwapBond<T>& bond : swap) {
        CORVANE_ASSERT(!(bond.time < expiry), "a swap bond paid before the option's expiry");
        // Past the assertion, a time that is not later than expiry is expiry itself. Such a bond
        // is worth exactly its amount whatever the state, so it goes into the fixed part and gets
        // no spread.
        if (!(bond.time > expiry)) {
            state.at_expiry = state.at_expiry + bond.amount;
            continue;
        }
        // The amount is restated as its forward value at expiry. An amount of -1.04 with factors
        // 0.90 at its date and 0.96 at expiry gives -1.04 * 0.9375 = -0.975.
        state.amounts.push_back(bond.amount * (discount.at(bond.time) / p_t));
        // This is the standard deviation of the bond's log price at expiry. All bonds move with
        // the one state, so they differ only in this loading, which grows with the time left after
        // expiry.
        state.spreads.push_back(hull_white_reversion_factor(alpha, bond.time - expiry) * deviation);
    }
    Result<T> option = swap_option_on_state<T>(type, p_t, state);
    if (!option) {
        // The cause is kept and the inputs are added to it. The variance goes through value_of
        // because it may be an active number, which the text function is not given.
        return CoreError::with_context(option.error(), "Hull-White swaption expiring at " + decimal_float(expiry) +
                                                           " under alpha " + decimal_float(alpha) +
                                                           " and state variance " +
                                                           decimal_float(value_of(state_variance)));
    }
    return option;
}

// The payer swap of deterministic_basis_payer_swap from discount factors read once.
// Each bond is added to the sum at its time as it comes (the discount factors'
// times hold every bond's), so that the sums run in the order the bonds are given,
// and the times with a bond are listed in ascending order.
template <class T>
std::vector<SwapBond<T>> basis_payer_swap(std::span<const SwapBond<T>> fixed_interest,
                                          std::span<const ProjectedCoupon> floating,
                                          const FactorsAtTimes<T>& projection, const FactorsAtTimes<T>& discount) {
    // An empty optional marks a time at which no bond falls, which is not the same as a time whose
    // amounts cancel to zero. The first is left out of the result, the second stays in as a zero
    // amount.
    std::vector<std::optional<T>> at_time(discount.times.size());
    const auto add = [&](std::size_t slot, const T& amount) {
        std::optional<T>& sum = at_time[slot];
        // The first amount is stored as it is rather than added to a zero, so a time with a single
        // bond keeps that amount without an extra operation.
        sum = sum ? *sum + amount : amount;
    };
    // The payer of the swap pays the fixed interest, so these amounts enter with a minus sign.
    for (const SwapBond<T>& coupon : fixed_interest) add(discount.slot(coupon.time), -coupon.amount);
    for (const ProjectedCoupon& coupon : floating) {
        const std::size_t start = discount.slot(coupon.start);
        const std::size_t end = discount.slot(coupon.end);
        const std::size_t payment = discount.slot(coupon.payment);
        const T& paid = discount.factors[payment];
        // Today's value of the coupon: the growth over its period on the projection curve plus the
        // spread, discounted from the payment date on the discount curve.
        const T value = (projection.at(coupon.start) / projection.at(coupon.end) - 1.0 + coupon.accrued_spread) * paid;
        add(start, T(1.0));
        add(end, T(-1.0));
        // The +1 at the start and -1 at the end are worth D(start) - D(end); what the coupon is
        // worth beyond that becomes a fixed amount at payment. With a projection ratio of 1.05, no
        // spread, D(start) = 0.82 and D(end) = D(payment) = 0.80, the coupon is worth 0.04, the
        // pair 0.02, and the amount is 0.02 / 0.80 = 0.025. On a single curve, with payment at the
        // end and no spread, it is zero.
        add(payment, (value - (discount.factors[start] - discount.factors[end])) / paid);
    }
    std::vector<SwapBond<T>> merged;
    merged.reserve(at_time.size());
    // The discount times are ascending, so the merged bonds are too. An expiry gathered for the
    // option adds a bond only if a coupon date falls on it.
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
    // A swap that is only built needs no factor at expiry. An option does, because option_on_swap
    // looks it up and the lookup asserts that it was gathered.
    if (expiry) discounted.push_back(*expiry);
    for (const SwapBond<T>& coupon : fixed_interest) discounted.push_back(coupon.time);
    for (const ProjectedCoupon& coupon : floating) {
        // Repeats are left in, since factors_at_times removes them. The payment date goes to the
        // discount curve alone: projection only needs the ratio between start and end.
        discounted.insert(discounted.end(), {coupon.start, coupon.end, coupon.payment});
        projected.insert(projected.end(), {coupon.start, coupon.end});
    }
    return {std::move(discounted), std::move(projected)};
}

}  // namespace

// The variance of the state under a constant sigma is sigma^2 times the integral of exp(-2 alpha
// u) over the time to expiry, and that integral is the reversion factor taken at twice alpha.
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
    // A payer gains when rates rise, which is when the bond falls, so the payer side is a put on
    // the bond and the receiver side a call.
    const bool put = type == SwaptionType::Payer;
    // No variance left: the formula's limit is the intrinsic value.
    if (!(expiry > 0.0) || !(value_of(state_variance) > 0.0) || b == 0.0) {
        // With strike 0.95, a factor of 0.98 at expiry and 0.92 at maturity, the put is worth
        // 0.931 - 0.92 = 0.011 and the call nothing.
        return put ? max(strike * p_t - p_s, T(0.0)) : max(p_s - strike * p_t, T(0.0));
    }
    const T sigma_p = b * sqrt(state_variance);
    // The logarithm compares the bond's forward price with the strike, so the strike has to be
    // positive. When the two are equal, h is half of sigma_p.
    const T h = (0.5 * (sigma_p * sigma_p) + log(p_s / (strike * p_t))) / sigma_p;
    // Both sides use the same h with the signs turned, so put minus call is strike * p_t - p_s, as
    // parity requires.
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
    return bond_factor_parts<T>(alpha, expiry, payment, state_variance, curve);
}

template <class T>
Result<T> hull_white_swaption_price(double alpha, const T& strike, double expiry,
                                    std::span<const std::pair<double, double>> coupons, const T& state_variance,
                                    const YieldTermStructure<T>& curve) {
    // Without coupons there is no swap, and the price is zero before the curve is read at all.
    if (coupons.empty()) return T(0.0);
    // The payer swap: the notional received at expiry, the fixed coupons and the
    // notional paid back at the end.
    std::vector<SwapBond<T>> swap{{expiry, T(1.0)}};
    for (std::size_t i = 0; i < coupons.size(); ++i) {
        const auto& [t_i, tau_i] = coupons[i];
        // The notional is repaid with the coupon that comes last in the list, so the coupons must
        // be given in payment order. At strike 0.03 with two accruals of 0.5 the amounts are
        // -0.015 and -1.015.
        swap.push_back({t_i, -(i + 1 == coupons.size() ? tau_i * strike + 1.0 : tau_i * strike)});
    }
    return hull_white_swap_option<T>(alpha, SwaptionType::Payer, expiry, swap, state_variance, curve);
}

template <class T>
Result<T> hull_white_swap_option(double alpha, SwaptionType type, double expiry,
                                 std::span<const SwapBond<T>> payer_swap, const T& state_variance,
                                 const YieldTermStructure<T>& discount) {
    // Expiry is put in by hand because the bonds need not include one on that date, and each
    // forward value is divided by its factor.
    std::vector<double> times{expiry};
    times.reserve(1 + payer_swap.size());
    for (const SwapBond<T>& bond : payer_swap) times.push_back(bond.time);
    const FactorsAtTimes<T> factors = CORVANE_TRY(factors_at_times(discount, std::move(times)));
    return option_on_swap<T>(type, alpha, expiry, payer_swap, state_variance, factors);
}

template <class T>
Result<std::vector<SwapBond<T>>> deterministic_basis_payer_swap(std::span<const SwapBond<T>> fixed_interest,
                                                                std::span<const ProjectedCoupon> floating,
                                                                const YieldTermStructure<T>& projection,
                                                                const YieldTermStructure<T>& discount) {
    // No expiry is passed, as the result holds only dates and amounts. The caller chooses the
    // expiry when it prices an option on them.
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
    // Here the expiry is gathered along with the coupon dates, so one read of the discount curve
    // serves both the building of the swap and its valuation.
    auto [discounted, projected] = basis_swap_times(fixed_interest, floating, std::optional<double>(expiry));
    const FactorsAtTimes<T> projection_factors = CORVANE_TRY(factors_at_times(projection, std::move(projected)));
    const FactorsAtTimes<T> discount_factors = CORVANE_TRY(factors_at_times(discount, std::move(discounted)));
    const std::vector<SwapBond<T>> swap = basis_payer_swap(fixed_interest, floating, projection_factors,
                                                           discount_factors);
    // The same discount factors that set the basis amounts also value the option. The model thus
    // lives on the discount curve, and the projection curve enters through the amounts alone.
    return option_on_swap<T>(type, alpha, expiry, swap, state_variance, discount_factors);
}

Result<double> hull_white_zero_bond_put(const HullWhite& model, double expiry, double bond_maturity, double strike,
                                        double sigma, const YieldTermStructure<double>& curve) {
    // Only alpha is taken from the model. The sigma argument is applied as one flat volatility
    // from today to expiry, whatever schedule the model holds.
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
    // Negative zero is the exact neutral start of a floating-point sum: adding any term to it
    // gives that term back, including its sign when it is zero.
    double sum = -0.0;
    for (const auto& [t_i, c_i] : coupons) {
        const Result<std::pair<double, double>> factor = hull_white_bond_factor(model, expiry, t_i, sigma, curve);
        // A coupon the curve cannot price counts as 0 in the root search.
        const double big_a = factor ? factor->first : 0.0;
        // The reversion factor needs no curve, so it is known even when the bond's factor failed;
        // the term still drops out through its zero A.
        const double b = factor ? factor->second : hull_white_reversion_factor(model.alpha, t_i - expiry);
        // For positive amounts and reversion factors each term falls as the short rate rises. The
        // sum is then strictly decreasing, so a search on the rate has at most one root.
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

// The template bodies are in this source file, so other files can link only to the instantiations
// listed from here on. A further number type needs its own line for each function it uses.
template Result<double> hull_white_zero_bond_put<double>(double, double, double, const double&, const double&,
                                                         const YieldTermStructure<double>&);
template Result<DualFwd> hull_white_zero_bond_put<DualFwd>(double, double, double, const DualFwd&, const DualFwd&,
                                                           const YieldTermStructure<DualFwd>&);
template Result<double> hull_white_zero_bond_option<double>(SwaptionType, double, double, double, const double&,
                                                            const double&, const YieldTermStructure<double>&);
template Result<DualFwd> hull_white_zero_bond_option<DualFwd>(SwaptionType, double, double, double, const DualFwd&,
                                                              const DualFwd&, const YieldTermStructure<DualFwd>&);
// B is a plain double for both number types because it depends only on alpha and times.
// Sensitivities to the curve and the variance are carried by A.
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

template Result<double> hull_white_swap_option<double>(double, SwaptionType, double,
                                                       std::span<const SwapBond<double>>, const double&,
                                                       const YieldTermStructure<double>&);
template Result<DualFwd> hull_white_swap_option<DualFwd>(double, SwaptionType, double,
                                                         std::span<const SwapBond<DualFwd>>, const DualFwd&,
                                                         const YieldTermStructure<DualFwd>&);
template Result<std::vector<SwapBond<double>>> deterministic_basis_payer_swap<double>(
    std::span<const SwapBond<double>>, std::span<const ProjectedCoupon>, const YieldTermStructure<double>&,
    const YieldTermStructure<double>&);
template Result<std::vector<SwapBond<DualFwd>>> deterministic_basis_payer_swap<DualFwd>(
    std::span<const SwapBond<DualFwd>>, std::span<const ProjectedCoupon>, const YieldTermStructure<DualFwd>&,
    const YieldTermStructure<DualFwd>&);
// One number type runs through the amounts, the variance and both curves, so a plain curve cannot
// be mixed with an active one. Alpha, the expiry and the coupon times stay plain, and no
// derivative is taken in them.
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
