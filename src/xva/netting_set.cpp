#include "xva/netting_set.hpp"

#include <cmath>
#include <utility>

#include "foundation/text/readable_text.hpp"
#include "quotes/unit_checks.hpp"

namespace corvane {

namespace {

Result<void> check_amount(double amount, const char* field) {
    // Negative zero passes: signbit is not consulted, only the comparison.
    if (!std::isfinite(amount) || amount < 0.0) {
        return CoreError::invalid_value(std::string("CSA ") + field + " must be finite and non-negative");
    }
    return {};
}

}  // namespace

Result<void> validate_csa_amounts(double counterparty_threshold, double own_threshold,
                                  double minimum_transfer_amount) {
    CORVANE_TRY(check_amount(counterparty_threshold, "counterparty_threshold"));
    CORVANE_TRY(check_amount(own_threshold, "own_threshold"));
    CORVANE_TRY(check_amount(minimum_transfer_amount, "minimum_transfer_amount"));
    return {};
}

Result<void> CsaTerms::validate_amounts() const {
    return validate_csa_amounts(counterparty_threshold, own_threshold, minimum_transfer_amount);
}

Result<void> CsaTerms::validate() const {
    CORVANE_TRY(validate_amounts());
    return check_collateral_index(collateral_currency, collateral_index, "CsaTerms");
}

Result<void> CsaTerms::check_credit_and_funding() const {
    // Spreads are decimal rates a year. Up to 1 (10,000 bp) the default intensity
    // spread / (1 - recovery) stays finite for any recovery below 1, and so does every
    // exposure times a spread: a larger magnitude is a unit slip, not a market.
    if (!(credit_spread >= 0.0 && credit_spread <= 1.0)) {
        return CoreError::invalid_value("CSA credit_spread must be within [0, 1] (a decimal rate: 0.01 is 100 bp)");
    }
    if (!std::isfinite(recovery) || recovery < 0.0 || !(recovery < 1.0)) {
        return CoreError::invalid_value("CSA recovery must be finite, at least 0 and below 1 (a fraction: 0.4 is "
                                        "40 %)" + percent_reading(recovery));
    }
    // The rates of a funding spread curve are finite already: the curve refuses others.
    if (!(funding_spread >= -1.0 && funding_spread <= 1.0)) {
        return CoreError::invalid_value("CSA funding_spread must be within [-1, 1] (a decimal rate: 0.01 is 100 bp)");
    }
    return {};
}

NettingSet NettingSet::with_csa_terms(std::vector<CashflowClaim> claims, CsaTerms csa) {
    NettingSet set;
    set.claims = std::move(claims);
    return std::move(set).with_csa_terms(std::move(csa));
}

NettingSet NettingSet::with_csa_terms(CsaTerms csa) && {
    discount_policy = std::make_unique<SingleCurveCSADiscountPolicy>(csa.collateral_index, csa.collateral_currency);
    csa_terms = std::move(csa);
    return std::move(*this);
}

std::string set_place(std::string_view netting_set) { return "Netting set '" + readable_text(netting_set) + "'"; }

std::string set_and_trade(const std::string& netting_set, const std::string& trade_id) {
    return set_place(netting_set) + ", trade '" + readable_text(trade_id) + "'";
}

}  // namespace corvane
