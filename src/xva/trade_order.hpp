// The one order in which a netting set's trades are joined into its claims. A run
// sums its claims' values in their order (the weights of a shared discount, a
// path's claim values, the sums by answer, the adjoint sweep), so the order of the
// claims reaches the last bits of every figure. Joining the trades in an order of
// their own, fixed by what each trade is, gives a set the same figures, to the bit,
// for any order its trades come in.
#pragma once

#include <compare>
#include <vector>

#include "xva/cashflow_claim.hpp"

namespace corvane {

// A total order on claims by their terms: trade identifier, leg, payment date,
// currency, notional, side, how the amount is found (its kind, then its numbers,
// payoff tree and dates), the fixing index and dates, the rate coupon's index,
// conventions and fixing, the known rate and accrued compounding, and the discount
// on top. Numbers compare by their bits, so that -0.0 and NaN have places of their
// own. What a run sets later (request slot, path fixings) and a scripted claim's
// product are not compared.
std::strong_ordering compare_claim_terms(const CashflowClaim& a, const CashflowClaim& b);

// Puts the claim lists of a netting set's trades (one list per trade, in the trade's
// own leg and cashflow order) in the order the set joins them: claim by claim by
// their terms, so by trade identifier first, trades that share one by the terms of
// their claims (a list before the longer lists it begins). Each trade's own order is
// kept, and so is the given order of trades alike in every term compared.
void order_trades(std::vector<std::vector<CashflowClaim>>& trades);

}  // namespace corvane
