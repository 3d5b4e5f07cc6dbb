/*
 * Builds two-leg swaps with one currency per leg: floating against floating, or a fixed domestic
 * leg against a floating foreign one. Both build functions follow the same path: they take out the
 * required terms, group them per leg, describe each leg with its coupon kind, build it, and pass
 * the two finished legs to the swap's constructor. The first missing term or failed leg ends the
 * call with its error. The legs are stored domestic first, foreign second, and take opposite
 * sides.
 */
#include "instruments/rates/cross_currency_swap.hpp"

#include "instruments/amounts.hpp"
#include "instruments/cashflows/make_leg.hpp"
#include "instruments/rates/swap.hpp"
#include "instruments/required_term.hpp"

namespace corvane {

// Stores the domestic leg at position 0 and the foreign leg at position 1, the same numbers the
// build function passes to swap_leg. The legs are pushed one by one because a braced initialiser
// list would copy them instead of moving them.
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

// Works on the whole leg vector, which the constructor fills with exactly two entries.
template <class T>
Date FloatFloatCrossCurrencySwap<T>::last_date() const {
    return two_leg_last_date(legs);
}

// Keeps the same leg order as the floating-floating swap, so the fixed leg is at position 0 and
// the floating one at position 1. One index suffices because the fixed leg has none.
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

template <class T>
Result<FloatFloatCrossCurrencySwap<T>> make_cross_currency_swap(MakeCrossCurrencySwap builder) {
    const Date start_date = CORVANE_TRY(required_term(builder.start_date, "Start date"));
    const Date maturity_date = CORVANE_TRY(required_term(builder.maturity_date, "Maturity date"));
    const double domestic_notional =
        CORVANE_TRY(required_amount(builder.domestic_notional, "Cross-currency swap", "Domestic notional"));
    const double foreign_notional =
        CORVANE_TRY(required_amount(builder.foreign_notional, "Cross-currency swap", "Foreign notional"));
    const Currency domestic_currency = CORVANE_TRY(required_term(builder.domestic_currency, "Domestic currency"));
    const Currency foreign_currency = CORVANE_TRY(required_term(builder.foreign_currency, "Foreign currency"));
    // The builder was passed by value, so moving the index out of it changes only this function's
    // own object.
    MarketIndex domestic_index =
        CORVANE_TRY(required_term(std::move(builder.domestic_market_index), "Domestic market index"));
    MarketIndex foreign_index =
        CORVANE_TRY(required_term(std::move(builder.foreign_market_index), "Foreign market index"));
    std::string identifier = CORVANE_TRY(required_term(std::move(builder.identifier), "Identifier"));

    // Both legs run between the same two dates but have their own notional and currency. The
    // notionals are taken as given; no exchange rate links them here.
    const LegTerms domestic_terms{domestic_notional, start_date, maturity_date, domestic_currency};
    const LegTerms foreign_terms{foreign_notional, start_date, maturity_date, foreign_currency};

    // The side describes the domestic leg, and the foreign leg gets the opposite one. With no side
    // set, the domestic leg is LongReceive.
    const Side domestic_side = builder.side.value_or(Side::LongReceive);
    // The index is passed without a move because the swap record needs it again at the end. An
    // unset spread counts as 0.0 and an unset frequency as quarterly, separately for each leg.
    MakeLeg<T> domestic = with_floating_coupons(
        swap_leg<T>(domestic_terms, builder, 0, builder.domestic_leg_frequency.value_or(Frequency::Quarterly),
                    domestic_side, AssetClass::Fx),
        builder.domestic_spread.value_or(0.0), domestic_index);
    // Copied here, because the foreign leg still needs the same calendar; the second use below can
    // move it.
    domestic.calendar = builder.calendar;
    // The domestic leg is built completely before the foreign one is described, so if both would
    // fail, the domestic error is the one returned.
    Leg<T> domestic_leg = CORVANE_TRY(build_instrument_leg(std::move(domestic), "CrossCurrencySwap", identifier));

    MakeLeg<T> foreign = with_floating_coupons(
        swap_leg<T>(foreign_terms, builder, 1, builder.foreign_leg_frequency.value_or(Frequency::Quarterly),
                    other_side(domestic_side), AssetClass::Fx),
        builder.foreign_spread.value_or(0.0), foreign_index);
    foreign.calendar = std::move(builder.calendar);
    Leg<T> foreign_leg = CORVANE_TRY(build_instrument_leg(std::move(foreign), "CrossCurrencySwap", identifier));

    // The identifier and both indices are moved only now, after both legs have used them. Moving
    // them earlier would hand a moved-from value to a leg or its error context.
    return FloatFloatCrossCurrencySwap<T>(std::move(identifier), std::move(domestic_leg), std::move(foreign_leg),
                                          domestic_currency, foreign_currency, std::move(domestic_index),
                                          std::move(foreign_index));
}

template <class T>
Result<FixFloatCrossCurrencySwap<T>> make_fix_float_cross_currency_swap(MakeFixFloatCrossCurrencySwap builder) {
    const Date start_date = CORVANE_TRY(required_term(builder.start_date, "Start date"));
    const Date maturity_date = CORVANE_TRY(required_term(builder.maturity_date, "Maturity date"));
    const double domestic_notional =
        CORVANE_TRY(required_amount(builder.domestic_notional, "Cross-currency swap", "Domestic notional"));
    const double foreign_notional =
        CORVANE_TRY(required_amount(builder.foreign_notional, "Cross-currency swap", "Foreign notional"));
    // The rate and its definition are both required and have no default, in contrast to the
    // floating spread, which falls back to 0.0.
    const double fixed_rate = CORVANE_TRY(required_term(builder.fixed_rate, "Fixed rate"));
    const RateDefinition definition = CORVANE_TRY(required_term(builder.rate_definition, "Rate definition"));
    const Currency domestic_currency = CORVANE_TRY(required_term(builder.domestic_currency, "Domestic currency"));
    const Currency foreign_currency = CORVANE_TRY(required_term(builder.foreign_currency, "Foreign currency"));
    // The floating leg is the foreign one, so a missing floating index is reported as "Foreign
    // market index".
    MarketIndex floating_index = CORVANE_TRY(required_term(std::move(builder.floating_index), "Foreign market index"));
    std::string identifier = CORVANE_TRY(required_term(std::move(builder.identifier), "Identifier"));

    const LegTerms domestic_terms{domestic_notional, start_date, maturity_date, domestic_currency};
    const LegTerms foreign_terms{foreign_notional, start_date, maturity_date, foreign_currency};

    // Here the side belongs to the fixed domestic leg; the floating foreign leg takes the other
    // one.
    const Side fixed_side = builder.side.value_or(Side::LongReceive);
    // The default frequencies differ by leg, semiannual here and quarterly for the floating leg. A
    // regular two-year swap therefore has four fixed periods against eight floating ones.
    MakeLeg<T> fixed = with_fixed_coupons(
        swap_leg<T>(domestic_terms, builder, 0, builder.domestic_leg_frequency.value_or(Frequency::Semiannual),
                    fixed_side, AssetClass::Fx),
        fixed_rate, definition);
    fixed.calendar = builder.calendar;
    Leg<T> fixed_leg =
        CORVANE_TRY(build_instrument_leg(std::move(fixed), "FixFloatCrossCurrencySwap", identifier));

    MakeLeg<T> foreign = with_floating_coupons(
        swap_leg<T>(foreign_terms, builder, 1, builder.foreign_leg_frequency.value_or(Frequency::Quarterly),
                    other_side(fixed_side), AssetClass::Fx),
        builder.spread.value_or(0.0), floating_index);
    foreign.calendar = std::move(builder.calendar);
    Leg<T> floating_leg =
        CORVANE_TRY(build_instrument_leg(std::move(foreign), "FixFloatCrossCurrencySwap", identifier));

    return FixFloatCrossCurrencySwap<T>(std::move(identifier), std::move(fixed_leg), std::move(floating_leg),
                                        domestic_currency, foreign_currency, std::move(floating_index));
}

// The template bodies are in this source file, so other source files can link only against the
// versions instantiated here. A further number type needs four more lines: one for each swap
// struct and one for each build function.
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
