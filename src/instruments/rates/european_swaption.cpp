#include "instruments/rates/european_swaption.hpp"

#include "instruments/amounts.hpp"

namespace corvane {

template <class T>
Result<EuropeanSwaption<T>> make_european_swaption(MakeEuropeanSwaption builder) {
    if (!builder.strike) return CoreError::value_not_set("Strike");
    if (!builder.expiry_date) return CoreError::value_not_set("Expiry");
    if (!builder.identifier) return CoreError::value_not_set("Identifier");
    if (!builder.market_index) return CoreError::value_not_set("Market index");
    if (!builder.currency) return CoreError::value_not_set("Currency");
    const Date swap_start = builder.start_date.value_or(*builder.expiry_date);
    if (!builder.maturity_date) return CoreError::value_not_set("Swap tenor date");
    std::string underlying_identifier = *builder.identifier + "_underlying";
    CORVANE_TRY(required_amount(builder.notional, "Swaption", "Notional"));

    // Side and spread stay unset: the fixed leg is received, the floating leg pays
    // spread 0.
    MakeSwap swap;
    swap.fixed_rate = *builder.strike;
    swap.notional = *builder.notional;
    swap.start_date = swap_start;
    swap.maturity_date = *builder.maturity_date;
    swap.market_index = *builder.market_index;
    swap.currency = *builder.currency;
    swap.identifier = std::move(underlying_identifier);
    swap.rate_definition = builder.rate_definition;
    swap.fixed_leg_frequency = builder.fixed_leg_frequency;
    swap.floating_leg_frequency = builder.floating_leg_frequency;
    swap.end_of_month = builder.end_of_month;
    swap.business_day_convention = builder.business_day_convention;
    swap.date_generation_rule = builder.date_generation_rule;
    if (builder.calendar) swap = std::move(swap).with_calendar(std::move(builder.calendar));
    Swap<T> underlying = CORVANE_TRY(make_swap<T>(std::move(swap)));

    return EuropeanSwaption<T>{std::move(*builder.identifier),
                               std::move(underlying),
                               std::move(*builder.market_index),
                               *builder.strike,
                               *builder.expiry_date,
                               builder.swaption_type.value_or(SwaptionType::Payer),
                               *builder.currency};
}

template struct EuropeanSwaption<double>;
template struct EuropeanSwaption<DualFwd>;
template Result<EuropeanSwaption<double>> make_european_swaption<double>(MakeEuropeanSwaption);
template Result<EuropeanSwaption<DualFwd>> make_european_swaption<DualFwd>(MakeEuropeanSwaption);

}  // namespace corvane
