/*
 * Values a credit default swap, finds its par spread, reads its curve sensitivities and lists its
 * premiums. value and par_spread both go through price_legs, which walks the premium periods once
 * and returns the two legs per unit of notional. They share the ValuationState: value leaves its
 * active result in state.price, from which sensitivities sweeps back to the curve pillars, while
 * par_spread empties it. Every method that needs a discount curve picks it through discount_index,
 * and terms the swap leaves open come from the credit curve element.
 */
#include "pricers/credit/cds_pricer.hpp"

#include <cmath>

#include "instruments/cashflows/cashflow.hpp"
#include "pricers/pillar_adjoints.hpp"
#include "time/schedule.hpp"

namespace corvane {

MarketDataRequest CdsPricer::market_data_request(const CreditDefaultSwap& cds) const {
    // The curve the CDS is discounted on; its own discount index when the policy
    // cannot place it, and the valuation reports that.
    Result<MarketIndex> discounting = discount_index(cds);
    MarketIndex index = discounting.ok() ? std::move(discounting).take() : cds.discount_index;
    return MarketDataRequest{}.with_elements(
        {{MarketDataElementKind::DiscountCurve, std::move(index)}, {MarketDataElementKind::CreditCurve, cds.credit_index}});
}

Result<MarketIndex> CdsPricer::discount_index(const CreditDefaultSwap& cds) const {
    // Without a policy the swap's own index decides. The request, the legs and the sensitivities
    // all ask here, so they agree on the curve.
    if (!discount_policy) return cds.discount_index;
    return discount_policy->discount_index(
        InstrumentDescriptorValues(AssetClass::Credit, cds.discount_index, cds.currency));
}

namespace {

// The premium dates and day counter of a CDS: terms the CDS leaves out are those
// of the CDS the credit curve was stripped from.
struct PremiumSchedule {
    std::vector<Date> dates;
    DayCounter day_counter;
};

Result<PremiumSchedule> premium_schedule(const CreditDefaultSwap& cds, const CreditCurveElement& credit) {
    // The fallback is taken term by term: a swap may state its own frequency and still take its
    // day counter from the credit curve.
    const Frequency premium_frequency = cds.premium_frequency.value_or(credit.premium_frequency);
    // A frequency without a period cannot make a schedule.
    if (premium_frequency == Frequency::OtherFrequency) {
        return CoreError::make_schedule("premium frequency OtherFrequency has no period");
    }
    MakeSchedule builder(cds.start_date, cds.maturity_date);
    builder.with_frequency(premium_frequency);
    Schedule schedule = CORVANE_TRY(builder.build());
    return PremiumSchedule{std::move(schedule.dates), cds.day_counter.value_or(credit.day_counter)};
}

}  // namespace

// Sums over the unpaid periods. With accrual 0.25, discount factor 0.95 and survival falling from
// 1.0 to 0.98, the default probability is 0.02 and the mid survival 0.99; the period adds 0.25 x
// 0.95 x 0.99 = 0.235125 to the annuity and 0.95 x 0.02 = 0.019 to the default leg. At a recovery
// of 0.4 the protection leg is 0.6 x 0.019 = 0.0114.
Result<CdsLegs> CdsPricer::price_legs(const CreditDefaultSwap& cds, const ValuationState& state) const {
    const MarketIndex index = CORVANE_TRY(discount_index(cds));
    const CurveElement* discount = CORVANE_TRY(MarketDataResponse::curve(state.response, index));
    const CreditCurveElement* credit = CORVANE_TRY(MarketDataResponse::credit_curve(state.response, cds.credit_index));
    const double recovery = cds.recovery.value_or(credit->recovery);
    const PremiumSchedule schedule = CORVANE_TRY(premium_schedule(cds, *credit));
    const std::vector<Date>& dates = schedule.dates;
    const DayCounter day_counter = schedule.day_counter;

    // The guards must outlive the references taken from them below, so they are named locals and
    // not temporaries.
    const CurveReadGuard discount_guard = discount->borrow();
    const CurveReadGuard survival_guard = credit->borrow();
    const YieldTermStructure<DualFwd>& discount_curve = *discount_guard;
    const YieldTermStructure<DualFwd>& survival_curve = *survival_guard;
    const Date reference = discount_curve.reference_date();
    DualFwd annuity(0.0);
    DualFwd default_leg(0.0);
    // Both legs are zero here, which makes value return zero; the matured flag lets par_spread
    // tell this from an annuity that vanished for another reason.
    if (dates.empty() || is_paid_by(dates.back(), reference)) return CdsLegs{annuity, default_leg, true};
    // Survival is certain up to the reference date. For a swap that starts later, the survival to
    // its first date replaces the 1, so default before the start adds nothing to the protection
    // leg.
    DualFwd previous_survival(1.0);
    if (dates.front() > reference) previous_survival = CORVANE_TRY(survival_curve.discount_factor(dates.front()));
    for (std::size_t i = 1; i < dates.size(); ++i) {
        // Skipping leaves previous_survival at 1, so the first unpaid period counts default from
        // the reference date, while its accrual still runs over the whole period.
        if (is_paid_by(dates[i], reference)) continue;
        const double accrual = year_fraction(day_counter, dates[i - 1], dates[i]);
        const DualFwd df = CORVANE_TRY(discount_curve.discount_factor(dates[i]));
        // The survival curve's discount factor is read as the probability of surviving to the
        // date.
        const DualFwd survival = CORVANE_TRY(survival_curve.discount_factor(dates[i]));
        const DualFwd default_probability = previous_survival - survival;
        const DualFwd mid_survival = survival + 0.5 * default_probability;
        annuity = annuity + accrual * (df * mid_survival);
        default_leg = default_leg + df * default_probability;
        // Moved on only after the period has used the old value: each period's default probability
        // is the drop in survival since the one before.
        previous_survival = survival;
    }
    return CdsLegs{annuity, (1.0 - recovery) * default_leg, false};
}

Result<double> CdsPricer::value(const CdsPosition& position, ValuationState& state) const {
    // Constructed before the legs are priced, so that the recording covers their curve reads.
    const ValueRecording recording(state.tape, state.response);
    const CdsLegs legs = CORVANE_TRY(price_legs(position.instrument, state));
    // The spread is a plain fraction per year. With the legs 0.0114 and 0.235125 and a spread of
    // 0.01, the value per unit is 0.0114 - 0.00235125 = 0.00904875, or 9048.75 on a notional of
    // 1,000,000 with sign +1.
    const DualFwd premium = legs.risky_annuity * position.instrument.spread;
    const DualFwd value = (legs.protection_leg - premium) * (side_sign(position.side) * position.notional);
    state.price = value;
    return value.v();
}

Result<std::optional<double>> CdsPricer::par_spread(const CdsPosition& position, ValuationState& state) const {
    const ValueRecording recording(state.tape, state.response);
    const CdsLegs legs = CORVANE_TRY(price_legs(position.instrument, state));
    stop_recording();
    // Emptied before any of the returns below, so that a price from an earlier call is not taken
    // for a result of this one.
    state.price.reset();
    if (legs.matured) return std::optional<double>();
    // Written so that a NaN annuity is refused as well.
    if (!(std::fabs(legs.risky_annuity.v()) >= 1e-16)) {
        return CoreError::invalid_value("CDS risky annuity is zero; cannot compute par spread");
    }
    // The spread at which the premium equals the protection: 0.0114 / 0.235125 is about 0.0485.
    // Side and notional would cancel, so neither is used.
    return legs.protection_leg.v() / legs.risky_annuity.v();
}

Result<Sensitivities> CdsPricer::sensitivities(const CdsPosition& position, ValuationState& state) const {
    // The sweep must come first, as the pillar adjoints read below are its result.
    CORVANE_TRY(sweep_from_price(
        state, [&] { return value(position, state); },
        "State does not contain price after value computation."));
    const MarketIndex index = CORVANE_TRY(discount_index(position.instrument));
    PillarAdjoints adjoints;
    const CurveElement* discount = CORVANE_TRY(MarketDataResponse::curve(state.response, index));
    CORVANE_TRY(append_pillar_adjoints(*discount->borrow(), adjoints));
    const CreditCurveElement* credit =
        CORVANE_TRY(MarketDataResponse::credit_curve(state.response, position.instrument.credit_index));
    CORVANE_TRY(append_pillar_adjoints(*credit->borrow(), adjoints));
    return Sensitivities().set_labels(std::move(adjoints.labels)).set_values(std::move(adjoints.values)).build();
}

Result<CashflowTable> CdsPricer::cashflows(const CdsPosition& position, const ValuationState& state) const {
    const CreditDefaultSwap& cds = position.instrument;
    // Looked up even when the swap states both of its terms, so a failed lookup fails the whole
    // table.
    const CreditCurveElement* credit = CORVANE_TRY(MarketDataResponse::credit_curve(state.response, cds.credit_index));
    const PremiumSchedule schedule = CORVANE_TRY(premium_schedule(cds, *credit));
    CashflowTable table;
    // The first date only opens the first period and pays nothing; an empty schedule gives an
    // empty table.
    for (std::size_t i = 1; i < schedule.dates.size(); ++i) {
        const double accrual = year_fraction(schedule.day_counter, schedule.dates[i - 1], schedule.dates[i]);
        // A notional of 1,000,000 at a spread of 0.01 and an accrual of 0.25 gives 2500. The
        // position's side is not applied.
        table.push_row(schedule.dates[i], "CdsPremium", position.notional * (cds.spread * accrual), std::nullopt,
                       accrual, cds.currency, std::nullopt, std::nullopt, 0);
    }
    return table;
}

}  // namespace corvane
