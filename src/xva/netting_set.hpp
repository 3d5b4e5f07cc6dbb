// NettingSet: the claims of a client's trades under one CSA, with the discount
// policy the CSA implies: flows in the collateral currency discount on the
// collateral index, every other currency on its collateral index against the
// collateral currency.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/policies/discount_policy.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "xva/cashflow_claim.hpp"

namespace corvane {

struct CsaTerms {
    MarketIndex collateral_index;
    Currency collateral_currency{};
};

struct NettingSet {
    std::vector<CashflowClaim> claims;
    std::optional<CsaTerms> csa_terms;
    std::unique_ptr<DiscountPolicy> discount_policy;

    // Keeps the claims in the order given and the CSA terms whole, with a
    // single-curve CSA policy on their collateral index and currency. Never fails.
    static NettingSet with_csa_terms(std::vector<CashflowClaim> claims, CsaTerms csa);
};

}  // namespace corvane
