// NettingSet: the claims of a client's trades under one CSA, with the discount
// policy the CSA implies: flows in the collateral currency discount on the
// collateral index, every other currency on its collateral index against the
// collateral currency. CsaTerms carry the collateral, credit and funding terms of
// the client; CsaRecord is what a run keeps of a netting set that exchanges
// variation margin.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discount_policies/discount_policy.hpp"
#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "rates/yieldtermstructure/zero_rate_curve.hpp"
#include "xva/cashflow_claim.hpp"

namespace corvane {

struct CsaTerms {
    MarketIndex collateral_index;
    Currency collateral_currency{};
    bool variation_margin = false;
    // The three amounts shape the collateral of variation margin and are used only
    // with it; without it they are kept as given (a set compared with and without
    // margin keeps its contractual amounts).
    double counterparty_threshold = 0.0;
    double own_threshold = 0.0;
    double minimum_transfer_amount = 0.0;
    double credit_spread = 0.0;
    double recovery = 0.0;
    double funding_spread = 0.0;
    std::optional<ZeroRateCurve<double>> funding_spread_curve;
    std::optional<MarketIndex> funding_index;
    std::optional<MarketIndex> credit_index;

    // The three margin amounts, in this order, must be finite and not below zero
    // (-0.0 passes): InvalidValue "CSA <field> must be finite and non-negative".
    Result<void> validate_amounts() const;
    // When the terms are made: the amounts above and the collateral index.
    Result<void> validate() const;
    // The credit and funding numbers, kept as given and held where a run reads them:
    // `credit_spread` in [0, 1], `recovery` in [0, 1), `funding_spread` in [-1, 1]
    // (a negative funding spread is a real case); NaN fails every check.
    // InvalidValue naming the field.
    Result<void> check_credit_and_funding() const;
};

// The margin-amount check on plain numbers, shared with the per-path collateral step.
Result<void> validate_csa_amounts(double counterparty_threshold, double own_threshold,
                                  double minimum_transfer_amount);

struct NettingSet {
    std::string name;
    std::vector<CashflowClaim> claims;
    std::optional<CsaTerms> csa_terms;
    std::unique_ptr<DiscountPolicy> discount_policy;

    // Keeps the claims in the order given and the CSA terms whole, with a
    // single-curve CSA policy on their collateral index and currency. Never fails.
    // The figures follow the claims' order: join the trades by order_trades first.
    static NettingSet with_csa_terms(std::vector<CashflowClaim> claims, CsaTerms csa);
    // The same on a named netting set: `name` and the claims are kept.
    NettingSet with_csa_terms(CsaTerms csa) &&;
};

// The collateral record of a netting set with variation margin: positions in the
// engine's request list of the collateral-currency FX request (none for the
// domestic currency) and of the remuneration discount at each exposure date after
// the first, with a copy of the terms. A run sets no FX request: it refuses a set
// whose collateral is not in the context's currency (check_csa_policy).
struct CsaRecord {
    std::optional<std::size_t> fx_request;
    std::vector<std::size_t> remuneration_requests;
    CsaTerms csa;
};

// Where a set, or a claim of it, stands in a run's messages: "Netting set 'S'",
// "Netting set 'S', trade 'T'", each name quoted as messages quote text from
// outside (readable_text).
std::string set_place(std::string_view netting_set);
std::string set_and_trade(const std::string& netting_set, const std::string& trade_id);

}  // namespace corvane
