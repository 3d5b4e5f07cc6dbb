#include "instruments/rates/swap.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "instruments/amounts.hpp"
#include "instruments/cashflows/make_leg.hpp"
#include "instruments/required_term.hpp"

namespace corvane {

template <class T>
Date two_leg_last_date(const std::vector<Leg<T>>& legs) {
    CORVANE_ASSERT(legs.size() >= 2, "a two-leg instrument without two legs");
    return std::max(legs[0].end_date, legs[1].end_date);
}

template <class T>
Swap<T>::Swap(std::string identifier_, Leg<T> fixed_leg, Leg<T> floating_leg, MarketIndex market_index_,
              Currency currency_)
    : identifier(std::move(identifier_)), market_index(std::move(market_index_)), currency(currency_) {
    legs.reserve(2);
    legs.push_back(std::move(fixed_leg));
    legs.push_back(std::move(floating_leg));
}

template <class T>
Date Swap<T>::last_date() const {
    return two_leg_last_date(legs);
}

template <class T>
BasisSwap<T>::BasisSwap(std::string identifier_, Leg<T> pay_leg, Leg<T> receive_leg,
                        MarketIndex pay_market_index_, MarketIndex receive_market_index_, Currency currency_)
    : identifier(std::move(identifier_)),
      pay_market_index(std::move(pay_market_index_)),
      receive_market_index(std::move(receive_market_index_)),
      currency(currency_) {
    legs.reserve(2);
    legs.push_back(std::move(pay_leg));
    legs.push_back(std::move(receive_leg));
}

template <class T>
Date BasisSwap<T>::last_date() const {
    return two_leg_last_date(legs);
}

namespace {

// The settings both legs of a single-currency swap share.
template <class T, class Builder>
MakeLeg<T> swap_leg(const Builder& builder, std::uint64_t leg_index, Frequency frequency, Side side) {
    MakeLeg<T> leg;
    leg.leg_index = leg_index;
    leg.notional = builder.notional;
    leg.start_date = builder.start_date;
    leg.end_date = builder.maturity_date;
    leg.payment_frequency = frequency;
    leg.side = side;
    leg.payment_structure = PaymentStructure::Bullet;
    leg.asset_class = AssetClass::InterestRate;
    leg.end_of_month = builder.end_of_month;
    leg.business_day_convention = builder.business_day_convention;
    leg.date_generation_rule = builder.date_generation_rule;
    leg.currency = builder.currency;
    return leg;
}

template <class T>
MakeLeg<T> floating_leg(MakeLeg<T> leg, double spread, MarketIndex index) {
    leg.rate_type = RateType::Floating;
    leg.spread = spread;
    return std::move(leg).with_market_index(std::move(index));
}

}  // namespace

template <class T>
Result<Swap<T>> make_swap(MakeSwap builder) {
    CORVANE_TRY(required_amount(builder.notional, "Swap", "Notional"));
    CORVANE_TRY(required_term(builder.start_date, "Start date"));
    CORVANE_TRY(required_term(builder.maturity_date, "Maturity date"));
    CORVANE_TRY(required_term(builder.fixed_rate, "Fixed rate"));
    CORVANE_TRY(required_term(builder.rate_definition, "Rate definition"));
    CORVANE_TRY(required_term(builder.currency, "Currency"));
    CORVANE_TRY(required_term(builder.market_index, "Market index"));
    CORVANE_TRY(required_term(builder.identifier, "Identifier"));

    const T fixed_rate(*builder.fixed_rate);
    const Side fixed_side = builder.side.value_or(Side::LongReceive);
    const RateDefinition& definition = *builder.rate_definition;

    MakeLeg<T> fixed = swap_leg<T>(builder, 0, builder.fixed_leg_frequency.value_or(Frequency::Semiannual),
                                   fixed_side);
    fixed.rate_type = RateType::Fixed;
    fixed.rate = CouponRate<T>{fixed_rate, definition.frequency, definition.compounding, definition.day_counter};
    if (builder.calendar) fixed = std::move(fixed).with_calendar(*builder.calendar);
    Leg<T> fixed_leg = CORVANE_TRY(build_instrument_leg(std::move(fixed), "Swap", *builder.identifier));

    MakeLeg<T> floating = floating_leg(
        swap_leg<T>(builder, 1, builder.floating_leg_frequency.value_or(Frequency::Quarterly), other_side(fixed_side)),
        builder.spread.value_or(0.0), *builder.market_index);
    if (builder.calendar) floating = std::move(floating).with_calendar(std::move(*builder.calendar));
    Leg<T> floating_leg_built = CORVANE_TRY(build_instrument_leg(std::move(floating), "Swap", *builder.identifier));

    return Swap<T>(std::move(*builder.identifier), std::move(fixed_leg), std::move(floating_leg_built),
                   std::move(*builder.market_index), *builder.currency);
}

template <class T>
Result<BasisSwap<T>> make_basis_swap(MakeBasisSwap builder) {
    CORVANE_TRY(required_amount(builder.notional, "Basis swap", "Notional"));
    CORVANE_TRY(required_term(builder.start_date, "Start date"));
    CORVANE_TRY(required_term(builder.maturity_date, "Maturity date"));
    CORVANE_TRY(required_term(builder.currency, "Currency"));
    CORVANE_TRY(required_term(builder.pay_market_index, "Pay market index"));
    CORVANE_TRY(required_term(builder.receive_market_index, "Receive market index"));
    CORVANE_TRY(required_term(builder.identifier, "Identifier"));

    // The holder of the LongReceive side pays the pay leg and receives the receive
    // leg; the PayShort side holds the reverse.
    const Side receive_side = builder.side.value_or(Side::LongReceive);
    MakeLeg<T> pay = floating_leg(
        swap_leg<T>(builder, 0, builder.pay_leg_frequency.value_or(Frequency::Quarterly), other_side(receive_side)),
        builder.pay_spread.value_or(0.0), *builder.pay_market_index);
    if (builder.calendar) pay = std::move(pay).with_calendar(*builder.calendar);
    Leg<T> pay_leg = CORVANE_TRY(build_instrument_leg(std::move(pay), "BasisSwap", *builder.identifier));

    MakeLeg<T> receive = floating_leg(
        swap_leg<T>(builder, 1, builder.receive_leg_frequency.value_or(Frequency::Quarterly), receive_side),
        builder.receive_spread.value_or(0.0), *builder.receive_market_index);
    if (builder.calendar) receive = std::move(receive).with_calendar(std::move(*builder.calendar));
    Leg<T> receive_leg = CORVANE_TRY(build_instrument_leg(std::move(receive), "BasisSwap", *builder.identifier));

    return BasisSwap<T>(std::move(*builder.identifier), std::move(pay_leg), std::move(receive_leg),
                        std::move(*builder.pay_market_index), std::move(*builder.receive_market_index),
                        *builder.currency);
}

template struct Swap<double>;
template struct Swap<DualFwd>;
template struct BasisSwap<double>;
template struct BasisSwap<DualFwd>;
template Date two_leg_last_date(const std::vector<Leg<double>>&);
template Date two_leg_last_date(const std::vector<Leg<DualFwd>>&);
template Result<Swap<double>> make_swap<double>(MakeSwap);
template Result<Swap<DualFwd>> make_swap<DualFwd>(MakeSwap);
template Result<BasisSwap<double>> make_basis_swap<double>(MakeBasisSwap);
template Result<BasisSwap<DualFwd>> make_basis_swap<DualFwd>(MakeBasisSwap);

}  // namespace corvane
