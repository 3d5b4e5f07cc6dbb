// Netting sets: an instrument's terms, matched against the trade classes in their
// one order, turned into XVA claims when the class can sit in a netting set.

#include "trades/conversions.hpp"
#include "trades/trade_classes.hpp"
#include "trades/trade_fields.hpp"

namespace corvane::py::trades {

std::optional<Claims> netting_set_claims_from_py(PyObject* instrument, const TradeSettings& trade) {
    std::optional<std::optional<Claims>> claims =
        visit_trade_terms(instrument, [&](const auto& terms) -> std::optional<Claims> {
            if constexpr (requires { to_netting_set_instrument(terms, trade); }) {
                check_trade_fields(terms, trade);
                return to_netting_set_instrument(terms, trade);
            } else {
                return std::nullopt;
            }
        });
    if (!claims) return std::nullopt;
    return std::move(*claims);
}

}  // namespace corvane::py::trades
