/*
 * Values an equity forward, reads its sensitivities and lists its settlement. value picks the
 * discount curve and opens the recording, and record_value then computes the price, leaving the
 * active spot and price in the ValuationState. sensitivities sweeps back from that price and
 * collects the adjoints of the spot and of the curves used. Both choose the growth curve through
 * growth_curve, so the pillars reported belong to the curves that were priced on. cashflows needs
 * no recording and reads only the spot fixing, on the delivery date alone.
 */
#include "pricers/equity/equity_forward_pricer.hpp"

#include "ad/composites.hpp"
#include "pricers/equity/equity_spot.hpp"
#include "pricers/pillar_adjoints.hpp"

namespace corvane {

Result<MarketIndex> EquityForwardPricer::discount_index(const EquityForward& forward) const {
    if (!discount_policy) return forward.market_index;
    return discount_policy->discount_index(equity_forward_descriptor(forward));
}

std::optional<MarketDataRequest> EquityForwardPricer::market_data_request(
    const EquityForwardPosition& position) const {
    const EquityForward& forward = position.instrument;
    Result<MarketIndex> discounting = discount_index(forward);
    if (!discounting.ok()) return std::nullopt;
    // The equity's own curve is required only when it is also the discount curve.
    const bool own_discounting = *discounting == forward.market_index;
    std::vector<MarketDataElement> elements{
        {own_discounting ? MarketDataElementKind::DiscountCurve : MarketDataElementKind::DiscountCurveIfAvailable,
         forward.market_index},
        {MarketDataElementKind::DividendCurveIfAvailable, forward.market_index}};
    if (!own_discounting) elements.push_back({MarketDataElementKind::DiscountCurve, std::move(discounting).take()});
    return MarketDataRequest{}
        .with_elements(std::move(elements))
        .with_fixings({FixingRequirement{forward.market_index, position.trade_date, false}});
}

Result<const CurveElement*> EquityForwardPricer::growth_curve(const EquityForward& forward,
                                                             const MarketDataResponse::Slot& response) const {
    Result<const CurveElement*> own = MarketDataResponse::curve(response, forward.market_index);
    // An empty response returns the first lookup's error at once, since a second lookup could not
    // succeed either. Otherwise a failed lookup of the equity's own curve falls back on the
    // discount curve.
    if (own.ok() || !response) return own;
    return MarketDataResponse::curve(response, CORVANE_TRY(discount_index(forward)));
}

Result<double> EquityForwardPricer::value(const EquityForwardPosition& position, ValuationState& state) const {
    // Resolved before the recording opens, so a policy failure returns without touching the tape.
    const MarketIndex discounting = CORVANE_TRY(discount_index(position.instrument));
    const ValueRecording recording(state.tape);
    return record_value(position, discounting, recording, state);
}

Result<double> EquityForwardPricer::record_value(const EquityForwardPosition& position,
                                                 const MarketIndex& discounting, const ValueRecording& recording,
                                                 ValuationState& state) const {
    const EquityForward& forward = position.instrument;
    // Tested before the spot is read, so a missing response gets its own error and not one about a
    // fixing.
    if (!state.response) return dcf_response_missing_error();
    const double fixing = CORVANE_TRY(equity_spot(state.response, forward.market_index, state.evaluation_date));
    // The fixing is a plain number; making it a variable gives it an adjoint of its own, which
    // sensitivities reads back through state.spot.
    const DualFwd spot = DualFwd::variable(fixing);
    state.spot = spot;
    recording.link_inputs(state.response);
    // When this is the discount curve, growth and discounting cancel on the spot: D x (S x Q / D -
    // K) = S x Q - D x K.
    const CurveElement* equity_curve = CORVANE_TRY(growth_curve(forward, state.response));
    const DualFwd equity_discount = CORVANE_TRY(equity_curve->borrow()->discount_factor(forward.delivery_date));
    const CurveElement* curve = CORVANE_TRY(MarketDataResponse::curve(state.response, discounting));
    const DualFwd discount = CORVANE_TRY(curve->borrow()->discount_factor(forward.delivery_date));
    // A factor of 1 leaves the forward price unchanged, so a missing dividend curve is no error. A
    // curve that is there but cannot give the factor does fail the valuation.
    DualFwd dividend(1.0);
    if (const Result<const DividendCurveElement*> dividends =
            MarketDataResponse::dividend_curve(state.response, forward.market_index);
        dividends.ok()) {
        dividend = CORVANE_TRY((*dividends)->borrow()->discount_factor(forward.delivery_date));
    }
    // With spot 100, dividend factor 0.98 and equity factor 0.95 the forward price is 98 / 0.95 =
    // 103.158. At a strike of 100, a discount factor of 0.96, a notional of 10 and sign +1, the
    // value is 10 x 0.96 x 3.158 = 30.32.
    const DualFwd forward_price = record_mul_div_expr(spot, dividend, equity_discount);
    const DualFwd value = record_scaled2_shifted_product_expr(
        Constant(side_sign(position.side)), Constant(position.notional), discount, forward_price, forward.strike);
    state.price = value;
    return value.v();
}

Result<Sensitivities> EquityForwardPricer::sensitivities(const EquityForwardPosition& position,
                                                         ValuationState& state) const {
    // Runs before any adjoint is read; the spot tested below is the one the valuation stored.
    CORVANE_TRY(sweep_from_price(
        state, [&] { return value(position, state); },
        "Equity forward price was not recorded after valuation."));
    const EquityForward& forward = position.instrument;
    const MarketIndex discounting = CORVANE_TRY(discount_index(forward));
    if (!state.spot) return CoreError::unexpected("Equity forward spot was not recorded for sensitivities");
    PillarAdjoints adjoints;
    // Label and value are pushed together, since the two lists are matched by position.
    adjoints.labels.push_back(forward.market_index.to_string());
    adjoints.values.push_back(CORVANE_TRY(adjoint_value(*state.spot)));
    const CurveElement* equity_curve = CORVANE_TRY(growth_curve(forward, state.response));
    const CurveElement* curve = CORVANE_TRY(MarketDataResponse::curve(state.response, discounting));
    // The pointers are equal when the forward grows on the discount curve. Its pillars already
    // hold the effect of both uses, so listing them twice would count it double.
    if (equity_curve != curve) CORVANE_TRY(append_pillar_adjoints(*equity_curve->borrow(), adjoints));
    CORVANE_TRY(append_pillar_adjoints(*curve->borrow(), adjoints));
    if (const Result<const DividendCurveElement*> dividends =
            MarketDataResponse::dividend_curve(state.response, forward.market_index);
        dividends.ok()) {
        CORVANE_TRY(append_pillar_adjoints(*(*dividends)->borrow(), adjoints));
    }
    return Sensitivities().set_labels(std::move(adjoints.labels)).set_values(std::move(adjoints.values)).build();
}

Result<CashflowTable> EquityForwardPricer::cashflows(const EquityForwardPosition& position,
                                                     const ValuationState& state) const {
    const EquityForward& forward = position.instrument;
    std::optional<double> spot, amount;
    // On any other date, before or after delivery, the row is still written, but without amount
    // and fixing.
    if (forward.delivery_date == state.evaluation_date) {
        spot = CORVANE_TRY(equity_spot(state.response, forward.market_index, state.evaluation_date));
        // A notional of 10, a spot of 105 and a strike of 100 give 50; the position's side is not
        // applied.
        amount = position.notional * (*spot - forward.strike);
    }
    CashflowTable table;
    table.push_row(forward.delivery_date, "EquityForwardSettlement", amount, spot, 0.0, forward.currency,
                   std::nullopt, std::nullopt, 0);
    return table;
}

}  // namespace corvane
