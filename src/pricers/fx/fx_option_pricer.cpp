/*
 * Prices a European FX option on its forward and returns its sensitivities by reverse
 * differentiation. The request names the curves, the surface and the pair that the valuation then
 * reads from the response. The valuation records the forward and the quote discount, takes either
 * the intrinsic value or the surface's model, and leaves the active result in state.price. The
 * sensitivities hand that valuation to the sweep, then collect adjoints in a fixed order into one
 * pair of label and value lists.
 */
#include "pricers/fx/fx_option_pricer.hpp"

#include "indices/shown_index.hpp"
#include "pricers/fx/fx_discounting.hpp"
#include "pricers/options/black_price.hpp"
#include "pricers/pillar_adjoints.hpp"

namespace corvane {

namespace {

CoreError option_policy_required() { return CoreError::invalid_value("Discount policy required for FX option pricing"); }

}  // namespace

std::optional<MarketDataRequest> FxOptionPricer::market_data_request(const FxOptionPosition& position) const {
    if (!discount_policy) return std::nullopt;
    const FxEuropeanOption& option = position.instrument;
    std::vector<MarketDataElement> elements =
        fx_discount_curve_elements(*discount_policy, option.base_currency, option.quote_currency);
    // Asked for whatever the expiry, since no evaluation date is passed in here; sensitivities
    // reads the surface even for an option expiring today.
    elements.push_back({MarketDataElementKind::VolatilitySurface, option.market_index});
    return MarketDataRequest{}
        .with_elements(std::move(elements))
        .with_fx_pairs({CurrencyPair{option.base_currency, option.quote_currency}});
}

Result<double> FxOptionPricer::value(const FxOptionPosition& position, ValuationState& state) const {
    const FxEuropeanOption& option = position.instrument;
    Result<double> value = value_until_failure(position, state);
    // The one place where context is added: each early return of value_until_failure comes out
    // here, so a new failure there needs no wrapping of its own.
    if (!value) {
        return option_pricing_context(std::move(value).error(), {"FxOption", option.identifier},
                                      shown_index(option.market_index), option.expiry_date);
    }
    return value;
}

Result<double> FxOptionPricer::value_until_failure(const FxOptionPosition& position, ValuationState& state) const {
    // Set up before the forward is built, so that the active numbers below are made under this
    // recording.
    const ValueRecording recording(state.tape, state.response);
    if (!discount_policy) return option_policy_required();
    const FxEuropeanOption& option = position.instrument;
    const FxDiscountIndices indices =
        CORVANE_TRY(fx_discount_indices(*discount_policy, option.base_currency, option.quote_currency));
    const FxForwardRate rate = CORVANE_TRY(
        fx_forward_rate(state, indices, option.base_currency, option.quote_currency, option.expiry_date));
    // The strike is a plain number taken from the forward's value, so no derivative flows through
    // its resolution.
    const double strike = additive_strike(option.strike, rate.forward.v());
    const bool call = option.option_type == OptionType::Call;
    DualFwd black;
    if (option.expiry_date == state.evaluation_date) {
        // Expiring today: exercised or not on today's rate, no volatility left.
        black = intrinsic_value(rate.forward, strike, call);
    } else {
        const double time = year_fraction(option.day_counter, state.evaluation_date, option.expiry_date);
        const FxPair pair = CORVANE_TRY(fx_option_pair(option.market_index));
        const FxVolatilitySurface surface =
            CORVANE_TRY(MarketDataResponse::fx_volatility_surface(state.response, pair));
        const VolatilityType type = surface.surface->borrow()->volatility_type();
        if (surface.inverted && type == VolatilityType::Normal) {
            // A normal volatility is one of the rate's own units and does not carry over to 1 / rate.
            return CoreError::invalid_value("Normal volatility surface of FX pair " + pair.to_string() +
                                            " is quoted for the inverse pair");
        }
        // Kept active, so that the price's derivative can reach the surface pillars that
        // sensitivities collects.
        const DualFwd volatility =
            CORVANE_TRY(fx_volatility_at_date(*surface.surface, surface.inverted, option.expiry_date, strike,
                                              rate.forward));
        black = CORVANE_TRY(option_price(type, rate.forward, strike, volatility, time, call));
    }
    const DualFwd notional = DualFwd(position.notional);
    const DualFwd sign = DualFwd(side_sign(position.side));
    // The model price is per unit of base currency, in quote currency. With a discount of 0.95, a
    // price of 0.04, a notional of 1,000,000 and a sign of -1 the value is -38,000.
    const DualFwd value = ((rate.quote_discount * black) * notional) * sign;
    // The active number is stored as the start of the reverse sweep; the caller gets its plain
    // value alone.
    state.price = value;
    return value.v();
}

Result<Sensitivities> FxOptionPricer::sensitivities(const FxOptionPosition& position, ValuationState& state) const {
    // The sweep must come before the appends below, which read the adjoints it leaves.
    CORVANE_TRY(sweep_from_price(state, [&] { return value(position, state); }, "Missing value in FX option state"));
    // The policy is dereferenced just below, so it is checked here too instead of relying on value
    // having done so.
    if (!discount_policy) return option_policy_required();
    const FxEuropeanOption& option = position.instrument;
    const FxDiscountIndices indices =
        CORVANE_TRY(fx_discount_indices(*discount_policy, option.base_currency, option.quote_currency));
    PillarAdjoints adjoints;
    CORVANE_TRY(append_fx_curve_adjoints(state, indices, adjoints));
    const FxPair pair = CORVANE_TRY(fx_option_pair(option.market_index));
    const FxVolatilitySurface surface = CORVANE_TRY(MarketDataResponse::fx_volatility_surface(state.response, pair));
    CORVANE_TRY(append_pillar_adjoints(*surface.surface->borrow(), adjoints, MissingPillarNode::Fail));
    CORVANE_TRY(append_fx_rate_adjoints(state, option.base_currency, option.quote_currency, adjoints));
    return Sensitivities().set_labels(std::move(adjoints.labels)).set_values(std::move(adjoints.values)).build();
}

}  // namespace corvane
