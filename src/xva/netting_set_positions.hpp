// The instruments a netting set takes, and how their positions become the set's
// cashflow claims: the swaps, cross-currency swaps, fixed-rate bonds, floating-rate
// notes and deposits, each built on plain numbers. A swap's legs carry their own
// directions; a bond's leg is the holder's, so the position's side turns it, and its
// claims are the flows after settlement without the issue disbursement (as the bond
// pricers value it). The set joins its trades' claims in one order of its own
// (order_trades), so its figures do not depend on the order the trades come in.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/errors/result.hpp"
#include "instruments/fixedincome/fixed_rate_bond.hpp"
#include "instruments/fixedincome/floating_rate_note.hpp"
#include "instruments/rates/cross_currency_swap.hpp"
#include "instruments/rates/swap.hpp"
#include "time/date.hpp"
#include "xva/cashflow_claim.hpp"
#include "xva/netting_set.hpp"

namespace corvane {

// A bond held in a netting set: the side of the position and, when given, its
// settlement date (flows on or before it are not the holder's).
struct NettingSetBond {
    FixedRateBond<double> bond;
    Side side = Side::LongReceive;
    std::optional<Date> settlement_date;
};

using NettingSetInstrument =
    std::variant<Swap<double>, BasisSwap<double>, FixFloatCrossCurrencySwap<double>, FloatFloatCrossCurrencySwap<double>,
                 NettingSetBond, FloatingRateNote<double>, FixedRateDeposit<double>>;

// One trade of a netting set: its identifier, which labels its claims, and its instrument.
struct NettingSetPosition {
    std::string identifier;
    NettingSetInstrument instrument;
};

// The claims of one position, in its legs' and cashflows' order (claims_from_leg's refusals).
Result<std::vector<CashflowClaim>> position_claims(const NettingSetPosition& position);

// A set's claims from its trades' claim lists, joined in the set's one order;
// `between_trades`, when given, is called before each trade's claims are moved in.
std::vector<CashflowClaim> join_trade_claims(std::vector<std::vector<CashflowClaim>> trades,
                                             const std::function<void()>& between_trades = {});

// A netting set named `name` of `positions` under `csa`.
Result<NettingSet> make_netting_set(std::string name, const std::vector<NettingSetPosition>& positions, CsaTerms csa);

}  // namespace corvane
