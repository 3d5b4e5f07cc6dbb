// EquityForwardPricer: values an equity forward position on the spot fixing of the
// evaluation date, the equity's own curve, the discount policy's curve and the
// dividend curve: F = S x Q / Deq, V = sign x N x D x (F - K), all factors at the
// delivery date (Q = 1 without a dividend curve; Deq = D when the market has no
// curve of the equity's own, so that the forward grows at the discount rate).
#pragma once

#include <memory>
#include <optional>

#include "discount_policies/discount_policy.hpp"
#include "environment/market_data_request.hpp"
#include "environment/sensitivities/sensitivities.hpp"
#include "evaluation_results/cashflow_table.hpp"
#include "foundation/errors/result.hpp"
#include "instruments/equity/equity_forward.hpp"
#include "pricers/position.hpp"
#include "pricers/valuation_state.hpp"

namespace corvane {

using EquityForwardPosition = Position<EquityForward>;

class EquityForwardPricer {
public:
    // The equity's own curve (if available, unless it is the discount curve), its
    // dividend curve if available, the policy's curve when it is another index, and
    // the equity's fixing on the trade date; none when the policy fails.
    std::optional<MarketDataRequest> market_data_request(const EquityForwardPosition& position) const;
    // Records afresh when the state is swept (recording is off again on every way
    // out); the spot is the fixing on state.evaluation_date and goes to
    // state.spot, V to state.price.
    Result<double> value(const EquityForwardPosition& position, ValuationState& state) const;
    // The spot (labelled by the index), the equity curve's pillars when it is not the
    // discount curve, the discount curve's pillars, the dividend curve's pillars.
    Result<Sensitivities> sensitivities(const EquityForwardPosition& position, ValuationState& state) const;
    // The settlement on delivery: its amount and fixing when the delivery date is
    // state.evaluation_date, neither before.
    Result<CashflowTable> cashflows(const EquityForwardPosition& position, const ValuationState& state) const;
    // The curve the forward grows on (Deq): the equity's own curve in the response,
    // else the discount curve.
    Result<const CurveElement*> growth_curve(const EquityForward& forward,
                                             const MarketDataResponse::Slot& response) const;

    void set_discount_policy(std::unique_ptr<DiscountPolicy> policy) { discount_policy = std::move(policy); }

    std::unique_ptr<DiscountPolicy> discount_policy;

private:
    Result<MarketIndex> discount_index(const EquityForward& forward) const;
    Result<double> record_value(const EquityForwardPosition& position, const MarketIndex& discounting,
                                const ValueRecording& recording, ValuationState& state) const;
};

}  // namespace corvane
