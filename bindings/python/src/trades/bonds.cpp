// The bond classes: FixedRateBond, SteppedCouponBond and FloatingRateNote.

#include "trades/trade_classes.hpp"

namespace corvane::py::trades {

template struct TradeClass<FixedRateBondTerms>;
template struct TradeClass<SteppedCouponBondTerms>;
template struct TradeClass<FloatingRateNoteTerms>;

}  // namespace corvane::py::trades
