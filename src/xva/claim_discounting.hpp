// How a netting set discounts the claims of a bond, a note or a deposit as the
// trade's valuation discounts them. The netting set discounts every claim on the
// curve its CSA chooses for the claim's currency; the valuation discounts the
// trade's flows on the curve of its fixed-income policy, a bond at a z-spread on
// top. Each claim still to be paid gets the continuously compounded spread that
// takes the netting set's discount factor to the valuation's at the reference
// date, so that the exposure starts at the trade's value:
//
//     s = z + basis,  basis = -ln(P_valued(T) / P_netted(T)) / tau(reference, T),
//
// z the bond's spread (none for a note or a deposit), T the payment date and tau
// over the spread's day counter. The claim keeps what s is made of, and each run
// records s on its tape from its own curves (record_claim_spread): a curve moved
// moves the basis, and a bond's spread solved from a price moves as a new solve
// would, dz = -dV / (dV/dz), V the bond's value at z on its curve. So the run's
// sensitivities are those of a new valuation and a new run.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ad/forward.hpp"
#include "core/environment/pricing_environment.hpp"
#include "core/errors/result.hpp"
#include "core/policies/discount_policy.hpp"
#include "core/request/bond_front_ends.hpp"
#include "indices/market_index.hpp"
#include "instruments/cashflows/leg.hpp"
#include "instruments/fixedincome/fixed_rate_bond.hpp"
#include "rates/yieldtermstructure/yield_term_structure.hpp"
#include "time/date.hpp"
#include "xva/cashflow_claim.hpp"

namespace corvane {

// What a trade's valuation discounts its flows on: the curve of its discount index
// and, for a bond, the spread it is held at.
struct ValuedDiscount {
    MarketIndex index = MarketIndex::Tag::SOFR;
    std::optional<SpreadDiscount> spread;
};

// A note's or a deposit's: its leg's index under the fixed-income policy, which
// refuses a leg it cannot place as the valuation refuses it.
Result<ValuedDiscount> valued_discount(const DiscountPolicy& fixed_income, const Leg<DualFwd>& leg);
// A fixed-rate bond's: its discount index and its z-spread, solved from its anchor
// as its valuation solves it; the valuation's errors.
Result<ValuedDiscount> valued_discount(const std::shared_ptr<const DiscountPolicy>& fixed_income,
                                       const BondPosition<FixedRateBond<DualFwd>>& position,
                                       const PricingEnvironment& environment);

// Gives each claim the spread discount of `valued` over the curve `netting_policy`
// discounts it on (see above). NotFound naming the netting set, the claim's trade
// and the curve when either curve is not built in the environment; a discount
// factor the curve cannot give is refused with the same names as context.
Result<void> discount_claims_as_valued(const PricingEnvironment& environment, const ValuedDiscount& valued,
                                       const DiscountPolicy& netting_policy, const std::string& netting_set,
                                       std::vector<CashflowClaim>& claims);

// The active curve of an index on the calling thread's tape; NotFound naming the
// curve when there is none.
using ActiveCurveOf = std::function<Result<const YieldTermStructure<DualFwd>*>(const MarketIndex&)>;

// The claim's spread on the calling thread's tape: its value the spread discount's,
// bit for bit, its partials those of the basis and of a solved spread towards the
// curves `curve_of` gives. A constant for a claim whose spread is fixed.
Result<DualFwd> record_claim_spread(const CashflowClaim& claim, Date reference, const ActiveCurveOf& curve_of);

}  // namespace corvane
