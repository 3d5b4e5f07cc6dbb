// FxForwardPricer: values a deliverable or non-deliverable FX forward from the spot
// FX rate and one discount curve per currency, F = S x DF_base / DF_quote, as
// sign x N x (F - K) x DF_quote in the quote currency. The contract rate K is the
// outright forward price when one is given (it wins over points given beside it),
// else the spot plus the forward points. Every operation needs the discount policy
// that names the curves. A non-deliverable forward is valued as the deliverable
// one until it fixes. Once fixed (its fixing date before the evaluation date, or
// on it with the day's fixing known) it pays a known amount on delivery, from its
// stored FX fixing X of the pair base/quote: N x (X - K) when it settles in the
// quote currency, N x (X - K) / X in the base currency; it is valued in the
// settlement currency on that currency's curve alone, with no spot and no other
// curve.
//
// Its cashflow table: a deliverable forward exchanges N of the base currency (leg 0)
// against N x K of the quote currency (leg 1) on delivery; a non-deliverable one
// settles one amount on delivery, in its settlement currency, known once it has
// fixed: the difference above, received by the long side when positive.
#pragma once

#include <memory>
#include <optional>

#include "discount_policies/discount_policy.hpp"
#include "environment/market_data_request.hpp"
#include "environment/sensitivities/sensitivities.hpp"
#include "evaluation_results/cashflow_table.hpp"
#include "fixings/fixing_store.hpp"
#include "foundation/errors/result.hpp"
#include "instruments/fx/fx_forward.hpp"
#include "pricers/position.hpp"
#include "pricers/valuation_state.hpp"

namespace corvane {

using FxForwardPosition = Position<FxForward>;

class FxForwardPricer {
public:
    // The two discount curves (policy order, no repeats), the pair (base, quote) and
    // the FX fixing of a non-deliverable forward whose fixing date has come; once
    // it has fixed by the `stored` fixings (see fixed_by), the settlement
    // currency's curve and the fixing alone. None without a policy.
    std::optional<MarketDataRequest> market_data_request(const FxForwardPosition& position, Date evaluation_date,
                                                         const FixingStore& stored = FixingStore()) const;
    // Records afresh when the state is swept; stores the active value in
    // state.price. A contract rate of spot plus forward_points that is not positive
    // is InvalidValue "FxForward '<identifier>' has a contract rate of <rate> ...",
    // here and in cashflows.
    Result<double> value(const FxForwardPosition& position, ValuationState& state) const;
    // F on the tape as it stands (the FX fixing once a non-deliverable forward has
    // fixed); state.price is left alone.
    Result<double> fair_rate(const FxForwardPosition& position, ValuationState& state) const;
    // Pillars of the base and quote curves (of the settlement curve once fixed),
    // then the FX rate "BASE/QUOTE" when the response holds it.
    Result<Sensitivities> sensitivities(const FxForwardPosition& position, ValuationState& state) const;
    // The currency of the value: the quote currency, the settlement currency once fixed.
    Result<Currency> value_currency(const FxForwardPosition& position, const ValuationState& state) const;
    // Whether a non-deliverable forward has fixed by `evaluation_date`: its fixing
    // date before it, or on it with the day's fixing stored in `fixings`, as the
    // value reads it. It then settles a known amount. A fixing missing before the
    // evaluation date is named when the request is resolved.
    static bool fixed_by(const FxForward& forward, Date evaluation_date, const FixingStore& fixings);
    // The exchange (or settlement) on the response's spot and fixing.
    Result<CashflowTable> cashflows(const FxForwardPosition& position, const ValuationState& state) const;

    void set_discount_policy(std::unique_ptr<DiscountPolicy> policy) { discount_policy = std::move(policy); }

    std::unique_ptr<DiscountPolicy> discount_policy;
};

}  // namespace corvane
