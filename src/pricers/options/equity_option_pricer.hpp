// EquityOptionPricer: values a European equity option with the Black formula on
// the forward Q x S0 / DF, where S0 is the equity's fixing on the evaluation date,
// Q the dividend curve's factor (1 when the market has no dividend curve for the
// equity) and DF the discount factor at expiry on the curve the discount policy
// names. The value is sign x DF x black x notional, the sign of the trade's side;
// time to expiry runs from the evaluation date. An option expiring on the
// evaluation date is worth its intrinsic value on the forward, with no volatility
// read. A spot fixing that is not positive is refused.
#pragma once

#include <memory>
#include <optional>

#include "discount_policies/discount_policy.hpp"
#include "environment/market_data_request.hpp"
#include "environment/sensitivities/sensitivities.hpp"
#include "foundation/errors/result.hpp"
#include "instruments/options/european_option.hpp"
#include "pricers/position.hpp"
#include "pricers/valuation_state.hpp"

namespace corvane {

using EquityOptionPosition = Position<EquityEuropeanOption>;

class EquityOptionPricer {
public:
    // The policy's discount curve (the index's own without a policy), the index's
    // dividend curve when the market has one, its surface, and its fixing on the
    // evaluation date; none when the policy fails.
    std::optional<MarketDataRequest> market_data_request(const EquityOptionPosition& position,
                                                         Date evaluation_date) const;
    // Records afresh when the state is swept (tape use); stores the spot (the fixing
    // on state.evaluation_date) in state.spot and the value in state.price. The
    // volatility is read at the key of the surface's own kind. A failure names the
    // option, the surface and the expiry.
    Result<double> value(const EquityOptionPosition& position, ValuationState& state) const;
    // The spot (labelled by the index), surface pillars, discount-curve pillars,
    // dividend-curve pillars.
    Result<Sensitivities> sensitivities(const EquityOptionPosition& position, ValuationState& state) const;

    void set_discount_policy(std::unique_ptr<DiscountPolicy> policy) { discount_policy = std::move(policy); }

    std::unique_ptr<DiscountPolicy> discount_policy;

private:
    Result<MarketIndex> discount_index(const EquityEuropeanOption& option) const;
    Result<double> value_until_failure(const EquityOptionPosition& position, ValuationState& state) const;
};

}  // namespace corvane
