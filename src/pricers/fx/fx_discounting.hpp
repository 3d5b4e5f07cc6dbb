// Discounting of the two currencies of an FX instrument: each currency is shown to
// the discount policy on its own (asset class Fx, no index), and the answers are
// the base and the quote discount indices.
#pragma once

#include <vector>

#include "ad/forward.hpp"
#include "discount_policies/discount_policy.hpp"
#include "environment/market_data_request.hpp"
#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "pricers/pillar_adjoints.hpp"
#include "pricers/valuation_state.hpp"
#include "time/date.hpp"

namespace corvane {

struct FxDiscountIndices {
    MarketIndex base;
    MarketIndex quote;
};

// The base index first; the first error of the policy unchanged.
Result<FxDiscountIndices> fx_discount_indices(const DiscountPolicy& policy, Currency base, Currency quote);

// The discount-curve elements of the request: base then quote, a currency whose
// policy answer fails adding nothing, an index already listed not repeated.
std::vector<MarketDataElement> fx_discount_curve_elements(const DiscountPolicy& policy, Currency base,
                                                          Currency quote);

// F = S x DF_b / DF_q at `date`, one tape node over the spot and both factors.
// Also gives DF_q, the factor of the quote currency, and the spot S.
struct FxForwardRate {
    DualFwd forward;
    DualFwd quote_discount;
    DualFwd spot;
};
Result<FxForwardRate> fx_forward_rate(const ValuationState& state, const FxDiscountIndices& indices,
                                      Currency base, Currency quote, Date date);

// After the sweep: the pillars of the base curve, then of the quote curve (a pillar
// without tape node counts 0).
Result<void> append_fx_curve_adjoints(const ValuationState& state, const FxDiscountIndices& indices,
                                               PillarAdjoints& out);
// The FX rate of (base, quote) labelled "BASE/QUOTE" when the response has FX
// rates (0 without tape node).
Result<void> append_fx_rate_adjoints(const ValuationState& state, Currency base, Currency quote,
                                     PillarAdjoints& out);

}  // namespace corvane
