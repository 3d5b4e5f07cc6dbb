#include "pricers/fx/fx_forward_pricer.hpp"

#include "pricers/fx/fx_discounting.hpp"
#include "pricers/pillar_adjoints.hpp"

namespace corvane {

namespace {

CoreError policy_required() { return CoreError::invalid_value("Discount policy required for FX forward pricing"); }

}  // namespace

std::optional<MarketDataRequest> FxForwardPricer::market_data_request(const FxForwardPosition& position) const {
    if (!discount_policy) return std::nullopt;
    const FxForward& forward = position.instrument;
    return MarketDataRequest{}
        .with_elements(fx_discount_curve_elements(*discount_policy, forward.base_currency, forward.quote_currency))
        .with_fx_pairs({CurrencyPair{forward.base_currency, forward.quote_currency}});
}

Result<double> FxForwardPricer::value(const FxForwardPosition& position, ValuationState& state) const {
    const ValueRecording recording(state.response);
    if (!discount_policy) return policy_required();
    const FxForward& forward = position.instrument;
    const FxDiscountIndices indices =
        CORVANE_TRY(fx_discount_indices(*discount_policy, forward.base_currency, forward.quote_currency));
    const FxForwardRate rate = CORVANE_TRY(
        fx_forward_rate(state, indices, forward.base_currency, forward.quote_currency, forward.delivery_date));
    const DualFwd notional = DualFwd::variable(position.notional);
    DualFwd value;
    if (forward.forward_price) {
        value = ((notional * (rate.forward - *forward.forward_price)) * rate.quote_discount) *
                side_sign(position.side);
    } else if (forward.forward_points) {
        const DualFwd contract = rate.spot + *forward.forward_points;
        value = ((notional * (rate.forward - contract)) * rate.quote_discount) * side_sign(position.side);
    } else {
        return CoreError::value_not_set("Either forward price or forward points");
    }
    state.price = value;
    return value.v();
}

Result<double> FxForwardPricer::fair_rate(const FxForwardPosition& position, ValuationState& state) const {
    if (!discount_policy) return policy_required();
    const FxForward& forward = position.instrument;
    const FxDiscountIndices indices =
        CORVANE_TRY(fx_discount_indices(*discount_policy, forward.base_currency, forward.quote_currency));
    const FxForwardRate rate = CORVANE_TRY(
        fx_forward_rate(state, indices, forward.base_currency, forward.quote_currency, forward.delivery_date));
    return rate.forward.v();
}

Result<Sensitivities> FxForwardPricer::sensitivities(const FxForwardPosition& position, ValuationState& state) const {
    CORVANE_TRY(sweep_from_price(state, [&] { return value(position, state); }, "Missing value in FX forward state"));
    if (!discount_policy) return policy_required();
    const FxForward& forward = position.instrument;
    const FxDiscountIndices indices =
        CORVANE_TRY(fx_discount_indices(*discount_policy, forward.base_currency, forward.quote_currency));
    PillarAdjoints adjoints;
    CORVANE_TRY(append_fx_curve_adjoints(state, indices, adjoints));
    CORVANE_TRY(append_fx_rate_adjoints(state, forward.base_currency, forward.quote_currency, adjoints));
    return Sensitivities().set_labels(std::move(adjoints.labels)).set_values(std::move(adjoints.values)).build();
}

}  // namespace corvane
