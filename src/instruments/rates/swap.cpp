/*
 * Turns a builder record into a finished two-leg swap. Each build step first reads its required
 * terms, leaving at the first failure, then packs the terms both legs share into one LegTerms,
 * builds leg 0 and leg 1 on opposite sides, and moves everything into the record. The constructors
 * fix the leg order that the rest relies on, and both last_date methods go through one shared
 * helper. The template bodies live here, so the instantiations at the end decide which number
 * types can be linked.
 */
#include "instruments/rates/swap.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "instruments/amounts.hpp"
#include "instruments/cashflows/make_leg.hpp"
#include "instruments/required_term.hpp"

namespace corvane {

// Looks at positions 0 and 1 only, so a further leg would not count. Legs ending 2030-03-15 and
// 2030-03-18 give 2030-03-18.
template <class T>
Date two_leg_last_date(const std::vector<Leg<T>>& legs) {
    CORVANE_ASSERT(legs.size() >= 2, "a two-leg instrument without two legs");
    return std::max(legs[0].end_date, legs[1].end_date);
}

template <class T>
Swap<T>::Swap(std::string identifier_, Leg<T> fixed_leg, Leg<T> floating_leg, MarketIndex market_index_,
              Currency currency_)
    : identifier(std::move(identifier_)), market_index(std::move(market_index_)), currency(currency_) {
    // Room for both legs up front, so the second push_back does not reallocate and relocate the
    // first leg. The push order sets the positions: fixed at 0, floating at 1.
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

template <class T>
Result<Swap<T>> make_swap(MakeSwap builder) {
    const double notional = CORVANE_TRY(required_amount(builder.notional, "Swap", "Notional"));
    const Date start_date = CORVANE_TRY(required_term(builder.start_date, "Start date"));
    const Date maturity_date = CORVANE_TRY(required_term(builder.maturity_date, "Maturity date"));
    const double fixed_rate = CORVANE_TRY(required_term(builder.fixed_rate, "Fixed rate"));
    const RateDefinition definition = CORVANE_TRY(required_term(builder.rate_definition, "Rate definition"));
    const Currency currency = CORVANE_TRY(required_term(builder.currency, "Currency"));
    // The value is moved out of the builder here, as is the identifier below. Later steps must use
    // the locals, since the builder's own fields are left in a moved-from state.
    MarketIndex market_index = CORVANE_TRY(required_term(std::move(builder.market_index), "Market index"));
    std::string identifier = CORVANE_TRY(required_term(std::move(builder.identifier), "Identifier"));
    const LegTerms terms{notional, start_date, maturity_date, currency};

    // With no side given, the fixed leg is LongReceive and the floating leg PayShort; a given
    // PayShort swaps the two.
    const Side fixed_side = builder.side.value_or(Side::LongReceive);
    MakeLeg<T> fixed = with_fixed_coupons(
        swap_leg<T>(terms, builder, 0, builder.fixed_leg_frequency.value_or(Frequency::Semiannual), fixed_side,
                    AssetClass::InterestRate),
        fixed_rate, definition);
    // Copied, not moved, because the floating leg still needs the calendar.
    fixed.calendar = builder.calendar;
    // A failure here returns before the floating leg is started. The identifier is passed without
    // a move, as the second leg and the record use it too.
    Leg<T> fixed_leg = CORVANE_TRY(build_instrument_leg(std::move(fixed), "Swap", identifier));

    MakeLeg<T> floating = with_floating_coupons(
        swap_leg<T>(terms, builder, 1, builder.floating_leg_frequency.value_or(Frequency::Quarterly),
                    other_side(fixed_side), AssetClass::InterestRate),
        builder.spread.value_or(0.0), market_index);
    // The last use of the calendar, so it can be moved. This has to stay after the swap_leg call
    // above, which is handed the whole builder.
    floating.calendar = std::move(builder.calendar);
    Leg<T> floating_leg = CORVANE_TRY(build_instrument_leg(std::move(floating), "Swap", identifier));

    return Swap<T>(std::move(identifier), std::move(fixed_leg), std::move(floating_leg),
                   std::move(market_index), currency);
}

template <class T>
Result<BasisSwap<T>> make_basis_swap(MakeBasisSwap builder) {
    const double notional = CORVANE_TRY(required_amount(builder.notional, "Basis swap", "Notional"));
    const Date start_date = CORVANE_TRY(required_term(builder.start_date, "Start date"));
    const Date maturity_date = CORVANE_TRY(required_term(builder.maturity_date, "Maturity date"));
    const Currency currency = CORVANE_TRY(required_term(builder.currency, "Currency"));
    MarketIndex pay_index = CORVANE_TRY(required_term(std::move(builder.pay_market_index), "Pay market index"));
    MarketIndex receive_index =
        CORVANE_TRY(required_term(std::move(builder.receive_market_index), "Receive market index"));
    std::string identifier = CORVANE_TRY(required_term(std::move(builder.identifier), "Identifier"));
    const LegTerms terms{notional, start_date, maturity_date, currency};

    // The holder of the LongReceive side pays the pay leg and receives the receive
    // leg; the PayShort side holds the reverse.
    const Side receive_side = builder.side.value_or(Side::LongReceive);
    // The pay leg sits at index 0 but takes the opposite of `side`: unset gives PayShort here and
    // LongReceive on the receive leg.
    MakeLeg<T> pay = with_floating_coupons(
        swap_leg<T>(terms, builder, 0, builder.pay_leg_frequency.value_or(Frequency::Quarterly),
                    other_side(receive_side), AssetClass::InterestRate),
        builder.pay_spread.value_or(0.0), pay_index);
    pay.calendar = builder.calendar;
    Leg<T> pay_leg = CORVANE_TRY(build_instrument_leg(std::move(pay), "BasisSwap", identifier));

    MakeLeg<T> receive = with_floating_coupons(
        swap_leg<T>(terms, builder, 1, builder.receive_leg_frequency.value_or(Frequency::Quarterly), receive_side,
                    AssetClass::InterestRate),
        builder.receive_spread.value_or(0.0), receive_index);
    // Moved only now that the pay leg has its copy and swap_leg has run for both legs.
    receive.calendar = std::move(builder.calendar);
    Leg<T> receive_leg = CORVANE_TRY(build_instrument_leg(std::move(receive), "BasisSwap", identifier));

    return BasisSwap<T>(std::move(identifier), std::move(pay_leg), std::move(receive_leg), std::move(pay_index),
                        std::move(receive_index), currency);
}

// Another number type needs its own lines here, or its users fail to link. Instantiating the
// structs covers their constructors and last_date, while the free functions need separate lines.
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
