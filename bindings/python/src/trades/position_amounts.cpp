// The position amounts of the trades whose instruments hold no amount of their
// own: the Trade's notional (1.0 without one), in the base currency for FX, times
// the contracts for equity.

#include <optional>
#include <string>

#include "kit/errors.hpp"
#include "trades/conversions.hpp"

namespace corvane::py::trades {

double position_amount(const TradeSettings& trade) { return trade.notional.value_or(1.0); }

double fx_position_amount(const TradeSettings& trade, std::optional<double> rate, const char* rate_name,
                          const std::string& instrument) {
    if (trade.foreign_notional) return *trade.foreign_notional;
    if (trade.domestic_notional) {
        if (!rate || !(*rate > 0.0))
            raise_trade_refusal("Trade field 'domestic_notional' of " + instrument + " needs a positive " +
                                rate_name + " to convert it into the base currency");
        return *trade.domestic_notional / *rate;
    }
    return position_amount(trade);
}

double contracts_amount(const TradeSettings& trade) { return position_amount(trade) * trade.num_contracts; }

}  // namespace corvane::py::trades
