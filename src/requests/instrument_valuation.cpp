/*
 * Pairs instruments with a discount policy and, where needed, a pricer, then hands them to their
 * evaluators. Bonds take the fixed-income policy and go to the bond front ends, stepped-coupon
 * bonds after a choice by pricer configuration. Swaptions take two steps: one function builds a
 * pricer carrying the CSA policy, and a later call values a position with it. Futures go straight
 * to their evaluator.
 */
#include "requests/instrument_valuation.hpp"

#include <string>
#include <variant>

#include "requests/bond_front_ends.hpp"

namespace corvane {

// Builds a new policy on each call and gives the caller sole ownership, as a pricer's
// set_discount_policy takes it over.
std::unique_ptr<DiscountPolicy> csa_discount_policy(const PricingEnvironment& environment) {
    return std::make_unique<SingleCurveCSADiscountPolicy>(environment.collateral_index,
                                                          environment.collateral_currency);
}

std::shared_ptr<const DiscountPolicy> fixed_income_discount_policy(const InstrumentValuation& valuation,
                                                                   bool fallback_preference) {
    // The configured policy is copied, so the result does not depend on the lifetime of the
    // pointer in `valuation`. `fallback_preference` is ignored on this path: the configured policy
    // keeps its own setting.
    if (valuation.fixed_income != nullptr) return std::make_shared<FixedIncomeDiscountPolicy>(*valuation.fixed_income);
    auto policy = std::make_shared<FixedIncomeDiscountPolicy>();
    policy->prefer_instrument_index = fallback_preference;
    // The fallback maps a single currency, the collateral one; no other currency gets an entry.
    policy->risk_free_indices.emplace(valuation.environment.collateral_currency,
                                      valuation.environment.collateral_index);
    return policy;
}

Result<HullWhiteSwaptionPricer> european_swaption_pricer(const PricerConfiguration& configuration,
                                                         const PricingEnvironment& environment,
                                                         const MarketIndex& index) {
    // A configuration the pricer cannot be built from returns its error here, before any policy is
    // set.
    HullWhiteSwaptionPricer built = CORVANE_TRY(price_european_swaption_hull_white(configuration, index));
    built.set_discount_policy(csa_discount_policy(environment));
    return built;
}

Result<EvaluationResults> evaluate_fixed_rate_bond_position(const InstrumentValuation& valuation,
                                                            const BondPosition<FixedRateBond<DualFwd>>& position,
                                                            Requests requests) {
    // The front end takes a vector, so the span of requests is copied, in the same order.
    return evaluate_fixed_rate_bond(fixed_income_discount_policy(valuation, true), position,
                                    std::vector<Request>(requests.begin(), requests.end()), valuation.environment);
}

Result<EvaluationResults> evaluate_stepped_coupon_bond_position(const InstrumentValuation& valuation,
                                                                const BondPosition<SteppedCouponBond>& position,
                                                                Requests requests) {
    const PricingEnvironment& environment = valuation.environment;
    const PricerConfiguration* configuration = environment.pricer_configuration(InstrumentType::SteppedCouponBond);
    // Must precede the variant tests below, which dereference the configuration.
    if (configuration == nullptr) return CoreError::not_found("SteppedCouponBond requires a pricer configuration");
    // Passes false, unlike the fixed-rate bond: without a configured policy, the bond's own index
    // is not preferred.
    const auto policy = fixed_income_discount_policy(valuation, false);
    const std::vector<Request> listed(requests.begin(), requests.end());
    // The alternative held by the configuration picks the method; both methods get the same
    // policy, position and requests. Any other alternative falls through to the error, which names
    // the configured pricer.
    if (std::holds_alternative<PricerImplementation::TreeBased>(configuration->pricer.value))
        return evaluate_stepped_coupon_bond_on_tree(policy, position, listed, environment);
    if (std::holds_alternative<PricerImplementation::BackwardFourierEvolution>(configuration->pricer.value))
        return evaluate_stepped_coupon_bond_by_fourier(policy, position, listed, environment);
    return CoreError::invalid_value("Configured pricer " + debug(configuration->pricer) +
                                    " cannot price a stepped-coupon bond");
}

Result<EvaluationResults> evaluate_rate_futures_position(const InstrumentValuation& valuation,
                                                         const Position<RateFutures>& position, Requests requests) {
    return evaluate_rate_futures(RateFuturesPricer{}, position, requests, valuation.environment);
}

Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const HullWhiteSwaptionPricer& pricer, const SwaptionPosition& position,
                                              Requests requests) {
    // Uses the pricer as passed and sets no policy on it, so discounting follows whatever
    // european_swaption_pricer, or another caller, gave it beforehand.
    return evaluate_european_swaption(pricer, position, requests, valuation.environment);
}

}  // namespace corvane
