// EquityOptionPricer: values a European equity option with the Black formula on
// the forward Q x S0 / DF, where S0 is the equity's fixing on the trade date, Q the
// dividend curve's factor (1 without one) and DF the discount factor at expiry.
// The value is that of the bought option: DF x black x notional.
#pragma once

#include <memory>
#include <optional>

#include "core/environment/market_data_request.hpp"
#include "core/errors/result.hpp"
#include "core/policies/discount_policy.hpp"
#include "core/sensitivities/sensitivities.hpp"
#include "instruments/options/european_option.hpp"
#include "pricers/position.hpp"
#include "pricers/valuation_state.hpp"

namespace corvane {

using EquityOptionPosition = Position<EquityEuropeanOption>;

class EquityOptionPricer {
public:
    // Discount curve, dividend curve and surface of the index, the policy's discount
    // curve when it is another index, and the index's fixing on the trade date;
    // none when the policy fails.
    std::optional<MarketDataRequest> market_data_request(const EquityOptionPosition& position) const;
    // Restarts the tape; stores the spot in state.spot and the value in state.price.
    Result<double> value(const EquityOptionPosition& position, ValuationState& state) const;
    // The spot (labelled by the index), surface pillars, discount-curve pillars,
    // dividend-curve pillars.
    Result<Sensitivities> sensitivities(const EquityOptionPosition& position, ValuationState& state) const;

    void set_discount_policy(std::unique_ptr<DiscountPolicy> policy) { discount_policy = std::move(policy); }

    std::unique_ptr<DiscountPolicy> discount_policy;

private:
    Result<MarketIndex> discount_index(const EquityEuropeanOption& option) const;
};

}  // namespace corvane
