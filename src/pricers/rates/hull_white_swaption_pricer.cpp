#include "pricers/rates/hull_white_swaption_pricer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>

#include "indices/rate_index.hpp"
#include "indices/shown_index.hpp"
#include "math/normal_distribution.hpp"
#include "models/hullwhite/hull_white.hpp"
#include "models/hullwhite/hull_white_closed_forms.hpp"
#include "models/hullwhite/state_swap_option.hpp"
#include "pricers/pillar_adjoints.hpp"
#include "pricers/rates/calibrated_hull_white.hpp"
#include "rates/yieldtermstructure/yield_term_structure.hpp"
#include "volatility/calibration_basket_selection.hpp"

namespace corvane {

namespace {

constexpr double forward_step = 1.0 / 365.0;

CoreError market_data_missing() { return CoreError::value_not_set("Swaption market data"); }
CoreError no_coupons() { return CoreError::invalid_value("Swaption underlying fixed leg has no coupons"); }

Result<void> check_parameters(const HullWhiteSwaptionPricer& pricer) {
    CORVANE_TRY(check_closed_form_alpha(pricer.alpha));
    if (const GaussianRateModelParameters* fixed = pricer.parameter_source.fixed_parameters()) {
        CORVANE_TRY(check_gaussian_sigma(fixed->sigma));
    }
    return {};
}

// sum c A exp(-B r) on the plain values of A.
double coupon_bond(std::span<const JamshidianCouponTerm> terms, double r) {
    double sum = 0.0;
    for (const JamshidianCouponTerm& term : terms) sum += term.coupon_factor * term.a.v() * std::exp(-term.b * r);
    return sum;
}

// Where the bisection's answer to "coupon_bond(r) > 1" is certain without
// evaluating it. Where every c A is positive, g falls strictly in r; its computed
// value is within `rounding` (relative) of the exact one at any r within 1 of the
// root (each term within a few units and |B r| in the last place, the sum n
// more), so where the computed g at r_below exceeds 1 by four times that, every r
// in [root - 1, r_below) evaluates above 1, and where it lies as far below 1 at
// r_above, every r in (r_above, root + 1] to at most 1. Elsewhere g is evaluated.
struct CertainAnswers {
    double low_from = 0.0;
    double below = 0.0;   // empty [low_from, below) where nothing is certain
    double above = 0.0;   // empty (above, high_to] where nothing is certain
    double high_to = 0.0;

    bool above_one(std::span<const JamshidianCouponTerm> terms, double r) const {
        if (r >= low_from && r < below) return true;
        if (r > above && r <= high_to) return false;
        return coupon_bond(terms, r) > 1.0;
    }
};

// g's root by Newton steps from within the bracket (g falling and convex), with
// g's slope there; none where the steps do not settle inside the bracket.
std::optional<std::pair<double, double>> newton_critical_rate(std::span<const JamshidianCouponTerm> terms,
                                                              double lo, double hi) {
    double r = lo < 0.0 && hi > 0.0 ? 0.0 : 0.5 * (lo + hi);
    for (int i = 0; i < 100; ++i) {
        double value = -1.0;
        double slope = 0.0;
        for (const JamshidianCouponTerm& term : terms) {
            const double bond = term.coupon_factor * term.a.v() * std::exp(-term.b * r);
            value += bond;
            slope -= term.b * bond;
        }
        const double step = value / slope;
        if (!(r - step > lo && r - step < hi)) return std::nullopt;
        r -= step;
        if (std::abs(step) <= 1e-15 * (1.0 + std::abs(r))) return std::pair<double, double>{r, slope};
    }
    return std::nullopt;
}

CertainAnswers certain_answers(std::span<const JamshidianCouponTerm> terms, double lo, double hi) {
    double largest_b = 0.0;
    for (const JamshidianCouponTerm& term : terms) {
        if (!(term.coupon_factor * term.a.v() > 0.0) || !(term.b > 0.0) || !std::isfinite(term.b)) return {};
        largest_b = std::max(largest_b, term.b);
    }
    const std::optional<std::pair<double, double>> root = newton_critical_rate(terms, lo, hi);
    if (!root) return {};
    const auto [r, slope] = *root;
    const double units = static_cast<double>(terms.size()) + 8.0 + largest_b * (std::abs(r) + 1.0);
    const double rounding = units * std::numeric_limits<double>::epsilon();
    const double margin = 16.0 * rounding / std::abs(slope) + 4.0 * std::numeric_limits<double>::epsilon() * std::abs(r);
    const CertainAnswers certain{r - 1.0, r - margin, r + margin, r + 1.0};
    if (!(coupon_bond(terms, certain.below) > 1.0 + 4.0 * rounding) ||
        !(coupon_bond(terms, certain.above) < 1.0 - 4.0 * rounding)) {
        return {};
    }
    return certain;
}

Result<MarketIndex> swaption_discount_index(const HullWhiteSwaptionPricer& pricer,
                                            const EuropeanSwaption<DualFwd>& swaption) {
    if (!pricer.discount_policy) return swaption.market_index;
    return pricer.discount_policy->discount_index(EuropeanSwaptionDescriptor<DualFwd>(swaption));
}

// The fixed coupon's interest at the strike under the fixed leg's own compounding.
double fixed_interest(const EuropeanSwaption<DualFwd>& swaption, const FixedRateCoupon<DualFwd>& coupon) {
    const double accrual = year_fraction(coupon.rate.day_counter, coupon.accrual_start, coupon.accrual_end);
    return compound_interest(swaption.strike, coupon.rate.frequency, coupon.rate.compounding, accrual, 1.0);
}

// The swap at expiry on the index's curve: the decomposition's terms beside the
// bonds' discount factors and the swap on the model's state.
struct OneCurveSwap {
    std::vector<JamshidianCouponTerm> terms;
    DualFwd expiry_factor;                // P(T) on the model's axis
    std::vector<DualFwd> payment_factors;  // P(T_i) on the model's axis
    double forward = 0.0;                 // the instantaneous forward the factors A hold
    PlainStateSwap plain;
};

// The option on the swap worth P(T) - sum c P(t_i) when it keeps one sign over the
// state (`payer_exercised` when it is positive): the swap's value or nothing.
DualFwd one_curve_bound(SwaptionType type, bool payer_exercised, std::span<const JamshidianCouponTerm> terms,
                        const DualFwd& expiry_discount) {
    DualFwd payer_swap = expiry_discount;
    for (const JamshidianCouponTerm& term : terms) payer_swap = payer_swap - term.coupon_factor * term.payment_discount;
    if (type == SwaptionType::Payer) return payer_exercised ? payer_swap : DualFwd(0.0);
    return payer_exercised ? DualFwd(0.0) : -payer_swap;
}

// One curve: the fixed leg's coupon bond with the notional repaid at its end
// against the unit notional at expiry, on the index's curve.
Result<OneCurveSwap> one_curve_swap(const HullWhiteSwaptionPricer& pricer, const EuropeanSwaption<DualFwd>& swaption,
                                    const CurveOnModelAxis<DualFwd>& curve, Date reference, double expiry,
                                    const DualFwd& variance, std::span<const FixedRateCoupon<DualFwd>* const> coupons) {
    const double alpha = pricer.alpha;
    const double deviation = variance.v() > 0.0 ? std::sqrt(variance.v()) : 0.0;
    OneCurveSwap swap;
    swap.terms.reserve(coupons.size());
    swap.plain.at_expiry = 1.0;
    for (std::size_t i = 0; i < coupons.size(); ++i) {
        const FixedRateCoupon<DualFwd>& coupon = *coupons[i];
        const double interest = fixed_interest(swaption, coupon);
        const double factor = i + 1 == coupons.size() ? 1.0 + interest : interest;
        const double payment_time = hull_white_time(reference, coupon.payment_date);
        const double b = hull_white_reversion_factor(alpha, payment_time - expiry);
        const DualFwd p_expiry = CORVANE_TRY(curve.discount_factor_from_time(expiry));
        const DualFwd p_payment = CORVANE_TRY(curve.discount_factor_from_time(payment_time));
        const DualFwd p_step = CORVANE_TRY(curve.discount_factor_from_time(expiry + forward_step));
        const DualFwd instantaneous_forward = -log(p_step / p_expiry) / forward_step;
        const DualFwd log_a = log(p_payment / p_expiry) + b * instantaneous_forward - (0.5 * b * b) * variance;
        const DualFwd payment_discount = CORVANE_TRY(curve.discount_factor(coupon.payment_date));
        swap.terms.push_back(JamshidianCouponTerm{factor, b, exp(log_a), payment_discount, coupon.payment_date});
        swap.expiry_factor = p_expiry;
        swap.payment_factors.push_back(p_payment);
        swap.forward = instantaneous_forward.v();
        swap.plain.bonds.push_back({-factor, std::log(p_payment.v() / p_expiry.v()), b * deviation});
    }
    return swap;
}

// Jamshidian's decomposition at the critical short rate, or nothing where the rate
// is not the plan's one sign change or the sum would cancel.
Result<std::optional<DualFwd>> one_curve_decomposition(const EuropeanSwaption<DualFwd>& swaption,
                                                       const OneCurveSwap& swap, const SwapOptionPlan& plan,
                                                       const CurveOnModelAxis<DualFwd>& curve,
                                                       const DualFwd& deviation) {
    const Result<double> r0 = bracket_critical_short_rate(swap.terms);
    if (!r0.ok() || !decomposition_root_in_plan(plan, (*r0 - swap.forward) / deviation.v())) return std::nullopt;
    const Result<DualFwd> critical_rate = solve_critical_short_rate(swap.terms, *r0);
    if (!critical_rate.ok()) return std::nullopt;
    const DualFwd expiry_discount = CORVANE_TRY(curve.discount_factor(swaption.expiry_date));
    DualFwd sum(0.0);
    std::vector<double> bond_strikes;
    for (const JamshidianCouponTerm& term : swap.terms) {
        const DualFwd bond_strike = term.a * exp(-term.b * *critical_rate);
        const DualFwd sigma_p = term.b * deviation;
        const DualFwd option =
            jamshidian_kernel(swaption.swaption_type, sigma_p, bond_strike, expiry_discount, term.payment_discount);
        sum = sum + term.coupon_factor * option;
        bond_strikes.push_back(bond_strike.v());
    }
    if (!decomposition_is_sound(swap.plain, bond_strikes)) return std::nullopt;
    return std::optional<DualFwd>(sum);
}

// The option as the integral of the swap's value over the state.
DualFwd one_curve_integral(SwaptionType type, const OneCurveSwap& swap, const SwapOptionPlan& plan,
                           const DualFwd& deviation, const DualFwd& expiry_discount) {
    const std::vector<double> changes = locate_sign_changes(swap.plain, plan);
    std::vector<DualFwd> amounts;
    std::vector<DualFwd> spreads;
    for (std::size_t i = 0; i < swap.terms.size(); ++i) {
        amounts.push_back(-swap.terms[i].coupon_factor * (swap.payment_factors[i] / swap.expiry_factor));
        spreads.push_back(swap.terms[i].b * deviation);
    }
    return expiry_discount *
           state_swap_option<DualFwd>(type, DualFwd(1.0), amounts, spreads, changes, plan.positive_below);
}

Result<DualFwd> one_curve_swaption(const HullWhiteSwaptionPricer& pricer, const EuropeanSwaption<DualFwd>& swaption,
                                   const CurveOnModelAxis<DualFwd>& curve, Date reference, double expiry,
                                   const DualFwd& variance, std::span<const FixedRateCoupon<DualFwd>* const> coupons) {
    const DualFwd deviation = variance.v() > 0.0 ? sqrt(variance) : DualFwd(0.0);
    const OneCurveSwap swap =
        CORVANE_TRY(one_curve_swap(pricer, swaption, curve, reference, expiry, variance, coupons));
    // An ordinary swap changes sign once: its decomposition answers before any bound is made.
    if (const std::optional<SwapOptionPlan> single = single_change_plan(swap.plain)) {
        const std::optional<DualFwd> value =
            CORVANE_TRY(one_curve_decomposition(swaption, swap, *single, curve, deviation));
        if (value) return *value;
    }
    const SwapOptionPlan plan = plan_swap_option(swap.plain);
    if (plan.route == SwapOptionRoute::Bound) {
        const DualFwd expiry_discount = CORVANE_TRY(curve.discount_factor(swaption.expiry_date));
        return one_curve_bound(swaption.swaption_type, plan.positive_below, swap.terms, expiry_discount);
    }
    if (plan.route == SwapOptionRoute::Decomposition) {
        const std::optional<DualFwd> value =
            CORVANE_TRY(one_curve_decomposition(swaption, swap, plan, curve, deviation));
        if (value) return *value;
    }
    const DualFwd expiry_discount = CORVANE_TRY(curve.discount_factor(swaption.expiry_date));
    return one_curve_integral(swaption.swaption_type, swap, plan, deviation, expiry_discount);
}

// The floating coupons of a two-curve swaption's underlying on model times.
Result<std::vector<ProjectedCoupon>> projected_coupons(const EuropeanSwaption<DualFwd>& swaption, Date reference) {
    std::vector<ProjectedCoupon> floating;
    if (swaption.underlying.legs.size() > 1) {
        for (const Cashflow<DualFwd>& flow : swaption.underlying.legs[1].cashflows) {
            const auto* coupon = std::get_if<FloatingRateCoupon<DualFwd>>(&flow);
            if (coupon == nullptr) continue;
            if (coupon->accrual_start() < swaption.expiry_date) {
                return CoreError::invalid_value("Swaption floating-leg start " + coupon->accrual_start().to_string() +
                                                " is before expiry " + swaption.expiry_date.to_string());
            }
            const double accrual = year_fraction(coupon->day_counter(), coupon->accrual_start(), coupon->accrual_end());
            floating.push_back({hull_white_time(reference, coupon->accrual_start()),
                                hull_white_time(reference, coupon->accrual_end()),
                                hull_white_time(reference, coupon->payment_date()), coupon->spread().v() * accrual});
        }
    }
    if (floating.empty()) return CoreError::invalid_value("Swaption underlying floating leg has no coupons");
    return floating;
}

// Two curves: the model on the discount curve, the floating coupons projected on
// the index's curve with the basis between the two held deterministic. Off the
// tape the closed form runs on plain numbers: its active steps compute exactly the
// plain ones, so the value keeps its bits at a fraction of the cost.
Result<DualFwd> two_curve_swaption(const HullWhiteSwaptionPricer& pricer, const EuropeanSwaption<DualFwd>& swaption,
                                   const CurveOnModelAxis<DualFwd>& projection,
                                   const CurveOnModelAxis<DualFwd>& discount, Date reference, double expiry,
                                   const DualFwd& variance, std::span<const FixedRateCoupon<DualFwd>* const> coupons) {
    const std::vector<ProjectedCoupon> floating = CORVANE_TRY(projected_coupons(swaption, reference));
    const auto swaption_on = [&]<class T>(const T& state_variance, const YieldTermStructure<T>& projected,
                                          const YieldTermStructure<T>& discounted) -> Result<T> {
        std::vector<SwapBond<T>> fixed;
        fixed.reserve(coupons.size());
        for (const FixedRateCoupon<DualFwd>* coupon : coupons) {
            fixed.push_back({hull_white_time(reference, coupon->payment_date), T(fixed_interest(swaption, *coupon))});
        }
        return hull_white_two_curve_swaption<T>(pricer.alpha, swaption.swaption_type, expiry, fixed, floating,
                                                state_variance, projected, discounted);
    };
    if (is_recording()) return swaption_on(variance, projection, discount);
    const double plain = CORVANE_TRY(swaption_on(variance.v(), PlainCurveView(projection), PlainCurveView(discount)));
    return DualFwd(plain);
}

Result<double> record_swaption(const HullWhiteSwaptionPricer& pricer, const SwaptionPosition& position,
                               ValuationState& state, CalibratedHullWhite& model) {
    const EuropeanSwaption<DualFwd>& swaption = position.instrument;
    const ActiveCalibratedHullWhite active = CORVANE_TRY(chain_hull_white_vol_sensitivities(model, *state.response));
    const MarketIndex discounting = CORVANE_TRY(swaption_discount_index(pricer, swaption));
    const CurveElement* model_element = CORVANE_TRY(MarketDataResponse::curve(state.response, swaption.market_index));
    const CurveReadGuard model_curve = model_element->borrow();
    const Date reference = model_curve->reference_date();
    // Model times are on the model's own axis, the curve read there by date.
    const CurveOnModelAxis<DualFwd> curve = hull_white_curve<DualFwd>(*model_curve, reference);
    // Only a rate index has a swaption curve convention.
    (void)CORVANE_TRY(swaption.market_index.to_rate_index());

    const double expiry = hull_white_time(reference, swaption.expiry_date);
    if (expiry < 0.0) {
        return CoreError::invalid_value("Swaption expiry " + swaption.expiry_date.to_string() +
                                        " is before curve reference date " + reference.to_string());
    }
    std::vector<SigmaNode<DualFwd>> schedule(active.sigma_schedule.begin(), active.sigma_schedule.end());
    const DualFwd variance = hull_white_integral<DualFwd>(pricer.alpha, schedule, 0.0, expiry);

    if (swaption.underlying.legs.empty()) return no_coupons();
    const std::vector<const FixedRateCoupon<DualFwd>*> coupons = collect_fixed_coupons(swaption.underlying.legs[0]);
    if (coupons.empty()) return no_coupons();
    for (const FixedRateCoupon<DualFwd>* coupon : coupons) {
        if (!(coupon->payment_date > swaption.expiry_date)) {
            return CoreError::invalid_value("Swaption fixed-leg payment " + coupon->payment_date.to_string() +
                                            " must be after expiry " + swaption.expiry_date.to_string());
        }
    }
    DualFwd sum;
    if (discounting == swaption.market_index) {
        sum = CORVANE_TRY(one_curve_swaption(pricer, swaption, curve, reference, expiry, variance, coupons));
    } else {
        const CurveElement* element = CORVANE_TRY(MarketDataResponse::curve(state.response, discounting));
        const CurveReadGuard discount_curve = element->borrow();
        const CurveOnModelAxis<DualFwd> discount = hull_white_curve<DualFwd>(*discount_curve, reference);
        sum = CORVANE_TRY(two_curve_swaption(pricer, swaption, curve, discount, reference, expiry, variance, coupons));
    }
    const DualFwd price = (side_sign(position.side) * position.notional) * sum;
    state.price = price;
    return price.v();
}

}  // namespace

Result<const PricingModelConfiguration*> swaption_model_assignment(const PricerConfiguration& configuration,
                                                                   const MarketIndex& index) {
    if (configuration.instrument_type != InstrumentType::EuropeanSwaption ||
        !std::holds_alternative<PricerImplementation::HullWhiteClosedForm>(configuration.pricer.value)) {
        return CoreError::invalid_value("EuropeanSwaption requires HullWhiteClosedForm");
    }
    const PricingModelConfiguration* assignment = find_model_assignment(configuration, index);
    if (assignment == nullptr || !std::holds_alternative<ModelConfiguration::HullWhite>(assignment->model.model)) {
        return CoreError::invalid_value("EuropeanSwaption requires a HullWhite model for " + shown_index(index));
    }
    return assignment;
}

Result<HullWhiteSwaptionPricer> price_european_swaption_hull_white(const PricerConfiguration& configuration,
                                                                   const MarketIndex& index) {
    const PricingModelConfiguration* assignment = CORVANE_TRY(swaption_model_assignment(configuration, index));
    const auto& hull_white = std::get<ModelConfiguration::HullWhite>(assignment->model.model);
    HullWhiteSwaptionPricer pricer{hull_white.parameter_source, hull_white.alpha, nullptr};
    // The one place a configuration's Hull-White alpha is held to the closed form's
    // need, then to the model's ranges: where a swaption on its index is valued,
    // naming the model and index.
    if (Result<void> checked = check_parameters(pricer); !checked)
        return in_model(std::move(checked).error(), index, assignment->model);
    CORVANE_TRY(check_model(index, assignment->model));
    return pricer;
}

MarketDataRequest market_data_request_european_swaption_hull_white(const HullWhiteSwaptionPricer& pricer,
                                                                   const SwaptionPosition& position) {
    const MarketIndex& index = position.instrument.market_index;
    std::vector<MarketDataElement> elements{{MarketDataElementKind::DiscountCurve, index}};
    std::unordered_set<MarketIndex> curves{index};
    // The curve the policy discounts on; a policy that cannot place the swaption adds
    // nothing here, and the valuation reports it.
    if (Result<MarketIndex> discounting = swaption_discount_index(pricer, position.instrument); discounting.ok()) {
        if (curves.insert(*discounting).second) {
            elements.push_back({MarketDataElementKind::DiscountCurve, std::move(discounting).take()});
        }
    }
    MarketDataRequest request;
    if (const ModelCalibrationConfiguration* calibration = pricer.parameter_source.calibration()) {
        const MarketIndex& source = calibration->source.market_index;
        elements.push_back({calibration->source.kind == CalibrationSource::Kind::Surface
                                ? MarketDataElementKind::VolatilitySurface
                                : MarketDataElementKind::VolatilityCube,
                            source});
        if (curves.insert(source).second) elements.push_back({MarketDataElementKind::DiscountCurve, source});
        request = std::move(request).with_calibration(*calibration,
                                                      PricerModelEntry{InstrumentType::EuropeanSwaption, index});
    }
    return std::move(request).with_elements(std::move(elements));
}

Result<double> value_european_swaption_hull_white(const HullWhiteSwaptionPricer& pricer,
                                                  const SwaptionPosition& position, ValuationState& state) {
    CORVANE_TRY(check_parameters(pricer));
    if (!state.response) return market_data_missing();
    ModelConfiguration configuration{ModelConfiguration::HullWhite{pricer.alpha, pricer.parameter_source}};
    CalibratedHullWhite model = CORVANE_TRY(select_callable_bond_model(std::move(configuration)));
    // The basket's trades discount where this swaption does.
    const MarketIndex discounting = CORVANE_TRY(swaption_discount_index(pricer, position.instrument));
    CORVANE_TRY(
        calibrated_hull_white_for_pricer(model, *state.response, position.instrument.market_index, discounting));
    const ValueRecording recording(state.tape, state.response, CubeInputs::Linked);
    return record_swaption(pricer, position, state, model);
}

Result<Sensitivities> sensitivities_european_swaption_hull_white(const HullWhiteSwaptionPricer& pricer,
                                                                 const SwaptionPosition& position,
                                                                 ValuationState& state) {
    CORVANE_TRY(sweep_from_price(
        state, [&] { return value_european_swaption_hull_white(pricer, position, state); },
        "State does not contain price after value computation."));
    if (!state.response) return market_data_missing();
    PillarAdjoints adjoints;
    const ElementMaps& maps = state.response->elements;
    for (const auto& [index, element] : maps.discount_curves) {
        CORVANE_TRY(append_pillar_adjoints(*element.borrow(), adjoints));
    }
    for (const auto& [index, element] : maps.volatility_surfaces) {
        CORVANE_TRY(append_pillar_adjoints(*element.borrow(), adjoints));
    }
    for (const auto& [index, element] : maps.volatility_cubes) {
        CORVANE_TRY(append_pillar_adjoints(*element.borrow(), adjoints));
    }
    return Sensitivities().set_labels(std::move(adjoints.labels)).set_values(std::move(adjoints.values)).build();
}

std::vector<const FixedRateCoupon<DualFwd>*> collect_fixed_coupons(const Leg<DualFwd>& leg) {
    std::vector<const FixedRateCoupon<DualFwd>*> coupons;
    for (const Cashflow<DualFwd>& flow : leg.cashflows) {
        if (const auto* coupon = std::get_if<FixedRateCoupon<DualFwd>>(&flow)) coupons.push_back(coupon);
    }
    return coupons;
}

Result<double> bracket_critical_short_rate(std::span<const JamshidianCouponTerm> terms) {
    if (terms.empty()) return no_coupons();
    double lo = -0.5;
    for (int i = 0; i < 60 && !(coupon_bond(terms, lo) >= 1.0); ++i) lo *= 2.0;
    double hi = 0.5;
    for (int i = 0; i < 60 && !(coupon_bond(terms, hi) <= 1.0); ++i) hi *= 2.0;
    if (!(coupon_bond(terms, lo) >= 1.0) || !(coupon_bond(terms, hi) <= 1.0)) {
        return CoreError::unexpected("Could not bracket the Hull-White critical short rate");
    }
    // Halvings end where a step would leave the bracket as it is: every later one
    // would too. Where the answer is certain, g is not evaluated.
    const CertainAnswers certain = certain_answers(terms, lo, hi);
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        double& end = certain.above_one(terms, mid) ? lo : hi;
        if (end == mid) break;
        end = mid;
    }
    return 0.5 * (lo + hi);
}

Result<DualFwd> solve_critical_short_rate(std::span<const JamshidianCouponTerm> terms, double r0) {
    DualFwd value(-1.0);
    DualFwd slope(0.0);
    for (const JamshidianCouponTerm& term : terms) {
        const DualFwd bond = term.coupon_factor * (term.a * std::exp(-term.b * r0));
        value = value + bond;
        slope = slope - term.b * bond;
    }
    // A NaN slope is refused too: it would make r* NaN.
    if (!(std::fabs(slope.v()) >= 1e-14)) return CoreError::unexpected("Hull-White critical-rate derivative is zero");
    return r0 - value / slope;
}

DualFwd jamshidian_kernel(SwaptionType type, const DualFwd& sigma_p, const DualFwd& strike,
                          const DualFwd& expiry_discount, const DualFwd& payment_discount) {
    const DualFwd strike_value = strike * expiry_discount;
    if (sigma_p.v() <= 1e-12) {
        const DualFwd intrinsic =
            type == SwaptionType::Receiver ? payment_discount - strike_value : strike_value - payment_discount;
        return intrinsic.v() > 0.0 ? intrinsic : DualFwd(0.0);
    }
    const DualFwd d = (log(payment_discount / strike_value) + 0.5 * sigma_p * sigma_p) / sigma_p;
    const DualFwd d2 = d - sigma_p;
    if (type == SwaptionType::Receiver) return payment_discount * normal_cdf(d) - strike_value * normal_cdf(d2);
    return strike_value * normal_cdf(-d2) - payment_discount * normal_cdf(-d);
}

}  // namespace corvane
