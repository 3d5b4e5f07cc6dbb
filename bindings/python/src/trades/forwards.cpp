// The deposit, forward and credit classes: FixedRateDeposit, FxForward,
// EquityForward and CreditDefaultSwap.

#include "trades/trade_classes.hpp"

namespace corvane::py::trades {

template struct TradeClass<FixedRateDepositTerms>;
template struct TradeClass<FxForwardTerms>;
template struct TradeClass<EquityForwardTerms>;
template struct TradeClass<CreditDefaultSwapTerms>;

}  // namespace corvane::py::trades
