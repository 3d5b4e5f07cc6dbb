/*
 * Values deliverable and non-deliverable FX forwards and reports their fair rate, sensitivities,
 * value currency and cashflows. The main split is whether a non-deliverable forward has fixed: if
 * so it is a known amount discounted on the settlement currency's curve, otherwise it is valued
 * from the forward rate. Pricing makes that split with settlement_fixing on the valuation state,
 * while market_data_request, which has no state yet, uses fixed_by and the stored fixings. value
 * leaves its recorded price in the state, and sensitivities sweeps the tape from there before it
 * reads any adjoint.
 */
#include "pricers/fx/fx_forward_pricer.hpp"

#include <string>

#include "foundation/errors/core_error.hpp"
#include "foundation/errors/internal_fault.hpp"
#include "foundation/text/float_text.hpp"
#include "indices/fxpair.hpp"
#include "pricers/fx/fx_discounting.hpp"
#include "pricers/known_fixing.hpp"
#include "pricers/pillar_adjoints.hpp"

namespace corvane {

namespace {

CoreError policy_required() { return CoreError::invalid_value("Discount policy required for FX forward pricing"); }

// The fixing index of the forward's rate: the pair base/quote.
MarketIndex fixing_index(const FxForward& forward) {
    return MarketIndex::fx_pair(*FxPair::validate(forward.base_currency, forward.quote_currency));
}

// The FX fixing a non-deliverable forward settles on, once it has fixed by the
// evaluation date; none for a deliverable forward or one still to fix.
Result<std::optional<double>> settlement_fixing(const FxForward& forward, const ValuationState& state) {
    const auto* ndf = std::get_if<NonDeliverableSettlement>(&forward.settlement);
    // An empty optional is a normal answer here, not an error, and sends callers down the
    // forward-rate path.
    if (ndf == nullptr) return std::optional<double>();
    return known_fixing(state, fixing_index(forward), ndf->fixing_date);
}

// The discount index of the currency a non-deliverable forward settles in.
Result<MarketIndex> settlement_index(const DiscountPolicy& policy, const FxForward& forward) {
    // std::get throws for a deliverable forward, so callers must already know that the trade is
    // non-deliverable.
    const auto& ndf = std::get<NonDeliverableSettlement>(forward.settlement);
    return policy.discount_index(FxCurrencyDescriptor(ndf.settlement_currency));
}

// What a non-deliverable forward fixed at X settles per unit of notional on
// delivery, in its settlement currency: X - K in the quote currency, (X - K) / X in
// the base currency.
Result<double> settlement_per_unit(const FxForward& forward, double fixing) {
    const auto& ndf = std::get<NonDeliverableSettlement>(forward.settlement);
    // forward_points cannot stand in here, because turning them into a rate takes a spot, and a
    // fixed trade no longer uses one.
    if (!forward.forward_price) {
        return CoreError::invalid_value(
            TradeQuote{"Non-deliverable FX forward ", forward.identifier,
                       " fixed on " + ndf.fixing_date.to_string() +
                           " settles against its forward_price, which it does not give"});
    }
    // Fixed at 1.25 against a forward_price of 1.20, the difference is 0.05 in the quote currency;
    // settled in the base currency it is 0.05 / 1.25 = 0.04.
    const double difference = fixing - *forward.forward_price;
    if (ndf.settlement_currency == forward.quote_currency) return difference;
    if (ndf.settlement_currency == forward.base_currency) return difference / fixing;
    // A third currency would need a further exchange rate, which the trade does not supply.
    return CoreError::invalid_value(TradeQuote{
        "Non-deliverable FX forward ", forward.identifier,
        " settles in " + std::string(currency_code(ndf.settlement_currency)) + ", which is neither " +
            std::string(currency_code(forward.base_currency)) + " nor " +
            std::string(currency_code(forward.quote_currency))});
}

// The value of a non-deliverable forward fixed at X, in its settlement currency: its
// known settlement, paid on delivery, discounted on the settlement currency's curve.
Result<DualFwd> fixed_value(const FxForwardPosition& position, double fixing, const DiscountPolicy& policy,
                            const ValuationState& state) {
    const FxForward& forward = position.instrument;
    const double per_unit = CORVANE_TRY(settlement_per_unit(forward, fixing));
    const MarketIndex index = CORVANE_TRY(settlement_index(policy, forward));
    const CurveElement* curve = CORVANE_TRY(MarketDataResponse::curve(state.response, index));
    const DualFwd discount = CORVANE_TRY(curve->borrow()->discount_factor(forward.delivery_date));
    // Of these factors only the discount carries derivatives, so a fixed forward is sensitive to
    // this one curve. A notional of 1,000,000 at 0.05 per unit and a factor of 0.98 gives 49,000
    // before the side's sign.
    return (discount * (position.notional * per_unit)) * side_sign(position.side);
}

// The rate a forward without a forward_price delivers at: today's spot plus its
// forward_points (a forward_price is the rate itself, which callers read). A rate
// that is not positive exchanges nothing meaningful and is refused, naming the trade.
template <class N>
Result<N> contract_rate(const FxForward& forward, const N& spot) {
    // Callers must test forward_price first; reaching this point with one set is a programming
    // error, not bad input.
    CORVANE_ASSERT(!forward.forward_price, "contract rate from points asked of an FX forward with a forward_price");
    if (!forward.forward_points) return CoreError::value_not_set("Either forward price or forward points");
    // The points are added as they stand, in units of the rate: spot 1.10 with points of -0.02
    // gives 1.08. With N = DualFwd the sum stays dependent on the spot, with N = double it is a
    // plain number.
    const N contract = spot + *forward.forward_points;
    // Written as a negated comparison so that NaN is refused too.
    if (!(value_of(contract) > 0.0)) {
        return CoreError::invalid_value(TradeQuote{
            "FxForward ", forward.identifier,
            " has a contract rate of " + message_float(value_of(contract)) + " (spot " +
                message_float(value_of(spot)) + " plus forward_points " + message_float(*forward.forward_points) +
                "); it must be positive"});
    }
    return contract;
}

}  // namespace

std::optional<MarketDataRequest> FxForwardPricer::market_data_request(const FxForwardPosition& position,
                                                                      Date evaluation_date,
                                                                      const FixingStore& stored) const {
    if (!discount_policy) return std::nullopt;
    const FxForward& forward = position.instrument;
    std::vector<FixingRequirement> fixings;
    if (const auto* ndf = std::get_if<NonDeliverableSettlement>(&forward.settlement)) {
        // Asked for whether or not the trade counts as fixed below, so the pricing step can find
        // the fixing in its market data.
        if (std::optional<FixingRequirement> fixing =
                fixing_requirement(fixing_index(forward), ndf->fixing_date, evaluation_date)) {
            fixings.push_back(std::move(*fixing));
        }
    }
    if (fixed_by(forward, evaluation_date, stored)) {
        // A known amount: the settlement currency's curve is all it needs.
        std::vector<MarketDataElement> elements;
        // A policy error only leaves the element out here; value meets the same error in
        // settlement_index and returns it.
        if (Result<MarketIndex> index = settlement_index(*discount_policy, forward); index.ok()) {
            elements.push_back({MarketDataElementKind::DiscountCurve, std::move(index).take()});
        }
        return MarketDataRequest{}.with_elements(std::move(elements)).with_fixings(std::move(fixings));
    }
    // Still open, or deliverable: the forward rate needs both discount curves and the spot.
    return MarketDataRequest{}
        .with_elements(fx_discount_curve_elements(*discount_policy, forward.base_currency, forward.quote_currency))
        .with_fixings(std::move(fixings))
        .with_fx_pairs({CurrencyPair{forward.base_currency, forward.quote_currency}});
}

Result<double> FxForwardPricer::value(const FxForwardPosition& position, ValuationState& state) const {
    // Named so that it lives until the method returns and covers all the curve and spot reads
    // below.
    const ValueRecording recording(state.tape, state.response);
    if (!discount_policy) return policy_required();
    const FxForward& forward = position.instrument;
    DualFwd value;
    // The condition tests whether a fixing is present, not its size, so a fixing of 0.0 would
    // still take this branch.
    if (const std::optional<double> fixing = CORVANE_TRY(settlement_fixing(forward, state))) {
        value = CORVANE_TRY(fixed_value(position, *fixing, *discount_policy, state));
    } else {
        const FxDiscountIndices indices =
            CORVANE_TRY(fx_discount_indices(*discount_policy, forward.base_currency, forward.quote_currency));
        const FxForwardRate rate = CORVANE_TRY(
            fx_forward_rate(state, indices, forward.base_currency, forward.quote_currency, forward.delivery_date));
        const DualFwd notional = DualFwd(position.notional);
        if (forward.forward_price) {
            // The gain per unit of base is in the quote currency, hence the quote factor. With
            // notional 1,000,000, forward 1.12, forward_price 1.10 and factor 0.96 this is 19,200
            // before the side's sign.
            value = ((notional * (rate.forward - *forward.forward_price)) * rate.quote_discount) *
                    side_sign(position.side);
        } else {
            // The contract rate moves with today's spot, so the spot acts on both terms of the
            // difference: with factors 0.98 and 0.96 their gap changes by 0.98 / 0.96 - 1, about
            // 0.0208, per unit of spot.
            const DualFwd contract = CORVANE_TRY(contract_rate(forward, rate.spot));
            value = ((notional * (rate.forward - contract)) * rate.quote_discount) * side_sign(position.side);
        }
    }
    // Keeps the recorded number, which sensitivities needs as the start of its sweep; the caller
    // gets the plain value.
    state.price = value;
    return value.v();
}

// Leaves state.price alone, so asking for the fair rate does not disturb a price already recorded.
// Notional, side and forward_price play no part in the result.
Result<double> FxForwardPricer::fair_rate(const FxForwardPosition& position, ValuationState& state) const {
    if (!discount_policy) return policy_required();
    const FxForward& forward = position.instrument;
    // Once fixed, the forward settles on its fixing whatever the market does.
    if (const std::optional<double> fixing = CORVANE_TRY(settlement_fixing(forward, state))) return *fixing;
    const FxDiscountIndices indices =
        CORVANE_TRY(fx_discount_indices(*discount_policy, forward.base_currency, forward.quote_currency));
    const FxForwardRate rate = CORVANE_TRY(
        fx_forward_rate(state, indices, forward.base_currency, forward.quote_currency, forward.delivery_date));
    return rate.forward.v();
}

Result<Sensitivities> FxForwardPricer::sensitivities(const FxForwardPosition& position, ValuationState& state) const {
    // Has to come first, as adjoints read before the sweep would not belong to this price. The
    // lambda gives it a way to run value on the same state.
    CORVANE_TRY(sweep_from_price(state, [&] { return value(position, state); }, "Missing value in FX forward state"));
    if (!discount_policy) return policy_required();
    const FxForward& forward = position.instrument;
    PillarAdjoints adjoints;
    // The same split as in value, so the pillars reported are those of the curves the price was
    // built on.
    if (CORVANE_TRY(settlement_fixing(forward, state))) {
        const MarketIndex index = CORVANE_TRY(settlement_index(*discount_policy, forward));
        const CurveElement* curve = CORVANE_TRY(MarketDataResponse::curve(state.response, index));
        CORVANE_TRY(append_pillar_adjoints(*curve->borrow(), adjoints, MissingPillarNode::Zero));
    } else {
        const FxDiscountIndices indices =
            CORVANE_TRY(fx_discount_indices(*discount_policy, forward.base_currency, forward.quote_currency));
        CORVANE_TRY(append_fx_curve_adjoints(state, indices, adjoints));
    }
    // Also runs for a fixed forward, whose value does not use the spot; the rate's entry, when the
    // response has FX rates, is then 0.
    CORVANE_TRY(append_fx_rate_adjoints(state, forward.base_currency, forward.quote_currency, adjoints));
    return Sensitivities().set_labels(std::move(adjoints.labels)).set_values(std::move(adjoints.values)).build();
}

// Follows the branches of value: an open non-deliverable forward is still valued in the quote
// currency, so one that settles in the base currency changes its value currency once it fixes.
Result<Currency> FxForwardPricer::value_currency(const FxForwardPosition& position,
                                                 const ValuationState& state) const {
    const FxForward& forward = position.instrument;
    if (CORVANE_TRY(settlement_fixing(forward, state))) {
        return std::get<NonDeliverableSettlement>(forward.settlement).settlement_currency;
    }
    return forward.quote_currency;
}

// Needs only the trade, a date and the stored fixings, so it can run before market data is
// resolved. For a fixing date of the 10th it is false on the 9th, depends on the store on the 10th
// and is true from the 11th.
bool FxForwardPricer::fixed_by(const FxForward& forward, Date evaluation_date, const FixingStore& fixings) {
    const auto* ndf = std::get_if<NonDeliverableSettlement>(&forward.settlement);
    if (ndf == nullptr || evaluation_date < ndf->fixing_date) return false;
    // Past the fixing date the store is not consulted: a missing fixing does not turn the trade
    // back into an open one.
    if (ndf->fixing_date < evaluation_date) return true;
    // A pair that fails validation has no index to look up, so the trade counts as not fixed.
    const Result<FxPair> pair = FxPair::validate(forward.base_currency, forward.quote_currency);
    return pair.ok() && fixings.find(MarketIndex::fx_pair(*pair), ndf->fixing_date).has_value();
}

Result<CashflowTable> FxForwardPricer::cashflows(const FxForwardPosition& position,
                                                 const ValuationState& state) const {
    const FxForward& forward = position.instrument;
    CashflowTable table;
    if (const auto* ndf = std::get_if<NonDeliverableSettlement>(&forward.settlement)) {
        const std::optional<double> fixing = CORVANE_TRY(settlement_fixing(forward, state));
        // Stays empty until the fixing is known; the settlement row is still written, with its
        // date and currency but no amount.
        std::optional<double> amount;
        if (fixing) amount = position.notional * CORVANE_TRY(settlement_per_unit(forward, *fixing));
        table.push_row(forward.delivery_date, "FxSettlement", amount, fixing, 0.0, ndf->settlement_currency,
                       std::nullopt, std::nullopt, 0);
        return table;
    }
    double contract = 0.0;
    if (forward.forward_price) {
        contract = *forward.forward_price;
    } else {
        // Only a forward quoted in points reads the spot, so one with a forward_price gives its
        // cashflows without any FX rate in the response.
        const double spot =
            CORVANE_TRY(MarketDataResponse::fx_rate(state.response, forward.base_currency, forward.quote_currency)).v();
        contract = CORVANE_TRY(contract_rate(forward, spot));
    }
    table.push_row(forward.delivery_date, "FxDelivery", position.notional, std::nullopt, 0.0, forward.base_currency,
                   std::nullopt, std::nullopt, 0);
    // The quote leg is the notional converted at the contract rate: 1,000,000 at 1.08 gives
    // 1,080,000, on the same delivery date as the base leg.
    table.push_row(forward.delivery_date, "FxDelivery", position.notional * contract, std::nullopt, 0.0,
                   forward.quote_currency, std::nullopt, std::nullopt, 1);
    return table;
}

}  // namespace corvane
