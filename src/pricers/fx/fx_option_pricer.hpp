// FxOptionPricer: values a European FX option on the FX forward F = S x DF_base /
// DF_quote from the spot and one discount curve per currency, with the volatility
// of the pair's FX surface (read at the key of the surface's own kind, the strike
// or its distance from the forward, in 1/K and 1/F when the surface is quoted for
// the inverse pair) under the surface's own model: Black (Garman-Kohlhagen) for lognormal
// volatilities, Bachelier for normal ones. Time to expiry runs from the evaluation
// date (state.evaluation_date); the value is discounted on the quote currency's
// curve. An option expiring on the evaluation date is worth its intrinsic value on
// the forward, with no volatility read. Every operation needs the discount policy.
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

using FxOptionPosition = Position<FxEuropeanOption>;

class FxOptionPricer {
public:
    // The two discount curves, the option's volatility surface and the pair (base,
    // quote); none without a policy.
    std::optional<MarketDataRequest> market_data_request(const FxOptionPosition& position) const;
    // Records afresh when the state is swept; value = DF_quote x black x N x sign,
    // stored in state.price. A failure names the option, the surface and the expiry.
    Result<double> value(const FxOptionPosition& position, ValuationState& state) const;
    // Base curve pillars, quote curve pillars (0 without tape node), the surface's
    // pillars (NodeNotIndexedInTape without tape node), then the FX rate.
    Result<Sensitivities> sensitivities(const FxOptionPosition& position, ValuationState& state) const;

    void set_discount_policy(std::unique_ptr<DiscountPolicy> policy) { discount_policy = std::move(policy); }

    std::unique_ptr<DiscountPolicy> discount_policy;

private:
    Result<double> value_until_failure(const FxOptionPosition& position, ValuationState& state) const;
};

}  // namespace corvane
