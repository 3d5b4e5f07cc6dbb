// The bond front ends: value a bond position for a list of requests and answer
// them in one EvaluationResults. A FixedRateBond is valued by discounting on its
// curve plus a z-spread; a SteppedCouponBond on the Hull-White lattice or by
// backward Fourier evolution, with an option-adjusted spread when it has an issuer
// call schedule. A price anchor is turned into the spread that reproduces it; the
// reported value and the tape behind the sensitivities come from one recorded
// valuation at that spread, in the bond's currency, which the reporting step then
// converts into the environment's collateral currency (with its market data, the
// request asks for the spot rate it converts at).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "discount_policies/discount_policy.hpp"
#include "environment/pricing_environment.hpp"
#include "evaluation_results/evaluation_results.hpp"
#include "foundation/errors/result.hpp"
#include "instruments/fixedincome/fixed_rate_bond.hpp"
#include "instruments/fixedincome/stepped_coupon_bond.hpp"
#include "pricers/fixedincome/bond_records.hpp"
#include "requests/request.hpp"

namespace corvane {

Result<EvaluationResults> evaluate_fixed_rate_bond(const std::shared_ptr<const DiscountPolicy>& discount_policy,
                                                   const BondPosition<FixedRateBond<DualFwd>>& position,
                                                   const std::vector<Request>& requests,
                                                   const PricingEnvironment& environment);

// The z-spread a fixed-rate bond position is held at (its anchor's, or the one that
// reproduces its anchored price) and the day counter of the spread's year fractions;
// the errors of evaluate_fixed_rate_bond up to the spread (a spread is the bond's
// own: no FX rate is needed). A spread solved from a
// price comes with what the solve discounted on the bond's curve (its discount
// index): the settlement date and the flows after it, so that a caller can move the
// spread with the curve as a new solve would. `label` is the sensitivity the
// valuation reports the spread under.
struct BondSpread {
    double spread = 0.0;
    DayCounter day_counter = DayCounter::Actual365;
    MarketIndex discount_index = MarketIndex::Tag::SOFR;
    std::string label;
    bool solved = false;
    Date settlement;
    std::vector<std::pair<double, Date>> solved_flows;
};

Result<BondSpread> fixed_rate_bond_spread(const std::shared_ptr<const DiscountPolicy>& discount_policy,
                                          const BondPosition<FixedRateBond<DualFwd>>& position,
                                          const PricingEnvironment& environment);

Result<EvaluationResults> evaluate_stepped_coupon_bond_on_tree(
    const std::shared_ptr<const DiscountPolicy>& discount_policy, const BondPosition<SteppedCouponBond>& position,
    const std::vector<Request>& requests, const PricingEnvironment& environment);

Result<EvaluationResults> evaluate_stepped_coupon_bond_by_fourier(
    const std::shared_ptr<const DiscountPolicy>& discount_policy, const BondPosition<SteppedCouponBond>& position,
    const std::vector<Request>& requests, const PricingEnvironment& environment);

}  // namespace corvane
