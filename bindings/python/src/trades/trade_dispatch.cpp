// Netting sets: an instrument matched against the trade classes in their one
// order, turned into XVA claims when the class can sit in a netting set.

#include "trades/native_forms.hpp"
#include "trades/trade_fields.hpp"

namespace corvane::py::trades {

std::optional<std::shared_ptr<const Claims>> netting_set_claims_from_py(PyObject* instrument,
                                                                        const TradeSettings& trade) {
    std::optional<std::shared_ptr<const Claims>> claims =
        visit_trade_object(instrument, [&](auto& object) -> std::shared_ptr<const Claims> {
            using Terms = std::decay_t<decltype(object.terms())>;
            if constexpr (has_netting_form<Terms>) {
                check_trade_fields(object.terms(), trade);
                return object.netting_form(trade);
            } else {
                return nullptr;
            }
        });
    if (!claims || !*claims) return std::nullopt;
    return claims;
}

}  // namespace corvane::py::trades
