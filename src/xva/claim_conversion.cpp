/*
 * Turns the cashflows of a leg into claims that carry their own copies of what valuation needs.
 * Each cashflow gets a fresh builder, which receives the leg-wide fields first and then those its
 * concrete type decides, and the built claim joins the result in cashflow order. The multi-leg and
 * bond conversions both end in the single-leg one, the bond one after filtering its flows. The
 * lift onto active numbers stands apart: it rebuilds a plain cashflow as the same kind of cashflow
 * and makes no claim.
 */
#include "xva/claim_conversion.hpp"

#include <memory>
#include <utility>

#include "indices/rate_index.hpp"
#include "instruments/cashflows/floating_rate_coupon_lift.hpp"

namespace corvane {

namespace {

// The accrual day counter of an option-embedded coupon: its index's, Actual360 for
// an index that is not a rate index.
DayCounter index_day_counter(const MarketIndex& index) {
    const Result<const RateIndex*> rate_index = index.to_rate_index();
    return rate_index.ok() ? (*rate_index)->rate_definition().day_counter : DayCounter::Actual360;
}

// Picks the fields by the cashflow's concrete type at compile time; trade, leg, side and currency
// are the caller's to set. Fields a branch does not mention keep the builder's defaults, so a
// redemption gets no fixing index or accrual period. A new cashflow type with an amount and a
// payment date would compile into the last branch and count as a known positive amount, so one
// that behaves otherwise needs its own branch.
Result<void> fill_builder(const Leg<double>& leg, const Cashflow<double>& cashflow, ClaimBuilder& builder) {
    return std::visit(
        [&](const auto& flow) -> Result<void> {
            using F = std::decay_t<decltype(flow)>;
            if constexpr (std::is_same_v<F, FixedRateCoupon<double>>) {
                builder.notional = flow.notional;
                builder.payment_date = flow.payment_date;
                // The coupon amount per unit of notional, under the coupon's own compounding
                // (taken on a unit coupon, so a zero notional cannot make it 0/0).
                FixedRateCoupon<double> unit = flow;
                unit.notional = 1.0;
                // A 4% simple coupon over an accrual fraction of 0.5 gives 0.02 here, which on a
                // notional of 1,000,000 stands for 20,000.
                builder.evaluation_strategy = KnownAmount{fixed_coupon_amount(unit)};
                builder.accrual_start = flow.accrual_start;
                builder.accrual_end = flow.accrual_end;
            } else if constexpr (std::is_same_v<F, FloatingRateCoupon<double>>) {
                // A coupon without overnight conventions passes this test; a refusal here ends the
                // conversion of the whole leg, so no partial list of claims comes back.
                if (flow.overnight() && !flow.overnight()->is_standard()) {
                    return CoreError::not_implemented(
                        "Nonstandard overnight observation conventions are not supported by XVA claim conversion");
                }
                builder.notional = flow.notional();
                builder.payment_date = flow.payment_date();
                builder.evaluation_strategy = FloatingRate{flow.spread(), flow.day_counter()};
                // The leg's index, when it has one, overrides the coupon's. It must be set before
                // the fixing date, which is computed from the index chosen here.
                builder.fixing_index = leg.market_index ? *leg.market_index : flow.market_index();
                // Fixings are published on business days of the index calendar.
                builder.fixing_date = fixing_date_of_period(*builder.fixing_index, flow.accrual_start());
                builder.accrual_start = flow.accrual_start();
                builder.accrual_end = flow.accrual_end();
                builder.rate_coupon = std::make_shared<const FloatingRateCoupon<double>>(flow);
            } else if constexpr (std::is_same_v<F, OptionEmbeddedCoupon<double>>) {
                builder.notional = flow.notional;
                builder.payment_date = flow.payment_date;
                // The payoff is cloned because the leg is const and keeps its own.
                builder.evaluation_strategy =
                    EmbeddedOptionRate{flow.payoff.clone(), flow.spread, index_day_counter(flow.market_index)};
                builder.fixing_index = leg.market_index ? *leg.market_index : flow.market_index;
                builder.fixing_date = fixing_date_of_period(*builder.fixing_index, flow.accrual_start);
                builder.accrual_start = flow.accrual_start;
                builder.accrual_end = flow.accrual_end;
                builder.rate_coupon = std::make_shared<const FloatingRateCoupon<double>>(embedded_rate_coupon(flow));
            } else if constexpr (std::is_same_v<F, PayoffCoupon>) {
                builder.notional = flow.notional;
                // This coupon is paid at the end of the leg, and the same date goes into the
                // payoff strategy; no fixing date or accrual period is set.
                builder.payment_date = leg.end_date;
                builder.evaluation_strategy = IndexPayoff{flow.payoff.clone(), leg.end_date};
                builder.fixing_index = leg.market_index ? *leg.market_index : flow.market_index;
            } else {
                // Redemption, Disbursement, ConstantAmount: the amount is the notional. The
                // holder pays a disbursement, so it counts against the leg's side, as the
                // leg pricer counts it.
                builder.notional = flow.amount;
                builder.payment_date = flow.payment_date;
                // A disbursement of 100 becomes notional 100 times -1, so -100 before the leg's
                // side applies; a redemption of 100 stays +100.
                builder.evaluation_strategy = KnownAmount{std::is_same_v<F, Disbursement> ? -1.0 : 1.0};
            }
            return {};
        },
        cashflow);
}

}  // namespace

Result<std::vector<CashflowClaim>> claims_from_leg(const Leg<double>& leg, const std::string& trade_id) {
    std::vector<CashflowClaim> claims;
    claims.reserve(leg.cashflows.size());
    for (const Cashflow<double>& cashflow : leg.cashflows) {
        // Declared inside the loop so that optional fields cannot carry over: a redemption after a
        // floating coupon would otherwise inherit its fixing index and rate coupon.
        ClaimBuilder builder;
        builder.trade_id = trade_id;
        builder.leg_id = leg.leg_index;
        builder.side = leg.side;
        builder.currency = leg.currency;
        CORVANE_TRY(fill_builder(leg, cashflow, builder));
        claims.push_back(CORVANE_TRY(std::move(builder).build()));
    }
    return claims;
}

Result<std::vector<CashflowClaim>> claims_from_legs(const std::vector<Leg<double>>& legs,
                                                   const std::string& trade_id) {
    std::vector<CashflowClaim> claims;
    for (const Leg<double>& leg : legs) {
        std::vector<CashflowClaim> leg_claims = CORVANE_TRY(claims_from_leg(leg, trade_id));
        for (CashflowClaim& claim : leg_claims) claims.push_back(std::move(claim));
    }
    return claims;
}

Result<std::vector<CashflowClaim>> claims_from_bond_leg(Leg<double> leg, const std::string& trade_id,
                                                        std::optional<Date> settlement_date) {
    // The leg was taken by value, so erasing leaves the caller's leg whole. A flow paid on the
    // settlement date itself goes too: with settlement on 10 June, one paid that day is dropped
    // and one paid on 11 June stays. Without a settlement date, disbursements alone are removed.
    std::erase_if(leg.cashflows, [&](const Cashflow<double>& cashflow) {
        return std::holds_alternative<Disbursement>(cashflow) ||
               (settlement_date && !(*settlement_date < payment_date(cashflow)));
    });
    return claims_from_leg(leg, trade_id);
}

Cashflow<DualFwd> cashflow_to_active(Cashflow<double> cashflow) {
    return std::visit(
        [](auto&& flow) -> Cashflow<DualFwd> {
            using F = std::decay_t<decltype(flow)>;
            if constexpr (std::is_same_v<F, FixedRateCoupon<double>>) {
                FixedRateCoupon<DualFwd> active;
                active.rate = CouponRate<DualFwd>{DualFwd(flow.rate.rate), flow.rate.frequency,
                                                  flow.rate.compounding, flow.rate.day_counter};
                active.notional = flow.notional;
                active.accrual_start = flow.accrual_start;
                active.accrual_end = flow.accrual_end;
                active.payment_date = flow.payment_date;
                return active;
            } else if constexpr (std::is_same_v<F, FloatingRateCoupon<double>>) {
                return to_active(std::move(flow));
            } else if constexpr (std::is_same_v<F, OptionEmbeddedCoupon<double>>) {
                OptionEmbeddedCoupon<DualFwd> active{std::nullopt, std::move(flow.payoff), std::move(flow.market_index),
                                                     flow.notional, DualFwd(0.0), flow.accrual_start,
                                                     flow.accrual_end, flow.payment_date};
                // An absent fixing stays absent, so that a coupon not yet fixed is not mistaken
                // for one fixed at zero.
                if (flow.fixing) active.fixing = DualFwd(*flow.fixing);
                active.spread = DualFwd(flow.spread);
                return active;
            } else if constexpr (std::is_same_v<F, PayoffCoupon>) {
                // One record serves both number types: its notional stays plain.
                return std::move(flow);
            } else {
                // These types hold no active number, so the same object serves in the active
                // variant; the move is needed because the named parameter is an lvalue and would
                // be copied.
                return std::move(flow);
            }
        },
        std::move(cashflow));
}

}  // namespace corvane
