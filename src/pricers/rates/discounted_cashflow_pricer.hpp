// DiscountedCashflowPricer: values instruments made of legs of linear cashflows
// (swaps, basis and cross-currency swaps, deposits, floating-rate notes) by
// discounting every cashflow on one curve per leg. Floating coupons are fixed
// first (a past fixing, a forward of the leg's index curve, or the compounded
// overnight rate); the legs are only read. Under a discount policy that
// answers a Collateral(currency, collateral currency) index, a leg's values are
// converted into the collateral currency at the response's spot FX rate. A state
// that names a value currency (the one its evaluator reports in) has every leg in
// another currency converted into it instead, flow by flow at the same spot.
//
// A valuation for sensitivities is recorded on the calling thread's tape; the
// state's price holds the total, from which the evaluator sweeps.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ad/forward.hpp"
#include "discount_policies/discount_policy.hpp"
#include "foundation/errors/result.hpp"
#include "instruments/cashflows/leg.hpp"
#include "pricers/valuation_state.hpp"

namespace corvane {

class DiscountedCashflowPricer {
public:
    // Values the legs into `state.price` (the signed sum over legs of amount x
    // discount factor) and returns its value part. Each (curve, date) is read once.
    // A swept state (its tape use) restarts the tape with the response's market
    // inputs as its inputs and leaves recording off on success (on failure recording
    // stays on and the price stays empty); a ValueOnly one switches recording off
    // and stores a price without tape node.
    static Result<double> price_leg(const DiscountPolicy* discount_policy, std::span<const Leg<DualFwd>> legs,
                                    ValuationState& state);
    static Result<double> price_leg(const DiscountPolicy* discount_policy, const Leg<DualFwd>& leg,
                                    ValuationState& state) {
        return price_leg(discount_policy, std::span<const Leg<DualFwd>>(&leg, 1), state);
    }

    // The rate of every floating coupon of the legs on the evaluation date, in leg
    // and cashflow order, for the cashflow table: a coupon still to pay as the
    // valuation fixes it; a settled one from the stored fixings its rate needs,
    // empty when one is missing (settled flows are never valued). Nothing is
    // written into the legs.
    static Result<std::vector<std::optional<double>>> coupon_fixings(std::span<const Leg<DualFwd>> legs,
                                                                     const ValuationState& state);

    void set_discount_policy(std::unique_ptr<DiscountPolicy> policy) { discount_policy = std::move(policy); }

    std::unique_ptr<DiscountPolicy> discount_policy;
};

}  // namespace corvane
