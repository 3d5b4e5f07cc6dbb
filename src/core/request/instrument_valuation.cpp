/*
 * Routes each instrument kind to its evaluator with a discount policy made from the pricing
 * environment. The overloads of evaluate_instrument choose one of three paths: leg instruments go
 * through on_csa or on_fixed_income to evaluate_leg_instrument, kinds with a pricer of their own
 * go through with_csa, and bonds, futures and swaptions call their evaluators directly. Policies
 * are built anew for each call and nothing is kept between calls. Errors come back as results,
 * passed on unchanged from the evaluators.
 */
#include "core/request/instrument_valuation.hpp"

#include <string>
#include <variant>

#include "core/request/bond_front_ends.hpp"
#include "core/request/leg_instrument_evaluator.hpp"
#include "core/request/single_instrument_evaluators.hpp"

namespace corvane {

namespace {

// A pricer of the kind that takes the CSA policy, valued by its evaluator.
template <class Pricer, class Position, class Evaluate>
Result<EvaluationResults> with_csa(const PricingEnvironment& environment, const Position& position,
                                   Requests requests, Evaluate evaluate) {
    // A fresh pricer for each call, so the policy set on it cannot leak into another valuation.
    // The policy must be set before the evaluator runs, because the evaluator receives the pricer
    // ready for use.
    Pricer pricer;
    pricer.set_discount_policy(csa_discount_policy(environment));
    return evaluate(pricer, position, requests, environment);
}

// Values a leg instrument under the CSA policy. It has no pricer object: the evaluator takes the
// policy itself.
template <class Instrument>
Result<EvaluationResults> on_csa(const InstrumentValuation& valuation, const Instrument& instrument,
                                 Requests requests) {
    // The local owns the policy and the evaluator borrows a raw pointer, so the policy has to stay
    // in a variable until the call returns.
    const auto policy = csa_discount_policy(valuation.environment);
    return evaluate_leg_instrument(policy.get(), instrument, requests, valuation.environment);
}

// The same path as on_csa with the fixed-income policy in place of the CSA one. The preference for
// the instrument's own index is on, but it counts only when no policy is configured.
template <class Instrument>
Result<EvaluationResults> on_fixed_income(const InstrumentValuation& valuation, const Instrument& instrument,
                                          Requests requests) {
    const auto policy = fixed_income_discount_policy(valuation, true);
    return evaluate_leg_instrument(policy.get(), instrument, requests, valuation.environment);
}

}  // namespace

// Gives the caller sole ownership; with_csa hands it on to a pricer, on_csa keeps it for one call.
std::unique_ptr<DiscountPolicy> csa_discount_policy(const PricingEnvironment& environment) {
    return std::make_unique<SingleCurveCSADiscountPolicy>(environment.collateral_index,
                                                          environment.collateral_currency);
}

// Shared ownership, because the bond evaluators take the policy as a shared pointer, while
// on_fixed_income just borrows from it.
std::shared_ptr<const DiscountPolicy> fixed_income_discount_policy(const InstrumentValuation& valuation,
                                                                   bool fallback_preference) {
    // The configured policy is copied, so the result does not depend on the lifetime of the
    // original. It wins outright: fallback_preference is ignored and the collateral index is not
    // added to it.
    if (valuation.fixed_income != nullptr) return std::make_shared<FixedIncomeDiscountPolicy>(*valuation.fixed_income);
    auto policy = std::make_shared<FixedIncomeDiscountPolicy>();
    policy->prefer_instrument_index = fallback_preference;
    // The one entry added here. With USD collateral on SOFR, the fallback maps USD to SOFR and
    // adds no other currency.
    policy->risk_free_indices.emplace(valuation.environment.collateral_currency,
                                      valuation.environment.collateral_index);
    return policy;
}

// Builds the pricer that the swaption overload of evaluate_instrument expects. A configuration
// that cannot give one returns its error before any policy is made.
Result<HullWhiteSwaptionPricer> european_swaption_pricer(const PricerConfiguration& configuration,
                                                         const PricingEnvironment& environment,
                                                         const MarketIndex& index) {
    HullWhiteSwaptionPricer built = CORVANE_TRY(price_european_swaption_hull_white(configuration, index));
    // Set here because the swaption overload takes its pricer as const and adds no policy.
    built.set_discount_policy(csa_discount_policy(environment));
    return built;
}

Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const Position<Swap<DualFwd>>& position, Requests requests) {
    return on_csa(valuation, position.instrument, requests);
}

Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const Position<BasisSwap<DualFwd>>& position, Requests requests) {
    return on_csa(valuation, position.instrument, requests);
}

// Cross-currency swaps come without a Position around them, so the swap is passed on as it is.
Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const FloatFloatCrossCurrencySwap<DualFwd>& swap, Requests requests) {
    return on_csa(valuation, swap, requests);
}

Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const FixFloatCrossCurrencySwap<DualFwd>& swap, Requests requests) {
    return on_csa(valuation, swap, requests);
}

Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const Position<FloatingRateNote<DualFwd>>& position, Requests requests) {
    return on_fixed_income(valuation, position.instrument, requests);
}

Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const Position<FixedRateDeposit<DualFwd>>& position, Requests requests) {
    return on_fixed_income(valuation, position.instrument, requests);
}

Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const BondPosition<FixedRateBond<DualFwd>>& position,
                                              Requests requests) {
    // The evaluator takes its requests as a vector, so the span is copied into one.
    return evaluate_fixed_rate_bond(fixed_income_discount_policy(valuation, true), position,
                                    std::vector<Request>(requests.begin(), requests.end()), valuation.environment);
}

// The one kind here that looks up its own pricer configuration in the environment, since it can be
// priced by two methods.
Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const BondPosition<SteppedCouponBond>& position, Requests requests) {
    const PricingEnvironment& environment = valuation.environment;
    const PricerConfiguration* configuration = environment.pricer_configuration(InstrumentType::SteppedCouponBond);
    // Must precede the tests below, which dereference the configuration.
    if (configuration == nullptr) return CoreError::not_found("SteppedCouponBond requires a pricer configuration");
    // Without a configured policy, the preference for the bond's own index is off here, unlike for
    // fixed-rate bonds, notes and deposits.
    const auto policy = fixed_income_discount_policy(valuation, false);
    const std::vector<Request> listed(requests.begin(), requests.end());
    // The alternative held by the configured pricer picks the method. Both evaluators get the same
    // policy, position and requests, so a further method needs just another test before the
    // refusal.
    if (std::holds_alternative<PricerImplementation::TreeBased>(configuration->pricer.value))
        return evaluate_stepped_coupon_bond_on_tree(policy, position, listed, environment);
    if (std::holds_alternative<PricerImplementation::BackwardFourierEvolution>(configuration->pricer.value))
        return evaluate_stepped_coupon_bond_by_fourier(policy, position, listed, environment);
    // Reached when the configuration holds some other pricer; the message names it.
    return CoreError::invalid_value("Configured pricer " + debug(configuration->pricer) +
                                    " cannot price a stepped-coupon bond");
}

// From here to the caplets, each overload names its pricer type and evaluator, and with_csa does
// the rest. The pair must match, as the evaluator is called with that pricer.
Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const Position<FxForward>& position, Requests requests) {
    return with_csa<FxForwardPricer>(valuation.environment, position, requests, &evaluate_fx_forward);
}

Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const Position<FxEuropeanOption>& position, Requests requests) {
    return with_csa<FxOptionPricer>(valuation.environment, position, requests, &evaluate_fx_option);
}

Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const Position<EquityForward>& position, Requests requests) {
    return with_csa<EquityForwardPricer>(valuation.environment, position, requests, &evaluate_equity_forward);
}

Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const Position<EquityEuropeanOption>& position, Requests requests) {
    return with_csa<EquityOptionPricer>(valuation.environment, position, requests, &evaluate_equity_option);
}

Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const Position<CreditDefaultSwap>& position, Requests requests) {
    return with_csa<CdsPricer>(valuation.environment, position, requests, &evaluate_credit_default_swap);
}

Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const Position<CapFloor>& position, Requests requests) {
    return with_csa<CapFloorPricer>(valuation.environment, position, requests, &evaluate_cap_floor);
}

Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const Position<CapletFloorlet>& position, Requests requests) {
    return with_csa<CapletFloorletPricer>(valuation.environment, position, requests, &evaluate_caplet_floorlet);
}

Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const Position<RateFutures>& position, Requests requests) {
    // Bypasses with_csa: the futures pricer is default-built and is given no discount policy.
    return evaluate_rate_futures(RateFuturesPricer{}, position, requests, valuation.environment);
}

// The pricer comes ready built from the caller, for example from european_swaption_pricer, so no
// configuration is read and no policy is set here. The pricer's index and CSA policy should come
// from the same environment as the valuation.
Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const HullWhiteSwaptionPricer& pricer, const SwaptionPosition& position,
                                              Requests requests) {
    return evaluate_european_swaption(pricer, position, requests, valuation.environment);
}

}  // namespace corvane
