#include "instruments/fx/fx_forward.hpp"

#include "indices/fxpair.hpp"

namespace corvane {

Result<FxForward> make_fx_forward(MakeFxForward builder) {
    if (!builder.identifier) return CoreError::value_not_set("Identifier");
    if (!builder.delivery_date) return CoreError::value_not_set("Delivery date");
    if (!builder.base_currency) return CoreError::value_not_set("Base currency");
    if (!builder.quote_currency) return CoreError::value_not_set("Quote currency");
    CORVANE_TRY(FxPair::validate(*builder.base_currency, *builder.quote_currency));
    if (!builder.forward_price && !builder.forward_points)
        return CoreError::value_not_set("Either forward price or forward points");
    const FxSettlement settlement = builder.settlement.value_or(DeliverableSettlement{});
    if (const auto* ndf = std::get_if<NonDeliverableSettlement>(&settlement);
        ndf != nullptr && *builder.delivery_date < ndf->fixing_date)
        return CoreError::invalid_value("NDF fixing date cannot be after delivery date");
    return FxForward{builder.forward_price,
                     builder.forward_points,
                     std::move(*builder.identifier),
                     settlement,
                     *builder.delivery_date,
                     builder.day_counter.value_or(DayCounter::Actual360),
                     *builder.base_currency,
                     *builder.quote_currency};
}

}  // namespace corvane
