/*
 * Values legs of cashflows on a set of calibration curves, with one set of templates serving both
 * plain doubles and traced numbers that carry partials. For each leg a discount curve and, if it
 * has an index, a forward curve are picked first; the flows are then valued and summed, and the
 * leg's side is applied to the sum. Swap residuals add two such legs, and the normalized price
 * rescales one by its disbursements. A leg can instead be written into a CalibrationPlan as curve
 * lookups and amounts, which is refused with false when a flow doesn't fit that form.
 */
#include "instruments/calibration/calibration_pricing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <type_traits>

#include "discount_policies/discount_policy.hpp"
#include "indices/rate_index.hpp"
#include "indices/shown_index.hpp"
#include "instruments/cashflows/overnight_rate.hpp"
#include "instruments/required_term.hpp"
#include "rates/bootstrapping/bootstrapped_curve.hpp"
#include "time/compounding.hpp"

namespace corvane {

namespace {

// Flow amounts are stored without regard to side, so this factor is the only place where paying
// differs from receiving.
double sign_of(Side side) { return side == Side::LongReceive ? 1.0 : -1.0; }

// Reads a bootstrapper curve through the calibration curve interface.
class BootstrappedCurveReader final : public CalibrationCurve {
public:
    // Keeps a reference, not a copy, so the curve must outlive the reader. bond_price_from_yield
    // meets this with a temporary reader over a local curve.
    explicit BootstrappedCurveReader(const BootstrappedCurve& curve) : curve_(curve) {}
    Result<double> discount_factor(Date date) const override { return curve_.discount_factor(date); }
    Result<double> forward_rate(Date start, Date end, const RateDefinition& definition) const override {
        return curve_.forward_rate(start, end, definition);
    }

private:
    const BootstrappedCurve& curve_;
};


// Value of one floating coupon before the leg's side is applied. The fixing is computed in N, so a
// traced run gets partials through both the forward curve and the discount curve.
template <class N>
Result<N> floating_coupon_value(const CalibrationCurveSet& curves, const Leg<double>& leg,
                                const FloatingRateCoupon<double>& coupon, const CalibrationCurve& discount_curve,
                                const CalibrationCurve* forward_curve) {
    const N df = CORVANE_TRY(discount_at<N>(discount_curve, coupon.payment_date()));
    if (!leg.market_index)
        return CoreError::invalid_value("Floating leg market index is required for forward rate calculation");
    const RateIndex* rate_index = CORVANE_TRY(leg.market_index->to_rate_index());
    const RateDefinition definition = rate_index->rate_definition();
    // fixed_leg_price passes a null forward curve, so a floating coupon on such a leg ends here as
    // an error instead of dereferencing null.
    if (forward_curve == nullptr) return CoreError::value_not_set("Missing forward curve");

    N fixing = 0.0;
    if (coupon.is_overnight()) {
        // The compounding gets the forward curve only as a discount factor lookup, together with
        // the reference date and the fixing store.
        fixing = CORVANE_TRY(coupon.overnight_rate_with<N>(
            curves.reference_date(), [forward_curve](Date date) { return discount_at<N>(*forward_curve, date); },
            curves.fixing_store(), coupon.market_index()));
    } else {
        // The forward follows the index's own rate definition, while the amount below accrues on
        // the coupon's day counter; the two may differ.
        fixing = CORVANE_TRY(forward_at<N>(*forward_curve, coupon.accrual_start(), coupon.accrual_end(), definition));
    }
    if constexpr (std::is_same_v<N, double>) {
        // Pricing reads the coupon and never writes its fixing cell.
        return coupon.amount_at(fixing) * df;
    } else {
        // (fixing + spread) x year fraction x notional: the amount's value as the
        // coupon computes it, its partials through the fixing (the cell is left as
        // it is: a traced pass only differentiates). Amount x discount factor is one
        // node on the fixing and the discount factor.
        const double scale = year_fraction(coupon.day_counter(), coupon.accrual_start(), coupon.accrual_end()) *
                             coupon.notional();
        const double amount = coupon.amount_at(fixing.v);
        // Each input is followed by its partial. With notional 1,000,000, year fraction 0.25,
        // fixing 3%, no spread and discount factor 0.98, scale is 250,000 and amount 7,500: the
        // value is 7,350, the partial to the fixing 245,000 and the partial to the discount factor
        // 7,500.
        return partials_detail::record(amount * df.v, fixing, scale * df.v, df, amount);
    }
}

// Sums year fraction x notional x discount factor over the coupons of one type, signed by side.
// Two half-year coupons on 100 with discount factors 0.99 and 0.97 give 49.5 + 48.5 = 98. Other
// flows are skipped, so a leg with no such coupon returns 0 and a caller that divides by the
// result must allow for that.
template <class Coupon>
Result<double> annuity_over(const std::vector<Cashflow<double>>& cashflows, Side side,
                            const CalibrationCurve& discount_curve) {
    const double sign = sign_of(side);
    double total = 0.0;
    for (const Cashflow<double>& flow : cashflows) {
        const auto* coupon = std::get_if<Coupon>(&flow);
        if (coupon == nullptr) continue;
        // The two coupon types differ in shape, fields on one and accessors on the other, so the
        // choice has to be made at compile time.
        if constexpr (std::is_same_v<Coupon, FixedRateCoupon<double>>) {
            const double df = CORVANE_TRY(discount_curve.discount_factor(coupon->payment_date));
            total += sign * (coupon->rate.year_fraction(coupon->accrual_start, coupon->accrual_end) *
                             coupon->notional * df);
        } else {
            const double df = CORVANE_TRY(discount_curve.discount_factor(coupon->payment_date()));
            total += sign * (year_fraction(coupon->day_counter(), coupon->accrual_start(), coupon->accrual_end()) *
                             coupon->notional() * df);
        }
    }
    return total;
}

}  // namespace

// Fixed income legs ask their own policy through the leg's descriptor; rate and FX legs depend
// only on currency and collateral. With USD collateral, a USD leg gets the policy's collateral
// index and a EUR leg the index for EUR collateralized in USD.
Result<MarketIndex> discount_index_for_leg(const SingleCurveCSADiscountPolicy& discount_policy,
                                           const FixedIncomeDiscountPolicy& fixed_income_policy,
                                           const Leg<double>& leg) {
    switch (leg.asset_class) {
        case AssetClass::FixedIncome:
            return fixed_income_policy.discount_index(leg_descriptor(leg));
        case AssetClass::InterestRate:
        case AssetClass::Fx:
            // The per-currency overrides of the policy play no part here.
            if (leg.currency == discount_policy.collateral_currency) return discount_policy.collateral_index;
            return MarketIndex::collateral(leg.currency, discount_policy.collateral_currency);
        default:
            return CoreError::invalid_value("Unsupported asset class for discounting: " +
                                            std::string(name(leg.asset_class)));
    }
}

// A successful result is never null: a curve absent from the set becomes an error naming its
// index.
Result<const CalibrationCurve*> discount_curve_for_asset_class(const CalibrationCurveSet& curves,
                                                               const Leg<double>& leg) {
    // The common case, a rate or FX leg in the collateral currency, reads the
    // collateral index where it is instead of copying it.
    const SingleCurveCSADiscountPolicy& policy = curves.discount_policy();
    // This test repeats the collateral currency case of discount_index_for_leg, so a change to the
    // rule there must be made here too, or the pricing and that function will disagree.
    if ((leg.asset_class == AssetClass::InterestRate || leg.asset_class == AssetClass::Fx) &&
        leg.currency == policy.collateral_currency) {
        const CalibrationCurve* curve = curves.curve(policy.collateral_index);
        if (curve == nullptr)
            return CoreError::not_found("Missing discount curve " + shown_index(policy.collateral_index));
        return curve;
    }
    const MarketIndex index = CORVANE_TRY(discount_index_for_leg(policy, curves.fixed_income_policy(), leg));
    const CalibrationCurve* curve = curves.curve(index);
    if (curve == nullptr) return CoreError::not_found("Missing discount curve " + shown_index(index));
    return curve;
}

// Success with a null pointer means the leg has no index and needs no forward curve; an index
// without a curve is an error. Callers must check the result and the pointer separately.
Result<const CalibrationCurve*> forward_curve_for_leg(const CalibrationCurveSet& curves, const Leg<double>& leg) {
    if (!leg.market_index) return static_cast<const CalibrationCurve*>(nullptr);
    const CalibrationCurve* curve = curves.curve(*leg.market_index);
    if (curve == nullptr) return CoreError::not_found("Missing forward curve " + shown_index(*leg.market_index));
    return curve;
}

namespace {

// Stops at the first flow that fails, and gives 0 for a leg with no flows. A LongReceive leg
// disbursing 100 at discount factor 1, then receiving a coupon of 5 and a redemption of 100 at
// 0.95, is worth -100 + 99.75 = -0.25; the other side gives 0.25.
template <class N>
Result<N> leg_value(const CalibrationCurveSet& curves, const Leg<double>& leg, const CalibrationCurve& discount_curve,
                    const CalibrationCurve* forward_curve) {
    const double sign = sign_of(leg.side);
    N total = 0.0;
    for (const Cashflow<double>& flow : leg.cashflows) {
        N value = 0.0;
        if (const auto* fixed = std::get_if<FixedRateCoupon<double>>(&flow)) {
            const N df = CORVANE_TRY(discount_at<N>(discount_curve, fixed->payment_date));
            value = fixed_coupon_amount(*fixed) * df;
        } else if (const auto* floating = std::get_if<FloatingRateCoupon<double>>(&flow)) {
            value = CORVANE_TRY(floating_coupon_value<N>(curves, leg, *floating, discount_curve, forward_curve));
        } else if (const auto* redemption = std::get_if<Redemption>(&flow)) {
            value = redemption->amount * CORVANE_TRY(discount_at<N>(discount_curve, redemption->payment_date));
        } else if (const auto* disbursement = std::get_if<Disbursement>(&flow)) {
            // A disbursement runs against the leg's other flows, hence its own minus sign on top
            // of the leg's side.
            value = -disbursement->amount * CORVANE_TRY(discount_at<N>(discount_curve, disbursement->payment_date));
        } else {
            return CoreError::invalid_value("Unsupported cashflow type for PV calculation");
        }
        total += value;
    }
    // The side applied once to the sum: a sign change is exact, and a traced sum
    // records one node instead of one per flow.
    return sign * total;
}

// Adds the legs instead of subtracting them because each already carries the sign of its side.
// Each leg is discounted on its own curve, and no currency conversion takes place here.
template <class N>
Result<N> two_leg_residual(const CalibrationCurveSet& curves, const Leg<double>& first, const Leg<double>& second) {
    N total = 0.0;
    for (const Leg<double>* leg : {&first, &second}) {
        const CalibrationCurve* discount = CORVANE_TRY(discount_curve_for_asset_class(curves, *leg));
        const CalibrationCurve* forward = CORVANE_TRY(forward_curve_for_leg(curves, *leg));
        total += CORVANE_TRY(leg_value<N>(curves, *leg, *discount, forward));
    }
    return total;
}

// Price of what the leg pays back, per amount disbursed, times units. Multiplying by the side
// again undoes the sign leg_value applied, and adding the discounted disbursements cancels them.
// For flows of -100 at discount factor 1 and 105 at 0.95, the sum is -0.25, then 99.75, and with
// units of 100 the price is 99.75. It is the same for both sides, and is a value at the curve's
// reference date.
template <class N>
Result<N> fixed_leg_price(const CalibrationCurveSet& curves, const Leg<double>& leg, double units,
                          const CalibrationCurve& curve) {
    const N value = CORVANE_TRY(leg_value<N>(curves, leg, curve, nullptr));
    N discounted = 0.0;
    double disbursed = 0.0;
    for (const Cashflow<double>& flow : leg.cashflows) {
        if (const auto* disbursement = std::get_if<Disbursement>(&flow)) {
            discounted += disbursement->amount * CORVANE_TRY(discount_at<N>(curve, disbursement->payment_date));
            disbursed += disbursement->amount;
        }
    }
    // Also catches a leg with no disbursement at all, where the sum stays 0 and the division below
    // would have no meaning.
    if (std::abs(disbursed) < std::numeric_limits<double>::epsilon())
        return CoreError::invalid_value("Cannot normalize fixed-leg price without an initial disbursement");
    return units * (sign_of(leg.side) * value + discounted) / disbursed;
}

}  // namespace

// Writes one simple forward rate less an offset as a leg with a single flow. Returns false when
// the definition isn't simple or the period isn't positive; in the latter case the two lookups
// have already been made in the plan.
bool add_forward_to_plan(const CalibrationCurve& curve, Date start, Date end, const RateDefinition& definition,
                         double offset, CalibrationPlan& plan) {
    if (definition.compounding != Compounding::Simple ||
        !compounding_periods_per_year(definition.compounding, definition.frequency).ok())
        return false;
    CalibrationPlan::Flow flow;
    flow.start = plan.lookup(curve, start);
    flow.end = plan.lookup(curve, end);
    flow.period = year_fraction(definition.day_counter, start, end);
    // Written as a negation so that a NaN period is refused along with zero and negative ones.
    if (!(flow.period > 0.0)) return false;
    flow.spread = -offset;
    flow.zero_at_unit = true;
    plan.flows.push_back(flow);
    // A leg records its sign and the flow count so far, which marks where its flows end. Legs of 3
    // and 5 flows on an empty plan record 3 and 8, so the flows must be pushed before the leg.
    plan.legs.push_back({1.0, static_cast<std::uint32_t>(plan.flows.size())});
    return true;
}

// The plan counterpart of leg_value: the same curves, amounts and signs, but recorded instead of
// evaluated. A false return can leave flows of earlier cashflows in the plan with no leg closing
// them, so the caller must not add further legs on top of them.
bool add_leg_to_plan(const CalibrationCurveSet& curves, const Leg<double>& leg, CalibrationPlan& plan) {
    const Result<const CalibrationCurve*> discount = discount_curve_for_asset_class(curves, leg);
    const Result<const CalibrationCurve*> forward = forward_curve_for_leg(curves, leg);
    // The reason for a failed curve choice is dropped here; the pricing functions report it as an
    // error.
    if (!discount || !forward) return false;
    // The rate definition of a floating leg's term coupons.
    std::optional<RateDefinition> definition;
    for (const Cashflow<double>& cashflow : leg.cashflows) {
        CalibrationPlan::Flow flow;
        if (const auto* fixed = std::get_if<FixedRateCoupon<double>>(&cashflow)) {
            flow.pay = plan.lookup(**discount, fixed->payment_date);
            flow.amount = fixed_coupon_amount(*fixed);
        } else if (const auto* redemption = std::get_if<Redemption>(&cashflow)) {
            flow.pay = plan.lookup(**discount, redemption->payment_date);
            flow.amount = redemption->amount;
        } else if (const auto* disbursement = std::get_if<Disbursement>(&cashflow)) {
            flow.pay = plan.lookup(**discount, disbursement->payment_date);
            flow.amount = -disbursement->amount;
        } else if (const auto* coupon = std::get_if<FloatingRateCoupon<double>>(&cashflow)) {
            if (!leg.market_index || *forward == nullptr) return false;
            // Looked up once, at the first floating coupon, and kept for the rest of the leg since
            // they share its index.
            if (!definition) {
                const Result<const RateIndex*> rate_index = leg.market_index->to_rate_index();
                if (!rate_index) return false;
                definition = (*rate_index)->rate_definition();
            }
            const Date start = coupon->accrual_start(), end = coupon->accrual_end();
            if (coupon->is_overnight()) {
                // The overnight rate as the compounding computes it when it telescopes.
                if (!coupon->overnight_rate_telescopes(curves.reference_date(), curves.fixing_store(),
                                                       coupon->market_index()))
                    return false;
                // An overnight coupon divides by the same year fraction that its amount multiplies
                // by, both on the coupon's day counter.
                flow.period = year_fraction(coupon->day_counter(), start, end);
                if (!(flow.period > 0.0)) return false;
            } else {
                if (definition->compounding != Compounding::Simple ||
                    !compounding_periods_per_year(definition->compounding, definition->frequency).ok())
                    return false;
                // A term forward is divided by the index's year fraction, not the coupon's. For 91
                // days, an index on actual/360 gives 0.2528 while a coupon on actual/365 accrues
                // 0.2493, so the two must not be merged.
                flow.period = year_fraction(definition->day_counter, start, end);
                if (!(flow.period > 0.0)) return false;
                flow.zero_at_unit = true;
            }
            flow.pay = plan.lookup(**discount, coupon->payment_date());
            flow.start = plan.lookup(**forward, start);
            flow.end = plan.lookup(**forward, end);
            // The amount at a fixing is (fixing + spread) x this (amount_at).
            flow.amount = year_fraction(coupon->day_counter(), start, end) * coupon->notional();
            flow.spread = coupon->spread();
        } else {
            return false;
        }
        plan.flows.push_back(flow);
    }
    // The side is stored once for the leg, so the flows above stay unsigned by it, as in
    // leg_value.
    plan.legs.push_back({sign_of(leg.side), static_cast<std::uint32_t>(plan.flows.size())});
    return true;
}

Result<double> leg_present_value(const CalibrationCurveSet& curves, const Leg<double>& leg,
                                 const CalibrationCurve& discount_curve, const CalibrationCurve* forward_curve) {
    return leg_value<double>(curves, leg, discount_curve, forward_curve);
}
// Runs the same template as the plain version, so a change to leg pricing reaches both; only the
// last step of floating_coupon_value branches on the number type.
Result<Traced> traced_leg_present_value(const CalibrationCurveSet& curves, const Leg<double>& leg,
                                        const CalibrationCurve& discount_curve, const CalibrationCurve* forward_curve) {
    return leg_value<Traced>(curves, leg, discount_curve, forward_curve);
}

Result<double> swap_residual(const CalibrationCurveSet& curves, const Leg<double>& first, const Leg<double>& second) {
    return two_leg_residual<double>(curves, first, second);
}
Result<Traced> traced_swap_residual(const CalibrationCurveSet& curves, const Leg<double>& first,
                                    const Leg<double>& second) {
    return two_leg_residual<Traced>(curves, first, second);
}

Result<double> normalized_fixed_leg_price(const CalibrationCurveSet& curves, const Leg<double>& leg, double units,
                                          const CalibrationCurve& curve) {
    return fixed_leg_price<double>(curves, leg, units, curve);
}
Result<Traced> traced_normalized_fixed_leg_price(const CalibrationCurveSet& curves, const Leg<double>& leg,
                                                 double units, const CalibrationCurve& curve) {
    return fixed_leg_price<Traced>(curves, leg, units, curve);
}

// Turns a yield into a price by building a curve that discounts each flow at that yield, then
// pricing the leg on it. Time runs from the earliest disbursement, so the price is a value at that
// date.
Result<double> bond_price_from_yield(const CalibrationCurveSet& curves, const Leg<double>& leg, double units,
                                     double yield) {
    std::optional<Date> initial;
    for (const Cashflow<double>& flow : leg.cashflows) {
        if (const auto* disbursement = std::get_if<Disbursement>(&flow))
            if (!initial || disbursement->payment_date < *initial) initial = disbursement->payment_date;
    }
    if (!initial) return CoreError::value_not_set("Initial disbursement date for yield calibration");
    // The leg's own rate terms give the yield its day counter, compounding and frequency.
    const CouponRate<double> rate = CORVANE_TRY(required_term(leg.rate, "Fixed-leg rate definition"));

    std::vector<Date> dates;
    dates.reserve(leg.cashflows.size());
    for (const Cashflow<double>& flow : leg.cashflows) {
        if (const auto* coupon = std::get_if<FixedRateCoupon<double>>(&flow))
            dates.push_back(coupon->payment_date);
        else if (const auto* redemption = std::get_if<Redemption>(&flow))
            dates.push_back(redemption->payment_date);
        else if (const auto* disbursement = std::get_if<Disbursement>(&flow))
            dates.push_back(disbursement->payment_date);
        else
            return CoreError::invalid_value("Yield calibration requires a fixed-rate leg");
    }
    std::sort(dates.begin(), dates.end());
    // A last coupon and the redemption often share a date, which would otherwise put two pillars
    // at the same time.
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());

    BootstrappedCurve curve;
    curve.pillar_times.push_back(0.0);
    curve.discount_factors.push_back(1.0);
    for (Date date : dates) {
        // The first disbursement date already has its pillar at time 0 with discount factor 1, so
        // only later dates are added.
        if (!(*initial < date)) continue;
        const double t = rate.year_fraction(*initial, date);
        curve.pillar_times.push_back(t);
        // At a 5% yield compounded annually, a flow two years out gets 1 / 1.1025 = 0.9070.
        curve.discount_factors.push_back(1.0 / compound_factor(yield, rate.frequency, rate.compounding, t));
    }
    // Reference date and day counter must be the ones the pillar times were measured with, so that
    // a lookup at a flow date lands on its pillar and not between two.
    curve.reference_date = *initial;
    curve.day_counter = rate.day_counter;
    curve.interpolator = Interpolator::LogLinear;
    curve.market_index = MarketIndex::other("fixed-rate-bond-yield");
    // Floating coupons were refused above, so the pricing takes its discount factors from the
    // yield curve alone and reads nothing from the curve set.
    return normalized_fixed_leg_price(curves, leg, units, BootstrappedCurveReader(curve));
}

// The change in the leg's value for a change of 1 in a simple fixed rate, not for one basis point.
Result<double> fixed_leg_annuity(const std::vector<Cashflow<double>>& cashflows, Side side,
                                 const CalibrationCurve& discount_curve) {
    return annuity_over<FixedRateCoupon<double>>(cashflows, side, discount_curve);
}

// Fixings and spreads play no part: this is what a spread of 1 would add to the leg's value, so
// dividing a value gap by it gives the spread that closes the gap.
Result<double> floating_leg_annuity(const std::vector<Cashflow<double>>& cashflows, Side side,
                                    const CalibrationCurve& discount_curve) {
    return annuity_over<FloatingRateCoupon<double>>(cashflows, side, discount_curve);
}

}  // namespace corvane
