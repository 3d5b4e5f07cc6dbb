// evaluate_leg_instrument: answers a list of requests for an instrument made of
// legs (deposits, floating-rate notes, swaps, basis and cross-currency swaps).
//
// The market-data request comes from the legs themselves: one discount-curve
// requirement per distinct leg market index, leg discount index and policy index
// (first seen first), one FX requirement per leg paid in a currency other than the
// context's collateral currency, and the past fixings of the floating coupons still to be paid
// (a missing one fails the evaluation with the trade's identifier and the index and
// date it lacks). Flows paid by the evaluation date are out of every measure but
// the cashflow table, which lists them with what the fixings tell. The legs are
// valued once by the discounted-cashflow pricer when Value, Sensitivities or
// Cashflows is asked for; the requests are then answered in the caller's order:
// Sensitivities from one reverse sweep of the recorded value, FairRate as the
// fixed rate at which the remaining flows are worth nothing (empty when nothing is
// left to pay), Cashflows as the legs' cashflow table. Bond measures are passed over.
//
// Under a policy the value and the sensitivities are in the environment's
// collateral currency: each leg paid in another currency is converted at spot,
// whichever curve the policy discounts it on (a collateral curve under the CSA
// policy, a risk-free or own index under the fixed-income policy). The cashflow
// table keeps each flow in its own currency.
//
// Recording is not switched here: the pricer restarts the tape, records and
// switches recording off again. Any failure returns the error and no results.
#pragma once

#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ad/forward.hpp"
#include "discount_policies/discount_policy.hpp"
#include "environment/pricing_environment.hpp"
#include "evaluation_results/evaluation_results.hpp"
#include "foundation/errors/result.hpp"
#include "instruments/cashflows/leg.hpp"
#include "instruments/fixedincome/fixed_rate_bond.hpp"
#include "instruments/fixedincome/floating_rate_note.hpp"
#include "instruments/rates/cross_currency_swap.hpp"
#include "instruments/rates/swap.hpp"
#include "requests/request.hpp"

namespace corvane {

// The generic body: the instrument seen as its identifier and its legs.
Result<EvaluationResults> evaluate_legs(const DiscountPolicy* discount_policy, const std::string& identifier,
                                        std::span<const Leg<DualFwd>> legs, std::span<const Request> requests,
                                        const PricingEnvironment& environment);

inline Result<EvaluationResults> evaluate_leg_instrument(const DiscountPolicy* discount_policy,
                                                         const FixedRateDeposit<DualFwd>& deposit,
                                                         std::span<const Request> requests,
                                                         const PricingEnvironment& environment) {
    return evaluate_legs(discount_policy, deposit.identifier, std::span(&deposit.leg, 1), requests, environment);
}

inline Result<EvaluationResults> evaluate_leg_instrument(const DiscountPolicy* discount_policy,
                                                         const FloatingRateNote<DualFwd>& note,
                                                         std::span<const Request> requests,
                                                         const PricingEnvironment& environment) {
    return evaluate_legs(discount_policy, note.identifier, std::span(&note.leg, 1), requests, environment);
}

// Swap, BasisSwap, FixFloatCrossCurrencySwap, FloatFloatCrossCurrencySwap.
template <class Instrument>
    requires requires(const Instrument& instrument) {
        { instrument.legs } -> std::convertible_to<const std::vector<Leg<DualFwd>>&>;
    }
Result<EvaluationResults> evaluate_leg_instrument(const DiscountPolicy* discount_policy,
                                                  const Instrument& instrument, std::span<const Request> requests,
                                                  const PricingEnvironment& environment) {
    return evaluate_legs(discount_policy, instrument.identifier, std::span(instrument.legs), requests,
                         environment);
}

// The market-data request the legs need at the evaluation date (exposed for tests):
// the past fixings of the coupons not yet paid, and with `with_paid_coupons` those
// of settled coupons too, which may be missing (the cashflow table shows them).
// With a `value_currency`, the FX pairs are those that convert each leg of another
// currency into it; without, those of the legs the policy puts on a collateral curve.
Result<MarketDataRequest> leg_market_data_request(const DiscountPolicy* discount_policy,
                                                  std::span<const Leg<DualFwd>> legs, Date evaluation_date,
                                                  bool with_paid_coupons = false,
                                                  std::optional<Currency> value_currency = std::nullopt);

}  // namespace corvane
