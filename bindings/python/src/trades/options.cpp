// The option and futures classes: FxOption, EquityOption, CapFloor, CapletFloorlet,
// RateFutures and EuropeanSwaption.

#include "trades/trade_classes.hpp"

namespace corvane::py::trades {

template struct TradeClass<FxOptionTerms>;
template struct TradeClass<EquityOptionTerms>;
template struct TradeClass<CapFloorTerms>;
template struct TradeClass<CapletFloorletTerms>;
template struct TradeClass<RateFuturesTerms>;
template struct TradeClass<EuropeanSwaptionTerms>;

}  // namespace corvane::py::trades
