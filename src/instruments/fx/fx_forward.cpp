/*
 * Turns a builder's optional terms into an FxForward record, stopping with an error at the first
 * missing or inconsistent term; no rate, points or date is computed here.
 */
#include "instruments/fx/fx_forward.hpp"

#include "indices/fxpair.hpp"
#include "instruments/required_term.hpp"

namespace corvane {

Result<FxForward> make_fx_forward(MakeFxForward builder) {
    std::string identifier = CORVANE_TRY(required_term(builder.identifier, "Identifier"));
    const Date delivery_date = CORVANE_TRY(required_term(builder.delivery_date, "Delivery date"));
    const Currency base_currency = CORVANE_TRY(required_term(builder.base_currency, "Base currency"));
    const Currency quote_currency = CORVANE_TRY(required_term(builder.quote_currency, "Quote currency"));
    CORVANE_TRY(FxPair::validate(base_currency, quote_currency));
    // Fails only when both are unset. If both are given, both are stored as they are and neither
    // takes precedence here.
    if (!builder.forward_price && !builder.forward_points)
        return CoreError::value_not_set("Either forward price or forward points");
    const FxSettlement settlement = builder.settlement.value_or(DeliverableSettlement{});
    // The comparison is strict, so fixing on the delivery date itself passes, while fixing on 11
    // June for delivery on 10 June fails. Deliverable settlement makes get_if return null, which
    // skips the date test.
    if (const auto* ndf = std::get_if<NonDeliverableSettlement>(&settlement);
        ndf != nullptr && delivery_date < ndf->fixing_date)
        return CoreError::invalid_value("NDF fixing date cannot be after delivery date");
    return FxForward{builder.forward_price,
                     builder.forward_points,
                     std::move(identifier),
                     settlement,
                     delivery_date,
                     builder.day_counter.value_or(DayCounter::Actual360),
                     base_currency,
                     quote_currency};
}

}  // namespace corvane
