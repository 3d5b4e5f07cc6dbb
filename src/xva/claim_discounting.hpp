// How a netting set discounts the claims of a bond, a note or a deposit as the
// trade's valuation discounts them. The netting set discounts every claim on the
// curve its CSA chooses for the claim's currency; the valuation discounts the
// trade's flows on the curve of its fixed-income policy, a bond at a z-spread on
// top. A claim paid at T carries, from an exposure date t to T, on top of the
// netting set's discount,
//
//     F(t) = R(T) / R(t) exp(-z tau(t, T)),  R(u) = P_valued(0, u) / P_netted(0, u),
//
// z the bond's spread (none for a note or a deposit) and tau over the spread's day
// counter; R is 1 where both curves are one. F(0) takes the netting set's discount
// to the valuation's, so the exposure starts at the trade's value; and as the
// netting set's discount to T, deflated to today, is worth P_netted(0, T) on
// average, the claim's value at t, deflated to today, is worth on average its
// value today over R(t) (with z, seen from t), for any shape of the basis. The
// run records F on its tape from its own curves (ClaimDiscountRecorder): a moved
// curve moves the basis, a spread anchored by the position is a labelled input,
// and a spread solved from a price moves as a new solve would,
// dz = -dV / (dV/dz), V the bond's value at z on its curve. So the run's
// sensitivities are those of a new valuation and a new run.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ad/forward.hpp"
#include "discount_policies/discount_policy.hpp"
#include "environment/pricing_environment.hpp"
#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
#include "instruments/cashflows/leg.hpp"
#include "instruments/fixedincome/fixed_rate_bond.hpp"
#include "rates/yieldtermstructure/yield_term_structure.hpp"
#include "requests/bond_front_ends.hpp"
#include "time/date.hpp"
#include "xva/cashflow_claim.hpp"
#include "xva/labelled_input.hpp"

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
// as its valuation solves it, a z-spread anchor labelled as the valuation's
// sensitivity to it ("<identifier>.ZSpread"); the valuation's errors.
Result<ValuedDiscount> valued_discount(const std::shared_ptr<const DiscountPolicy>& fixed_income,
                                       const BondPosition<FixedRateBond<DualFwd>>& position,
                                       const PricingEnvironment& environment);

// Gives each claim still to be paid the spread discount of `valued`, with the basis
// from the curve `netting_policy` discounts it on where that is another curve (see
// above). NotFound naming the netting set, the claim's trade and the curve when
// either curve is not built in the environment; a discount factor the curve cannot
// give is refused with the same names as context.
Result<void> discount_claims_as_valued(const PricingEnvironment& environment, const ValuedDiscount& valued,
                                       const DiscountPolicy& netting_policy, const std::string& netting_set,
                                       std::vector<CashflowClaim>& claims);

// The active curve of an index on the calling thread's tape; NotFound naming the
// curve when there is none.
using ActiveCurveOf = std::function<Result<const YieldTermStructure<DualFwd>*>(const MarketIndex&)>;

// Records the discounts F of claims at the exposure dates on the calling thread's
// tape, from the curves `curve_of` gives; what claims share is recorded once: a
// bond's spread, a pair of curves' ratio R at each date.
class ClaimDiscountRecorder {
public:
    ClaimDiscountRecorder(std::vector<Date> dates, ActiveCurveOf curve_of);

    // F at each exposure date before the claim's payment, in date order: its value
    // the spread discount's where the basis is 1, bit for bit; its partials those of
    // the basis, of the spread anchored (towards its labelled input) and of a solved
    // spread (towards the curve).
    Result<std::vector<DualFwd>> record(const CashflowClaim& claim);
    // The spreads anchored by their positions, as labelled inputs, in first use order.
    const std::vector<LabelledInput>& anchors() const { return anchors_; }

private:
    Result<DualFwd> spread(const SpreadDiscount& discount);
    Result<const std::vector<DualFwd>*> ratios(const SpreadDiscount::Basis& basis);

    std::vector<Date> dates_;
    ActiveCurveOf curve_of_;
    std::vector<LabelledInput> anchors_;
    std::map<const SolvedSpread*, DualFwd> solved_;
    std::vector<std::pair<SpreadDiscount::Basis, std::vector<DualFwd>>> ratios_;
};

}  // namespace corvane
