/*
 * Builds a floating-rate note from a builder record of optional terms. The required terms are
 * checked first, then the leg is assembled from the dates, schedule conventions, spread and
 * forward index, and build_instrument_leg turns it into the finished leg. The note carries its own
 * identifier and indices next to that leg.
 */
#include "instruments/fixedincome/floating_rate_note.hpp"

#include "instruments/amounts.hpp"
#include "instruments/cashflows/make_leg.hpp"
#include "instruments/required_term.hpp"

namespace corvane {

template <class T>
Result<FloatingRateNote<T>> make_floating_rate_note(MakeFloatingRateNote builder) {
    const double notional = CORVANE_TRY(required_amount(builder.notional, "Floating-rate note", "Notional"));
    const Date start_date = CORVANE_TRY(required_term(builder.start_date, "Start date"));
    const Date maturity_date = CORVANE_TRY(required_term(builder.maturity_date, "Maturity date"));
    const Currency currency = CORVANE_TRY(required_term(builder.currency, "Currency"));
    // Taken out of the builder by move, so the local is the one to use below: the leg's coupons
    // are set up from it first, and the note takes it over at the end.
    MarketIndex forward_index = CORVANE_TRY(required_term(std::move(builder.forward_index), "Forward index"));
    std::string identifier = CORVANE_TRY(required_term(std::move(builder.identifier), "Identifier"));

    MakeLeg<T> leg = with_floating_coupons(
        with_schedule_conventions(leg_with_terms<T>(LegTerms{notional, start_date, maturity_date, currency}), builder),
        builder.spread.value_or(0.0), forward_index);
    leg.leg_index = 0;
    // Passed without a move because the note takes the builder's own discount index in the return
    // statement.
    leg = std::move(leg).with_discount_index(builder.discount_index);
    leg.first_coupon_date = builder.first_coupon_date;
    leg.payment_frequency = builder.payment_frequency.value_or(Frequency::Quarterly);
    leg.side = builder.side.value_or(Side::LongReceive);
    leg.payment_structure = builder.payment_structure.value_or(PaymentStructure::Bullet);
    leg.asset_class = AssetClass::FixedIncome;
    leg.calendar = std::move(builder.calendar);
    // Any error of the leg build ends the function here, before the identifier is moved into the
    // note.
    Leg<T> built = CORVANE_TRY(build_instrument_leg(std::move(leg), "FloatingRateNote", identifier));

    return FloatingRateNote<T>{std::move(built),
                               std::move(identifier),
                               std::move(builder.discount_index),
                               std::move(forward_index),
                               builder.units.value_or(100.0),
                               currency};
}

// Only these two number types are instantiated; the template bodies are in this source file, so a
// further type must be added here.
template struct FloatingRateNote<double>;
template struct FloatingRateNote<DualFwd>;
template Result<FloatingRateNote<double>> make_floating_rate_note<double>(MakeFloatingRateNote);
template Result<FloatingRateNote<DualFwd>> make_floating_rate_note<DualFwd>(MakeFloatingRateNote);

}  // namespace corvane
