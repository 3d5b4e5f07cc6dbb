#include "instruments/fixedincome/floating_rate_note.hpp"

#include "instruments/amounts.hpp"
#include "instruments/cashflows/make_leg.hpp"
#include "instruments/required_term.hpp"

namespace corvane {

template <class T>
Result<FloatingRateNote<T>> make_floating_rate_note(MakeFloatingRateNote builder) {
    CORVANE_TRY(required_amount(builder.notional, "Floating-rate note", "Notional"));
    CORVANE_TRY(required_term(builder.start_date, "Start date"));
    CORVANE_TRY(required_term(builder.maturity_date, "Maturity date"));
    CORVANE_TRY(required_term(builder.currency, "Currency"));
    CORVANE_TRY(required_term(builder.forward_index, "Forward index"));
    CORVANE_TRY(required_term(builder.identifier, "Identifier"));

    MakeLeg<T> leg;
    leg.leg_index = 0;
    leg.notional = builder.notional;
    leg.spread = builder.spread.value_or(0.0);
    leg = std::move(leg).with_market_index(*builder.forward_index);
    leg = std::move(leg).with_discount_index(builder.discount_index);
    leg.start_date = builder.start_date;
    leg.end_date = builder.maturity_date;
    leg.first_coupon_date = builder.first_coupon_date;
    leg.payment_frequency = builder.payment_frequency.value_or(Frequency::Quarterly);
    leg.side = builder.side.value_or(Side::LongReceive);
    leg.rate_type = RateType::Floating;
    leg.payment_structure = builder.payment_structure.value_or(PaymentStructure::Bullet);
    leg.asset_class = AssetClass::FixedIncome;
    leg.end_of_month = builder.end_of_month;
    leg.business_day_convention = builder.business_day_convention;
    leg.date_generation_rule = builder.date_generation_rule;
    leg.currency = builder.currency;
    if (builder.calendar) leg = std::move(leg).with_calendar(std::move(*builder.calendar));
    Leg<T> built = CORVANE_TRY(build_instrument_leg(std::move(leg), "FloatingRateNote", *builder.identifier));

    return FloatingRateNote<T>{std::move(built),
                               std::move(*builder.identifier),
                               std::move(builder.discount_index),
                               std::move(*builder.forward_index),
                               builder.units.value_or(100.0),
                               *builder.currency};
}

template struct FloatingRateNote<double>;
template struct FloatingRateNote<DualFwd>;
template Result<FloatingRateNote<double>> make_floating_rate_note<double>(MakeFloatingRateNote);
template Result<FloatingRateNote<DualFwd>> make_floating_rate_note<DualFwd>(MakeFloatingRateNote);

}  // namespace corvane
