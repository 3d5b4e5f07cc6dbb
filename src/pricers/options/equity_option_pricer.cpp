/*
 * Values a European equity option from the day's spot fixing, a discount curve, an optional
 * dividend curve and a volatility surface. The public valuation wraps an inner one that does the
 * work, adding the option's details to a failure. The inner one makes the spot a tape variable,
 * builds the forward from it and leaves both spot and price on the state. The sensitivities sweep
 * from that price and read the adjoints of the spot, the surface and the curves.
 */
#include "pricers/options/equity_option_pricer.hpp"

#include "ad/composites.hpp"
#include "indices/shown_index.hpp"
#include "pricers/equity/equity_spot.hpp"
#include "pricers/options/black_price.hpp"
#include "pricers/pillar_adjoints.hpp"

namespace corvane {

namespace {

InstrumentDescriptorValues option_descriptor(const EquityEuropeanOption& option) {
    return InstrumentDescriptorValues(AssetClass::Equity, std::nullopt, option.currency);
}

}  // namespace

// The request, the valuation and the sensitivities all resolve the discount curve here, which
// keeps them on the same one.
Result<MarketIndex> EquityOptionPricer::discount_index(const EquityEuropeanOption& option) const {
    if (!discount_policy) return option.market_index;
    return discount_policy->discount_index(option_descriptor(option));
}

std::optional<MarketDataRequest> EquityOptionPricer::market_data_request(const EquityOptionPosition& position,
                                                                         Date evaluation_date) const {
    const EquityEuropeanOption& option = position.instrument;
    Result<MarketIndex> discounting = discount_index(option);
    // The policy's error is dropped at this point; the valuation resolves the policy again and
    // reports the failure with its context.
    if (!discounting.ok()) return std::nullopt;
    std::vector<MarketDataElement> elements{{MarketDataElementKind::DiscountCurve, std::move(discounting).take()},
                                            {MarketDataElementKind::DividendCurveIfAvailable, option.market_index},
                                            {MarketDataElementKind::VolatilitySurface, option.market_index}};
    return MarketDataRequest{}
        .with_elements(std::move(elements))
        .with_fixings({FixingRequirement{option.market_index, evaluation_date, false}});
}

Result<double> EquityOptionPricer::value(const EquityOptionPosition& position, ValuationState& state) const {
    const EquityEuropeanOption& option = position.instrument;
    Result<double> value = value_until_failure(position, state);
    if (!value) {
        return option_pricing_context(std::move(value).error(), {"EquityOption", option.identifier},
                                      shown_index(option.market_index), option.expiry_date);
    }
    return value;
}

Result<double> EquityOptionPricer::value_until_failure(const EquityOptionPosition& position,
                                                       ValuationState& state) const {
    const EquityEuropeanOption& option = position.instrument;
    const MarketIndex discounting = CORVANE_TRY(discount_index(option));
    const double time = year_fraction(option.day_counter, state.evaluation_date, option.expiry_date);
    // Recording opens before the spot becomes a variable, and the response's inputs are linked
    // only after that and after the check that a response exists.
    const ValueRecording recording(state.tape);
    if (!state.response) return dcf_response_missing_error();
    const double fixing = CORVANE_TRY(equity_spot(state.response, option.market_index, state.evaluation_date));
    const DualFwd spot = DualFwd::variable(fixing);
    // The sensitivities read the adjoint from this very node, so the spot stored must be the one
    // the forward is built on.
    state.spot = spot;
    recording.link_inputs(state.response);
    const CurveElement* curve = CORVANE_TRY(MarketDataResponse::curve(state.response, discounting));
    const DualFwd discount = CORVANE_TRY(curve->borrow()->discount_factor(option.expiry_date));
    // Without a dividend curve the factor stays at a constant 1. A curve that is present but
    // cannot give a factor at expiry ends the valuation.
    DualFwd dividend(1.0);
    if (const Result<const DividendCurveElement*> dividends =
            MarketDataResponse::dividend_curve(state.response, option.market_index);
        dividends.ok()) {
        dividend = CORVANE_TRY((*dividends)->borrow()->discount_factor(option.expiry_date));
    }
    // With dividend factor 0.99, spot 100 and discount factor 0.9 the forward is 99 / 0.9 = 110.
    const DualFwd forward = record_mul_div_expr(dividend, spot, discount);
    // The strike is taken from the forward's value alone, so the sweep treats it as fixed. On a
    // forward of 110 a Relative value of -10 gives 100.
    const double strike = additive_strike(option.strike, forward.v());
    const bool call = option.option_type == OptionType::Call;
    DualFwd black;
    // Time to expiry would be 0 here, which the Black formula refuses.
    if (option.expiry_date == state.evaluation_date) {
        // Expiring today: exercised or not on today's spot, no volatility left.
        black = intrinsic_value(forward, strike, call);
    } else {
        // The effective strike is read at the surface's own key: the strike itself, or
        // its distance from the forward on a smile quoted relative to the money.
        const VolatilitySurfaceElement* surface =
            CORVANE_TRY(MarketDataResponse::volatility_surface(state.response, option.market_index));
        const auto view = surface->borrow();
        const DualFwd volatility =
            CORVANE_TRY(view->volatility_at_date(option.expiry_date, view->key_at(strike, forward)));
        black = CORVANE_TRY(option_price(view->volatility_type(), forward, strike, volatility, time, call));
    }
    // With discount factor 0.9, an option value of 12, notional 1,000 and a side sign of -1 the
    // result is -10,800.
    const DualFwd value = (discount * black) * (side_sign(position.side) * position.notional);
    state.price = value;
    return value.v();
}

Result<Sensitivities> EquityOptionPricer::sensitivities(const EquityOptionPosition& position,
                                                        ValuationState& state) const {
    // The sweep must be done before any adjoint below is read; the lambda gives the helper a way
    // to obtain a missing price.
    CORVANE_TRY(sweep_from_price(
        state, [&] { return value(position, state); },
        "State does not contain price, altough it was requested."));
    const EquityEuropeanOption& option = position.instrument;
    const MarketIndex discounting = CORVANE_TRY(discount_index(option));
    // A state can hold a price without a spot if something other than this pricer filled it, and
    // the optional is dereferenced below.
    if (!state.spot) return CoreError::unexpected("Spot not recorded on state");
    PillarAdjoints adjoints;
    // Labels and values are matched by position, so each push to one needs its partner in the
    // other.
    adjoints.labels.push_back(option.market_index.to_string());
    adjoints.values.push_back(CORVANE_TRY(adjoint_value(*state.spot)));
    // The surface is needed here even for an option expiring today, whose valuation never reads
    // it.
    const VolatilitySurfaceElement* surface =
        CORVANE_TRY(MarketDataResponse::volatility_surface(state.response, option.market_index));
    CORVANE_TRY(append_pillar_adjoints(*surface->borrow(), adjoints));
    const CurveElement* curve = CORVANE_TRY(MarketDataResponse::curve(state.response, discounting));
    CORVANE_TRY(append_pillar_adjoints(*curve->borrow(), adjoints));
    // The same tolerance as in the valuation: with no dividend curve the list simply ends after
    // the discount pillars.
    if (const Result<const DividendCurveElement*> dividends =
            MarketDataResponse::dividend_curve(state.response, option.market_index);
        dividends.ok()) {
        CORVANE_TRY(append_pillar_adjoints(*(*dividends)->borrow(), adjoints));
    }
    return Sensitivities().set_labels(std::move(adjoints.labels)).set_values(std::move(adjoints.values)).build();
}

}  // namespace corvane
