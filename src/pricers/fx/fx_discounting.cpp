/*
 * Supplies FX pricing with its discount curves, its forward rate and the sensitivities that belong
 * to them. The base and quote indices answered by the policy serve first to request curves, then
 * to read discount factors, and at the end to collect pillar adjoints. The adjoint functions
 * append to a shared output and need the tape to have been swept beforehand.
 */
#include "pricers/fx/fx_discounting.hpp"

#include <algorithm>

#include "ad/composites.hpp"
#include "instruments/fx/fx_forward.hpp"

namespace corvane {

Result<FxDiscountIndices> fx_discount_indices(const DiscountPolicy& policy, Currency base, Currency quote) {
    MarketIndex base_index = CORVANE_TRY(policy.discount_index(FxCurrencyDescriptor(base)));
    MarketIndex quote_index = CORVANE_TRY(policy.discount_index(FxCurrencyDescriptor(quote)));
    return FxDiscountIndices{std::move(base_index), std::move(quote_index)};
}

std::vector<MarketDataElement> fx_discount_curve_elements(const DiscountPolicy& policy, Currency base,
                                                          Currency quote) {
    std::vector<MarketDataElement> elements;
    for (const Currency currency : {base, quote}) {
        Result<MarketIndex> index = policy.discount_index(FxCurrencyDescriptor(currency));
        // A failed answer is passed over because this function has no error to return;
        // fx_discount_indices reports the same failure when the trade is priced.
        if (!index.ok()) continue;
        MarketDataElement element{MarketDataElementKind::DiscountCurve, std::move(index).take()};
        // Both currencies may be discounted on one index, and its curve is then requested once.
        if (std::find(elements.begin(), elements.end(), element) == elements.end()) {
            elements.push_back(std::move(element));
        }
    }
    return elements;
}

Result<FxForwardRate> fx_forward_rate(const ValuationState& state, const FxDiscountIndices& indices,
                                      Currency base, Currency quote, Date date) {
    const CurveElement* base_curve = CORVANE_TRY(MarketDataResponse::curve(state.response, indices.base));
    const DualFwd base_discount = CORVANE_TRY(base_curve->borrow()->discount_factor(date));
    const CurveElement* quote_curve = CORVANE_TRY(MarketDataResponse::curve(state.response, indices.quote));
    const DualFwd quote_discount = CORVANE_TRY(quote_curve->borrow()->discount_factor(date));
    const DualFwd spot = CORVANE_TRY(MarketDataResponse::fx_rate(state.response, base, quote));
    // With spot 1.10, base factor 0.98 and quote factor 0.96 the forward is 1.078 / 0.96, about
    // 1.1229.
    return FxForwardRate{record_mul_div_expr(spot, base_discount, quote_discount), quote_discount, spot};
}

Result<void> append_fx_curve_adjoints(const ValuationState& state, const FxDiscountIndices& indices,
                                               PillarAdjoints& out) {
    for (const MarketIndex* index : {&indices.base, &indices.quote}) {
        const CurveElement* curve = CORVANE_TRY(MarketDataResponse::curve(state.response, *index));
        CORVANE_TRY(append_pillar_adjoints(*curve->borrow(), out, MissingPillarNode::Zero));
    }
    return {};
}

Result<void> append_fx_rate_adjoints(const ValuationState& state, Currency base, Currency quote,
                                     PillarAdjoints& out) {
    // Without FX rates there is nothing to label, which counts as success and leaves `out`
    // unchanged.
    if (!state.response || !state.response->fx) return {};
    for (const auto& [label, rate] : labelled_fx_rates(*state.response->fx, {CurrencyPair{base, quote}})) {
        out.labels.push_back(label);
        out.values.push_back(adjoint_or_zero(rate));
    }
    return {};
}

}  // namespace corvane
