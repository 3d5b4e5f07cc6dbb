/*
 * Turns a builder of optional terms into a finished option on a fixed-versus-floating swap, for
 * plain and for dual numbers. The option's terms are read first, and the first missing one ends
 * the build. They then fill a MakeSwap, which make_swap turns into the underlying, so the option
 * and its swap share one strike, index and currency.
 */
#include "instruments/rates/european_swaption.hpp"

#include "instruments/amounts.hpp"
#include "instruments/required_term.hpp"

namespace corvane {

template <class T>
Result<EuropeanSwaption<T>> make_european_swaption(MakeEuropeanSwaption builder) {
    const double strike = CORVANE_TRY(required_term(builder.strike, "Strike"));
    const Date expiry_date = CORVANE_TRY(required_term(builder.expiry_date, "Expiry"));
    std::string identifier = CORVANE_TRY(required_term(builder.identifier, "Identifier"));
    MarketIndex market_index = CORVANE_TRY(required_term(builder.market_index, "Market index"));
    const Currency currency = CORVANE_TRY(required_term(builder.currency, "Currency"));
    const Date swap_start = builder.start_date.value_or(expiry_date);
    const Date maturity_date = CORVANE_TRY(required_term(builder.maturity_date, "Swap tenor date"));
    // Derived while `identifier` still holds its text, since the return below moves it out: "ABC"
    // gives "ABC_underlying".
    std::string underlying_identifier = identifier + "_underlying";
    const double notional = CORVANE_TRY(required_amount(builder.notional, "Swaption", "Notional"));

    // Side and spread stay unset: the fixed leg is received, the floating leg pays
    // spread 0.
    MakeSwap swap;
    swap.fixed_rate = strike;
    swap.notional = notional;
    swap.start_date = swap_start;
    swap.maturity_date = maturity_date;
    // Copied, not moved, because the swaption keeps the same index for itself.
    swap.market_index = market_index;
    swap.currency = currency;
    swap.identifier = std::move(underlying_identifier);
    swap.rate_definition = builder.rate_definition;
    swap.fixed_leg_frequency = builder.fixed_leg_frequency;
    swap.floating_leg_frequency = builder.floating_leg_frequency;
    swap.end_of_month = builder.end_of_month;
    swap.business_day_convention = builder.business_day_convention;
    swap.date_generation_rule = builder.date_generation_rule;
    // An unset calendar leaves the MakeSwap's own calendar state untouched.
    if (builder.calendar) swap = std::move(swap).with_calendar(std::move(builder.calendar));
    Swap<T> underlying = CORVANE_TRY(make_swap<T>(std::move(swap)));

    return EuropeanSwaption<T>{std::move(identifier),
                               std::move(underlying),
                               std::move(market_index),
                               strike,
                               expiry_date,
                               builder.swaption_type.value_or(SwaptionType::Payer),
                               currency};
}

// The body of make_european_swaption is in this source file, so other sources can link only
// against the number types instantiated here.
template struct EuropeanSwaption<double>;
template struct EuropeanSwaption<DualFwd>;
template Result<EuropeanSwaption<double>> make_european_swaption<double>(MakeEuropeanSwaption);
template Result<EuropeanSwaption<DualFwd>> make_european_swaption<DualFwd>(MakeEuropeanSwaption);

}  // namespace corvane
