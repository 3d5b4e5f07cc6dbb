// The routines the bond front ends share: the leg with its floating and
// option-embedded coupon rates resolved, the cashflows still to be paid after
// settlement, the principal still outstanding, the dirty price implied by a price
// anchor, the present value at a yield with its derivative, the yield solve, and
// the sensitivities of a recorded bond value ending with the bond's spread.
#pragma once

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ad/forward.hpp"
#include "environment/market_data_response.hpp"
#include "environment/sensitivities/sensitivities.hpp"
#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
#include "instruments/cashflows/cashflow.hpp"
#include "instruments/cashflows/leg.hpp"
#include "pricers/fixedincome/bond_records.hpp"
#include "time/date.hpp"
#include "time/rate_definition.hpp"

namespace corvane {

// A leg with the rates of its coupons: a copy of the leg whose option-embedded
// coupons carry theirs, and the rate of each floating coupon in cashflow order, both
// by the swap legs' rule (a running overnight coupon compounds the stored daily
// fixings then the index curve). A coupon paid by the cut-off whose fixing is
// missing has no rate: it is never valued. The floating coupons themselves are left
// as they are.
struct ResolvedLeg {
    Leg<DualFwd> leg;
    std::vector<std::optional<DualFwd>> floating_rates;
};
Result<ResolvedLeg> resolve_leg_fixings(const Leg<DualFwd>& leg, const MarketDataResponse& response, Date cutoff);
inline Result<ResolvedLeg> resolve_bond_coupons(const Leg<DualFwd>& leg, const MarketDataResponse& response,
                                                Date evaluation_date) {
    return resolve_leg_fixings(leg, response, evaluation_date);
}

struct BondCashflow {
    DualFwd amount;
    Date payment_date;
    std::optional<FloatingCouponPeriod> floating;  // a floating coupon set on or after settlement
};

// Coupons and redemptions paid strictly after `settlement`, stably sorted by
// payment date; disbursements left out. A floating coupon pays at its rate in
// `floating_rates` (one per floating coupon, in cashflow order) and carries its
// period when it starts and fixes on or after settlement, without lookback; InvalidValue
// "Fixing not set" without one. InvalidValue "Bond pricing engines support
// fixed, floating, capped/floored coupons and redemptions only" for any other kind,
// "Bond has no cashflows after settlement" for an empty result.
Result<std::vector<BondCashflow>> bond_cashflows_after_settlement(
    const Leg<DualFwd>& leg, Date settlement, std::span<const std::optional<DualFwd>> floating_rates = {});

// The redemptions paid strictly after `date`; 0 when none.
double outstanding_principal_after(const Leg<DualFwd>& leg, Date date);
inline double principal_after_date(const Leg<DualFwd>& leg, Date date) { return outstanding_principal_after(leg, date); }
// The same, InvalidValue "Bond has no outstanding principal after settlement"
// unless above 0.
Result<double> outstanding_principal_after_settlement(const Leg<DualFwd>& leg, Date settlement);

// None for spread anchors; the anchor for a dirty price; clean + accrued x units /
// principal for a clean price, accrued from the first coupon whose accrual period
// strictly contains the settlement date (a floating one at its rate in
// `floating_rates`, as above).
Result<std::optional<double>> dirty_price_from_anchor(BondPricingAnchor anchor, const Leg<DualFwd>& leg, double units,
                                                      Date settlement, double outstanding_principal,
                                                      std::span<const std::optional<DualFwd>> floating_rates = {});

struct DatedAmount {
    double amount = 0.0;
    Date date;
};

// (present value, its derivative by y) of the amounts at yield y from `settlement`.
Result<std::pair<double, double>> yield_compound_factor(const std::vector<DatedAmount>& cashflows, Date settlement,
                                                        const RateDefinition& definition, double y);

// The yield whose present value is `target`, by bracketing among the yields at
// which every factor is positive, and bisection; Solver "No yield reprices the
// bond's settlement value of <target>: ..." where no yield does.
Result<double> solve_bond_yield(const std::vector<DatedAmount>& cashflows, Date settlement,
                                const RateDefinition& definition, double target);

// One sweep from the state's price, then the pillars of the response's curves
// (0 without tape node), surfaces and cubes (NodeNotIndexedInTape without), and
// last the spread label with the spread's adjoint.
Result<Sensitivities> bond_sensitivities(const BondValuationState& state);

// ValueNotSet "Bond spread risk factor".
CoreError bond_spread_risk_factor_missing();

}  // namespace corvane
