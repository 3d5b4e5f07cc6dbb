/*
 * Prices caps, floors and single caplets through one set of helpers that work on a span of
 * caplets, a single caplet being a span of one. The request names the curves, the surface and the
 * fixings; the valuation then reads them from the response, records the sum of the caplet terms
 * and leaves it in state.price. The sensitivities sweep back from that price and collect the
 * adjoints of the same curves and surface, so they run the valuation first when no price is there.
 * The cashflow table stands apart: it uses plain numbers and stored fixings, and leaves the state
 * unchanged.
 */
#include "pricers/options/cap_floor_pricer.hpp"

#include <algorithm>
#include <optional>
#include <span>

#include "indices/rate_index.hpp"
#include "indices/shown_index.hpp"
#include "instruments/cashflows/cashflow.hpp"
#include "pricers/known_fixing.hpp"
#include "pricers/options/black_price.hpp"
#include "pricers/pillar_adjoints.hpp"

namespace corvane {

namespace {

InstrumentDescriptorValues cap_descriptor(const CapFloor& cap) {
    return InstrumentDescriptorValues(AssetClass::InterestRate, cap.market_index, cap.currency);
}

// The index slot stays empty here, unlike in cap_descriptor, so a discount policy is given only
// the asset class and the currency of a single caplet.
InstrumentDescriptorValues caplet_descriptor(const CapletFloorlet& caplet) {
    return InstrumentDescriptorValues(AssetClass::InterestRate, std::nullopt, caplet.currency);
}

// A caplet paid by the evaluation date (on it included, as every flow) is over: it
// adds nothing and needs no fixing.
bool paid(const CapletFloorlet& caplet, Date evaluation_date) { return is_paid_by(caplet.payment_date, evaluation_date); }

// The forward curve and surface of the index, and the curve the policy discounts
// on; a policy that cannot place the instrument adds nothing here, and the
// valuation reports it.
MarketDataRequest caplet_request(const DiscountPolicy* policy, const InstrumentDescriptor& descriptor,
                                 const MarketIndex& index, std::span<const CapletFloorlet> caplets,
                                 Date evaluation_date, bool paid_fixings) {
    // The index's curve is requested as a discount curve although it also projects the forwards;
    // without a policy the same curve does both jobs.
    std::vector<MarketDataElement> elements{{MarketDataElementKind::DiscountCurve, index},
                                            {MarketDataElementKind::VolatilitySurface, index}};
    if (policy != nullptr) {
        // The comparison keeps a curve from being requested twice when the policy discounts on the
        // index itself.
        if (Result<MarketIndex> discounting = policy->discount_index(descriptor);
            discounting.ok() && !(*discounting == index)) {
            elements.push_back({MarketDataElementKind::DiscountCurve, std::move(discounting).take()});
        }
    }
    // A caplet that has fixed pays on its fixing; today's fixing may not be known yet.
    std::vector<FixingRequirement> fixings;
    for (const CapletFloorlet& caplet : caplets) {
        const bool over = paid(caplet, evaluation_date);
        // The valuation skips paid caplets too, so their fixings are asked for only when the
        // caller wants them for a table.
        if (over && !paid_fixings) continue;
        if (std::optional<FixingRequirement> fixing = fixing_requirement(index, caplet.fixing_date, evaluation_date)) {
            // The flag is only ever switched on here: a tolerance already set by
            // fixing_requirement is kept, and a paid caplet gains one because its fixing no longer
            // affects the value.
            fixing->may_be_missing = fixing->may_be_missing || over;
            fixings.push_back(std::move(*fixing));
        }
    }
    return MarketDataRequest{}.with_elements(std::move(elements)).with_fixings(std::move(fixings));
}

// The request handles the policy itself, but the valuation and the sensitivities both resolve
// their curve here, so the adjoints are read from the curve that discounted the price. A null
// policy means the instrument's own index.
Result<MarketIndex> discount_index(const DiscountPolicy* policy, const InstrumentDescriptor& descriptor,
                                   const MarketIndex& own) {
    if (policy == nullptr) return own;
    return policy->discount_index(descriptor);
}

// Strike of a caplet: Relative scales the forward.
double caplet_strike(const Strike& strike, double forward) {
    switch (strike.kind()) {
        case Strike::Kind::Absolute: return strike.value();
        case Strike::Kind::Atm: return forward;
        case Strike::Kind::Relative: return forward * (1.0 + strike.value());
    }
    return strike.value();
}

// The caplets' value under the model of the surface's volatilities, signed by the
// side; each caplet's time to expiry runs from the evaluation date to its fixing
// date, the expiry at which its volatility is read, at the key of the surface's own
// kind (the strike, or the strike minus the caplet's forward). A caplet paid
// before the evaluation date adds nothing; one that has fixed pays its intrinsic
// value on the stored fixing. `expiry` follows the caplet being valued, so that a
// failure can name it.
Result<DualFwd> value_caplets_until_failure(const DiscountPolicy* policy, const InstrumentDescriptor& descriptor,
                                            const MarketIndex& index, std::span<const CapletFloorlet> caplets,
                                            double notional, Side side, ValuationState& state, Date& expiry) {
    // A failure here or on the next line comes before the loop, so the error names the expiry that
    // value_caplets put in beforehand.
    const MarketIndex discounting = CORVANE_TRY(discount_index(policy, descriptor, index));
    const RateIndex* rate_index = CORVANE_TRY(index.to_rate_index());
    const RateDefinition convention = rate_index->rate_definition();
    // Recording is set up before any curve or surface is read, so that the factors and the
    // arithmetic below can be swept back to their pillars. It stays in scope for the whole loop.
    const ValueRecording recording(state.tape, state.response);
    DualFwd total(0.0);
    for (const CapletFloorlet& caplet : caplets) {
        if (paid(caplet, state.evaluation_date)) continue;
        // This assignment has to precede the first step of the iteration that can fail, or the
        // error would name the previous caplet's expiry.
        expiry = caplet.fixing_date;
        const bool call = caplet.payoff_type == CapletFloorletType::Caplet;
        const double accrual =
            year_fraction(convention.day_counter, caplet.start_accrual_date, caplet.end_accrual_date);
        // An empty optional sends the caplet on to the forward branch below, while an error ends
        // the whole valuation.
        if (const std::optional<double> fixing = CORVANE_TRY(known_fixing(state, index, caplet.fixing_date))) {
            const double strike = caplet_strike(caplet.strike, *fixing);
            // For a caplet with fixing 0.04 and strike 0.03 the payoff is 0.01; with accrual 0.25,
            // discount factor 0.98 and notional 1,000,000 the term added is 2,450. An Atm strike
            // equals the fixing, so its payoff is 0.
            const double payoff = std::max(call ? *fixing - strike : strike - *fixing, 0.0);
            const CurveElement* discount_curve = CORVANE_TRY(MarketDataResponse::curve(state.response, discounting));
            const DualFwd discount = CORVANE_TRY(discount_curve->borrow()->discount_factor(caplet.payment_date));
            // The payoff is a plain number here, so a fixed caplet brings sensitivity to the
            // discount curve alone.
            total = total + notional * (accrual * (discount * payoff));
            continue;
        }
        const CurveElement* forward_curve = CORVANE_TRY(MarketDataResponse::curve(state.response, index));
        const DualFwd forward =
            CORVANE_TRY(forward_curve->borrow()->forward_rate(caplet.start_accrual_date, caplet.end_accrual_date,
                                                              convention));
        // Only the forward's value goes into the strike. An Atm or Relative strike is therefore a
        // constant to the sweep, and the sensitivities hold it still while the forward moves.
        const double strike = caplet_strike(caplet.strike, forward.v());
        const CurveElement* discount_curve = CORVANE_TRY(MarketDataResponse::curve(state.response, discounting));
        const DualFwd discount = CORVANE_TRY(discount_curve->borrow()->discount_factor(caplet.payment_date));
        DualFwd option;
        // This case is kept away from option_price because the time to expiry would be 0, which
        // the Black formula refuses.
        if (caplet.fixing_date == state.evaluation_date) {
            // Fixing today with the day's fixing not yet known: no volatility left, the
            // forward stands for the fixing.
            option = intrinsic_value(forward, strike, call);
        } else {
            // The index's day counter measures the time to expiry as well as the accrual.
            const double time = year_fraction(convention.day_counter, state.evaluation_date, caplet.fixing_date);
            const VolatilitySurfaceElement* surface =
                CORVANE_TRY(MarketDataResponse::volatility_surface(state.response, index));
            // One borrowed view supplies the key, the volatility and the model type, so all three
            // belong to the same surface.
            const auto view = surface->borrow();
            // On a surface keyed by distance from the forward, strike 0.03 and forward 0.025 are
            // looked up at 0.005; option_price still receives the full strike 0.03.
            const DualFwd volatility =
                CORVANE_TRY(view->volatility_at_date(caplet.fixing_date, view->key_at(strike, forward)));
            option = CORVANE_TRY(option_price(view->volatility_type(), forward, strike, volatility, time, call));
        }
        total = total + notional * (accrual * (discount * option));
    }
    // The side is applied once, to the sum. When the span is empty or every caplet is paid, the
    // total is still the constant 0.0 it started from.
    return total * side_sign(side);
}

// value_caplets_until_failure, with a failure wrapped in the instrument, the
// surface and the expiry of the caplet it came from.
Result<DualFwd> value_caplets(const DiscountPolicy* policy, const InstrumentDescriptor& descriptor,
                              const MarketIndex& index, std::span<const CapletFloorlet> caplets, double notional,
                              Side side, ValuationState& state, PricedOption option) {
    // An empty span has no front element, hence the default date; otherwise the first caplet's
    // date stands in until the loop sets its own.
    Date expiry = caplets.empty() ? Date() : caplets.front().fixing_date;
    Result<DualFwd> value =
        value_caplets_until_failure(policy, descriptor, index, caplets, notional, side, state, expiry);
    if (!value) return option_pricing_context(std::move(value).error(), option, shown_index(index), expiry);
    return value;
}

Result<Sensitivities> caplet_sensitivities(const DiscountPolicy* policy, const InstrumentDescriptor& descriptor,
                                           const MarketIndex& index, ValuationState& state) {
    // A price that has no node on the tape cannot be swept, so this ends in an error instead of a
    // list of zeros.
    if (!state.price->has_node()) return CoreError::node_not_indexed_in_tape();
    // The backward pass must run before any pillar is read, since it is what fills in the
    // adjoints.
    CORVANE_TRY(state.price->backward());
    const MarketIndex discounting = CORVANE_TRY(discount_index(policy, descriptor, index));
    PillarAdjoints adjoints;
    const CurveElement* discount_curve = CORVANE_TRY(MarketDataResponse::curve(state.response, discounting));
    CORVANE_TRY(append_pillar_adjoints(*discount_curve->borrow(), adjoints));
    // With a single curve for both roles, its pillars already carry the forward and the
    // discounting effects together; appending them again would count them twice.
    if (!(discounting == index)) {
        const CurveElement* forward_curve = CORVANE_TRY(MarketDataResponse::curve(state.response, index));
        CORVANE_TRY(append_pillar_adjoints(*forward_curve->borrow(), adjoints));
    }
    // The surface is read even when no caplet needed a volatility, so the response must hold it
    // for sensitivities although the valuation could do without.
    const VolatilitySurfaceElement* surface =
        CORVANE_TRY(MarketDataResponse::volatility_surface(state.response, index));
    CORVANE_TRY(append_pillar_adjoints(*surface->borrow(), adjoints));
    return Sensitivities().set_labels(std::move(adjoints.labels)).set_values(std::move(adjoints.values)).build();
}

// The caplets' rows: a fixing is read only for a caplet fixed by the evaluation
// date, and may be missing for one paid or fixing on that date. A strike relative
// to the forward is known once the fixing is.
Result<CashflowTable> caplet_table(const MarketIndex& index, std::span<const CapletFloorlet> caplets,
                                   double notional, const ValuationState& state) {
    const RateIndex* rate_index = CORVANE_TRY(index.to_rate_index());
    const DayCounter day_counter = rate_index->rate_definition().day_counter;
    CashflowTable table;
    for (const CapletFloorlet& caplet : caplets) {
        const bool call = caplet.payoff_type == CapletFloorletType::Caplet;
        std::optional<double> fixing;
        // The negated comparison lets through fixing dates up to and including the evaluation
        // date. A later date is not looked up, even if the response holds a value for it.
        if (!(state.evaluation_date < caplet.fixing_date)) {
            // A failed lookup is not passed on: the row is still written, with its fixing and
            // amount left empty.
            if (const Result<double> stored = MarketDataResponse::fixing(state.response, index, caplet.fixing_date);
                stored.ok()) {
                fixing = *stored;
            }
        }
        std::optional<double> strike;
        if (caplet.strike.kind() == Strike::Kind::Absolute) {
            strike = caplet.strike.value();
        } else if (fixing) {
            strike = caplet_strike(caplet.strike, *fixing);
        }
        const double accrual = year_fraction(day_counter, caplet.start_accrual_date, caplet.end_accrual_date);
        std::optional<double> amount;
        // The amount is neither discounted nor signed by the side. A floorlet with strike 0.03,
        // fixing 0.02, accrual 0.5 and notional 1,000,000 shows 5,000.
        if (fixing && strike) amount = notional * (accrual * std::max(call ? *fixing - *strike : *strike - *fixing, 0.0));
        // The strike fills either the caplet column or the floorlet column, and the other one
        // stays empty.
        table.push_row(caplet.payment_date, call ? "Caplet" : "Floorlet", amount, fixing, accrual, caplet.currency,
                       call ? strike : std::nullopt, call ? std::nullopt : strike, 0);
    }
    return table;
}

CoreError price_missing() { return CoreError::unexpected("State does not contain price after value computation."); }

}  // namespace

MarketDataRequest CapFloorPricer::market_data_request(const CapFloor& cap, Date evaluation_date,
                                                      bool paid_fixings) const {
    // The pointer is null when no policy has been set, which the helpers take as discounting on
    // the cap's own index.
    return caplet_request(discount_policy.get(), cap_descriptor(cap), cap.market_index, cap.caplets,
                          evaluation_date, paid_fixings);
}

Result<CashflowTable> CapFloorPricer::cashflows(const CapFloorPosition& position, const ValuationState& state) const {
    return caplet_table(position.instrument.market_index, position.instrument.caplets, position.notional, state);
}

Result<double> CapFloorPricer::value(const CapFloorPosition& position, ValuationState& state) const {
    const CapFloor& cap = position.instrument;
    const DualFwd value =
        CORVANE_TRY(value_caplets(discount_policy.get(), cap_descriptor(cap), cap.market_index, cap.caplets,
                                  position.notional, position.side, state, {"CapFloor", cap.identifier}));
    // Reached only after a successful valuation, since CORVANE_TRY returns earlier on failure. The
    // whole active number is stored, because the sweep needs its node and not just its value.
    state.price = value;
    return value.v();
}

Result<Sensitivities> CapFloorPricer::sensitivities(const CapFloorPosition& position, ValuationState& state) const {
    // A price already on the state is swept without being recomputed, so the state must come from
    // valuing this same position.
    if (!state.price) {
        CORVANE_TRY(value(position, state));
        if (!state.price) return price_missing();
    }
    const CapFloor& cap = position.instrument;
    return caplet_sensitivities(discount_policy.get(), cap_descriptor(cap), cap.market_index, state);
}

MarketDataRequest CapletFloorletPricer::market_data_request(const CapletFloorlet& caplet, Date evaluation_date,
                                                            bool paid_fixings) const {
    // The span points at the caller's caplet without copying it, so it must not outlive this call.
    return caplet_request(discount_policy.get(), caplet_descriptor(caplet), caplet.market_index,
                          std::span<const CapletFloorlet>(&caplet, 1), evaluation_date, paid_fixings);
}

Result<CashflowTable> CapletFloorletPricer::cashflows(const CapletFloorletPosition& position,
                                                      const ValuationState& state) const {
    const CapletFloorlet& caplet = position.instrument;
    return caplet_table(caplet.market_index, std::span<const CapletFloorlet>(&caplet, 1), position.notional, state);
}

Result<double> CapletFloorletPricer::value(const CapletFloorletPosition& position, ValuationState& state) const {
    const CapletFloorlet& caplet = position.instrument;
    // A caplet alone runs through the same steps as one inside a cap; what differs is the
    // descriptor shown to the policy and the name given in an error.
    const DualFwd value =
        CORVANE_TRY(value_caplets(discount_policy.get(), caplet_descriptor(caplet), caplet.market_index,
                                  std::span<const CapletFloorlet>(&caplet, 1), position.notional,
                                  position.side, state, {"CapletFloorlet", caplet.identifier}));
    state.price = value;
    return value.v();
}

Result<Sensitivities> CapletFloorletPricer::sensitivities(const CapletFloorletPosition& position,
                                                          ValuationState& state) const {
    // As for caps, an existing price is reused, so the state must belong to this caplet.
    if (!state.price) {
        CORVANE_TRY(value(position, state));
        if (!state.price) return price_missing();
    }
    const CapletFloorlet& caplet = position.instrument;
    return caplet_sensitivities(discount_policy.get(), caplet_descriptor(caplet), caplet.market_index, state);
}

}  // namespace corvane
