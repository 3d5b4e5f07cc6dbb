#include "xva/netting_set.hpp"

#include <utility>

namespace corvane {

NettingSet NettingSet::with_csa_terms(std::vector<CashflowClaim> claims, CsaTerms csa) {
    auto policy = std::make_unique<SingleCurveCSADiscountPolicy>(csa.collateral_index, csa.collateral_currency);
    return NettingSet{std::move(claims), std::move(csa), std::move(policy)};
}

}  // namespace corvane
