// CapFloorPricer and CapletFloorletPricer: values of caps, floors and single
// caplets or floorlets under the model of the surface's volatilities: Black
// (lognormal, unshifted) for `Black` surfaces, which needs positive forwards and
// strikes, and Bachelier for `Normal` ones, which prices any. Each caplet's forward
// and volatility come from the instrument's index, its discount factor from the
// discount policy's curve (the index's own curve without a policy); its time to
// expiry runs from the evaluation date (state.evaluation_date) to its fixing date,
// where the volatility is read. A caplet paid by the evaluation date adds
// nothing; one that has fixed (before the evaluation date, or on it when the day's
// fixing is known) pays its intrinsic value on the stored fixing, and one fixing
// today without a known fixing its intrinsic value on the forward. The side signs
// the value.
//
// Their cashflow table lists every caplet, paid ones included: its payment date,
// accrual and strike, and the fixing and amount (notional x accrual x payoff,
// unsigned) of those whose fixing is stored; the others have neither.
#pragma once

#include <memory>

#include "discount_policies/discount_policy.hpp"
#include "environment/market_data_request.hpp"
#include "environment/sensitivities/sensitivities.hpp"
#include "evaluation_results/cashflow_table.hpp"
#include "foundation/errors/result.hpp"
#include "instruments/options/cap_floor.hpp"
#include "pricers/position.hpp"
#include "pricers/valuation_state.hpp"

namespace corvane {

using CapFloorPosition = Position<CapFloor>;
using CapletFloorletPosition = Position<CapletFloorlet>;

class CapFloorPricer {
public:
    // The index's curve and surface, then the policy's candidate curves not yet
    // named; the fixings of the caplets fixed by the evaluation date and not yet paid
    // (the day's own may be missing), and with `paid_fixings` those of the paid
    // caplets, which may all be missing (only a cashflow table reads them).
    MarketDataRequest market_data_request(const CapFloor& cap, Date evaluation_date,
                                          bool paid_fixings = false) const;
    // Records afresh when the state is swept; the sum of the caplet terms notional
    // x accrual x DF x black goes to state.price and recording is switched off.
    Result<double> value(const CapFloorPosition& position, ValuationState& state) const;
    // Discount-curve pillars, forward-curve pillars when the indices differ, surface pillars.
    Result<Sensitivities> sensitivities(const CapFloorPosition& position, ValuationState& state) const;
    // One row per caplet, on the fixings of the response.
    Result<CashflowTable> cashflows(const CapFloorPosition& position, const ValuationState& state) const;

    void set_discount_policy(std::unique_ptr<DiscountPolicy> policy) { discount_policy = std::move(policy); }

    std::unique_ptr<DiscountPolicy> discount_policy;
};

class CapletFloorletPricer {
public:
    MarketDataRequest market_data_request(const CapletFloorlet& caplet, Date evaluation_date,
                                          bool paid_fixings = false) const;
    Result<double> value(const CapletFloorletPosition& position, ValuationState& state) const;
    Result<Sensitivities> sensitivities(const CapletFloorletPosition& position, ValuationState& state) const;
    Result<CashflowTable> cashflows(const CapletFloorletPosition& position, const ValuationState& state) const;

    void set_discount_policy(std::unique_ptr<DiscountPolicy> policy) { discount_policy = std::move(policy); }

    std::unique_ptr<DiscountPolicy> discount_policy;
};

}  // namespace corvane
