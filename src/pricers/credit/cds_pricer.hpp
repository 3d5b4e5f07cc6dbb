// CdsPricer: values a single-name credit default swap from a discount curve and a
// survival-probability curve. The premium leg accrues over the premium schedule
// with half a period of accrual on default; default within a period is paid at the
// period's end. Value = sign x notional x (protection - spread x risky annuity).
// Its cashflow table lists the premiums of the schedule, paid ones included:
// notional x spread x accrual on each premium date; the protection payment, which
// has no date, has no row.
#pragma once

#include <memory>
#include <optional>

#include "ad/forward.hpp"
#include "discount_policies/discount_policy.hpp"
#include "environment/market_data_request.hpp"
#include "environment/sensitivities/sensitivities.hpp"
#include "evaluation_results/cashflow_table.hpp"
#include "foundation/errors/result.hpp"
#include "instruments/credit/credit_default_swap.hpp"
#include "pricers/position.hpp"
#include "pricers/valuation_state.hpp"

namespace corvane {

using CdsPosition = Position<CreditDefaultSwap>;

// Per unit notional, without sign.
struct CdsLegs {
    DualFwd risky_annuity;
    DualFwd protection_leg;
    bool matured = false;  // every premium date is paid by the curves' reference date
};

class CdsPricer {
public:
    // The instrument's discount curve, its credit curve, then the policy's candidate
    // discount curves not yet listed.
    MarketDataRequest market_data_request(const CreditDefaultSwap& cds) const;
    // On the tape as it stands.
    Result<CdsLegs> price_legs(const CreditDefaultSwap& cds, const ValuationState& state) const;
    // Records afresh when the state is swept; stores the active value in state.price.
    Result<double> value(const CdsPosition& position, ValuationState& state) const;
    // Protection / annuity on plain numbers; empties state.price. Empty for a matured
    // CDS, which has nothing left to price a spread on; otherwise InvalidValue "CDS
    // risky annuity is zero; cannot compute par spread" when |annuity| < 1e-16 or
    // the annuity is NaN.
    Result<std::optional<double>> par_spread(const CdsPosition& position, ValuationState& state) const;
    // Discount-curve pillars, then credit-curve pillars.
    Result<Sensitivities> sensitivities(const CdsPosition& position, ValuationState& state) const;
    // The premiums, on the terms of the response's credit curve where the CDS gives none.
    Result<CashflowTable> cashflows(const CdsPosition& position, const ValuationState& state) const;

    void set_discount_policy(std::unique_ptr<DiscountPolicy> policy) { discount_policy = std::move(policy); }

    std::unique_ptr<DiscountPolicy> discount_policy;

private:
    Result<MarketIndex> discount_index(const CreditDefaultSwap& cds) const;
};

}  // namespace corvane
