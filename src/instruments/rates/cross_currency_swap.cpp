#include "instruments/rates/cross_currency_swap.hpp"

#include "instruments/amounts.hpp"
#include "instruments/cashflows/make_leg.hpp"
#include "instruments/rates/swap.hpp"
#include "instruments/required_term.hpp"

namespace corvane {

template <class T>
FloatFloatCrossCurrencySwap<T>::FloatFloatCrossCurrencySwap(std::string identifier_, Leg<T> domestic_leg,
                                                            Leg<T> foreign_leg, Currency domestic_currency_,
                                                            Currency foreign_currency_,
                                                            MarketIndex domestic_market_index_,
                                                            MarketIndex foreign_market_index_)
    : identifier(std::move(identifier_)),
      domestic_market_index(std::move(domestic_market_index_)),
      foreign_market_index(std::move(foreign_market_index_)),
      domestic_currency(domestic_currency_),
      foreign_currency(foreign_currency_) {
    legs.reserve(2);
    legs.push_back(std::move(domestic_leg));
    legs.push_back(std::move(foreign_leg));
}

template <class T>
Date FloatFloatCrossCurrencySwap<T>::last_date() const {
    return two_leg_last_date(legs);
}

template <class T>
FixFloatCrossCurrencySwap<T>::FixFloatCrossCurrencySwap(std::string identifier_, Leg<T> domestic_leg,
                                                        Leg<T> foreign_leg, Currency domestic_currency_,
                                                        Currency foreign_currency_, MarketIndex floating_index_)
    : identifier(std::move(identifier_)),
      floating_index(std::move(floating_index_)),
      domestic_currency(domestic_currency_),
      foreign_currency(foreign_currency_) {
    legs.reserve(2);
    legs.push_back(std::move(domestic_leg));
    legs.push_back(std::move(foreign_leg));
}

template <class T>
Date FixFloatCrossCurrencySwap<T>::last_date() const {
    return two_leg_last_date(legs);
}

namespace {

// The settings both legs of a cross-currency swap share; the caller adds the rate
// or the index and the calendar.
template <class T, class Builder>
MakeLeg<T> currency_leg(const Builder& builder, std::uint64_t leg_index, double notional, Currency currency,
                        Frequency frequency, Side side) {
    MakeLeg<T> leg;
    leg.leg_index = leg_index;
    leg.notional = notional;
    leg.start_date = builder.start_date;
    leg.end_date = builder.maturity_date;
    leg.payment_frequency = frequency;
    leg.side = side;
    leg.payment_structure = PaymentStructure::Bullet;
    leg.asset_class = AssetClass::Fx;
    leg.end_of_month = builder.end_of_month;
    leg.business_day_convention = builder.business_day_convention;
    leg.date_generation_rule = builder.date_generation_rule;
    leg.currency = currency;
    return leg;
}

template <class T>
MakeLeg<T> floating(MakeLeg<T> leg, double spread, const MarketIndex& index) {
    leg.rate_type = RateType::Floating;
    leg.spread = spread;
    return std::move(leg).with_market_index(index);
}

}  // namespace

template <class T>
Result<FloatFloatCrossCurrencySwap<T>> make_cross_currency_swap(MakeCrossCurrencySwap builder) {
    CORVANE_TRY(required_term(builder.start_date, "Start date"));
    CORVANE_TRY(required_term(builder.maturity_date, "Maturity date"));
    CORVANE_TRY(required_amount(builder.domestic_notional, "Cross-currency swap", "Domestic notional"));
    CORVANE_TRY(required_amount(builder.foreign_notional, "Cross-currency swap", "Foreign notional"));
    CORVANE_TRY(required_term(builder.domestic_currency, "Domestic currency"));
    CORVANE_TRY(required_term(builder.foreign_currency, "Foreign currency"));
    CORVANE_TRY(required_term(builder.domestic_market_index, "Domestic market index"));
    CORVANE_TRY(required_term(builder.foreign_market_index, "Foreign market index"));
    CORVANE_TRY(required_term(builder.identifier, "Identifier"));

    const Side domestic_side = builder.side.value_or(Side::LongReceive);
    MakeLeg<T> domestic = floating(
        currency_leg<T>(builder, 0, *builder.domestic_notional, *builder.domestic_currency,
                        builder.domestic_leg_frequency.value_or(Frequency::Quarterly), domestic_side),
        builder.domestic_spread.value_or(0.0), *builder.domestic_market_index);
    if (builder.calendar) domestic = std::move(domestic).with_calendar(*builder.calendar);
    Leg<T> domestic_leg =
        CORVANE_TRY(build_instrument_leg(std::move(domestic), "CrossCurrencySwap", *builder.identifier));

    MakeLeg<T> foreign = floating(
        currency_leg<T>(builder, 1, *builder.foreign_notional, *builder.foreign_currency,
                        builder.foreign_leg_frequency.value_or(Frequency::Quarterly), other_side(domestic_side)),
        builder.foreign_spread.value_or(0.0), *builder.foreign_market_index);
    if (builder.calendar) foreign = std::move(foreign).with_calendar(std::move(*builder.calendar));
    Leg<T> foreign_leg =
        CORVANE_TRY(build_instrument_leg(std::move(foreign), "CrossCurrencySwap", *builder.identifier));

    return FloatFloatCrossCurrencySwap<T>(std::move(*builder.identifier), std::move(domestic_leg),
                                          std::move(foreign_leg), *builder.domestic_currency,
                                          *builder.foreign_currency, std::move(*builder.domestic_market_index),
                                          std::move(*builder.foreign_market_index));
}

template <class T>
Result<FixFloatCrossCurrencySwap<T>> make_fix_float_cross_currency_swap(MakeFixFloatCrossCurrencySwap builder) {
    CORVANE_TRY(required_term(builder.start_date, "Start date"));
    CORVANE_TRY(required_term(builder.maturity_date, "Maturity date"));
    CORVANE_TRY(required_amount(builder.domestic_notional, "Cross-currency swap", "Domestic notional"));
    CORVANE_TRY(required_amount(builder.foreign_notional, "Cross-currency swap", "Foreign notional"));
    CORVANE_TRY(required_term(builder.fixed_rate, "Fixed rate"));
    CORVANE_TRY(required_term(builder.rate_definition, "Rate definition"));
    CORVANE_TRY(required_term(builder.domestic_currency, "Domestic currency"));
    CORVANE_TRY(required_term(builder.foreign_currency, "Foreign currency"));
    CORVANE_TRY(required_term(builder.floating_index, "Foreign market index"));
    CORVANE_TRY(required_term(builder.identifier, "Identifier"));

    const T fixed_rate(*builder.fixed_rate);
    const Side fixed_side = builder.side.value_or(Side::LongReceive);
    const RateDefinition& definition = *builder.rate_definition;

    MakeLeg<T> fixed = currency_leg<T>(builder, 0, *builder.domestic_notional, *builder.domestic_currency,
                                       builder.domestic_leg_frequency.value_or(Frequency::Semiannual), fixed_side);
    fixed.rate_type = RateType::Fixed;
    fixed.rate = CouponRate<T>{fixed_rate, definition.frequency, definition.compounding, definition.day_counter};
    if (builder.calendar) fixed = std::move(fixed).with_calendar(*builder.calendar);
    Leg<T> fixed_leg =
        CORVANE_TRY(build_instrument_leg(std::move(fixed), "FixFloatCrossCurrencySwap", *builder.identifier));

    MakeLeg<T> foreign = floating(
        currency_leg<T>(builder, 1, *builder.foreign_notional, *builder.foreign_currency,
                        builder.foreign_leg_frequency.value_or(Frequency::Quarterly), other_side(fixed_side)),
        builder.spread.value_or(0.0), *builder.floating_index);
    if (builder.calendar) foreign = std::move(foreign).with_calendar(std::move(*builder.calendar));
    Leg<T> floating_leg =
        CORVANE_TRY(build_instrument_leg(std::move(foreign), "FixFloatCrossCurrencySwap", *builder.identifier));

    return FixFloatCrossCurrencySwap<T>(std::move(*builder.identifier), std::move(fixed_leg),
                                        std::move(floating_leg), *builder.domestic_currency,
                                        *builder.foreign_currency, std::move(*builder.floating_index));
}

template struct FloatFloatCrossCurrencySwap<double>;
template struct FloatFloatCrossCurrencySwap<DualFwd>;
template struct FixFloatCrossCurrencySwap<double>;
template struct FixFloatCrossCurrencySwap<DualFwd>;
template Result<FloatFloatCrossCurrencySwap<double>> make_cross_currency_swap<double>(MakeCrossCurrencySwap);
template Result<FloatFloatCrossCurrencySwap<DualFwd>> make_cross_currency_swap<DualFwd>(MakeCrossCurrencySwap);
template Result<FixFloatCrossCurrencySwap<double>> make_fix_float_cross_currency_swap<double>(
    MakeFixFloatCrossCurrencySwap);
template Result<FixFloatCrossCurrencySwap<DualFwd>> make_fix_float_cross_currency_swap<DualFwd>(
    MakeFixFloatCrossCurrencySwap);

}  // namespace corvane
