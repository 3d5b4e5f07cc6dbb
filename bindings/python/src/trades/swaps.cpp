// The swap classes: Swap, BasisSwap, FixFloatCrossCurrencySwap, CrossCurrencySwap.

#include "trades/trade_classes.hpp"

namespace corvane::py::trades {

template struct TradeClass<SwapTerms>;
template struct TradeClass<BasisSwapTerms>;
template struct TradeClass<FixFloatCrossCurrencySwapTerms>;
template struct TradeClass<CrossCurrencySwapTerms>;

}  // namespace corvane::py::trades
