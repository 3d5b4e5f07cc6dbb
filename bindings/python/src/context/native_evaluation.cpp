// The built-in valuation of a Trade: the instrument is matched against the trade
// classes in their one order (trade_classes.hpp), converted into its native
// instrument with the Trade's settings (made once and kept with the instrument
// object, native_forms.hpp), given the pricer and discount policy of its kind and
// handed to its evaluator. The measures come back as the evaluator computed them,
// once checked to be finite.

#include <cmath>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>

#include "context/pricing_context.hpp"
#include "core/evaluationresults/finite_results.hpp"
#include "core/request/leg_instrument_evaluator.hpp"
#include "core/request/single_instrument_evaluators.hpp"
#include "extension/pricer_registry.hpp"
#include "extension/trade.hpp"
#include "kit/errors.hpp"
#include "core/request/bond_front_ends.hpp"
#include "results/evaluation_results.hpp"
#include "trades/native_forms.hpp"
#include "trades/trade_fields.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

std::unique_ptr<DiscountPolicy> csa_policy(const PricingEnvironment& environment) {
    return std::make_unique<SingleCurveCSADiscountPolicy>(environment.collateral_index,
                                                          environment.collateral_currency);
}

// The context's fixed-income policy (its pairs in order, a later pair replacing an
// earlier one of the same currency), else the CSA currency mapped to the CSA index
// with the row's preference flag.
std::shared_ptr<const DiscountPolicy> fixed_income_policy(const ContextState& context, bool fallback_preference) {
    auto policy = std::make_shared<FixedIncomeDiscountPolicy>();
    if (context.fixed_income_policy) {
        policy->prefer_instrument_index = context.fixed_income_policy->prefer_instrument_index;
        for (const auto& [currency, index] : context.fixed_income_policy->risk_free_indices)
            policy->risk_free_indices.insert_or_assign(currency, index);
    } else {
        policy->prefer_instrument_index = fallback_preference;
        policy->risk_free_indices.emplace(context.environment.collateral_currency,
                                          context.environment.collateral_index);
    }
    return policy;
}

// The Hull-White swaption pricer from the configuration of EuropeanSwaption, with
// the CSA policy attached; built before the swaption is converted.
HullWhiteSwaptionPricer swaption_pricer(const ContextState& context, const MarketIndex& index) {
    const PricerConfiguration* configuration =
        context.environment.pricer_configuration(InstrumentType::EuropeanSwaption);
    if (configuration == nullptr) raise_corvane_error("EuropeanSwaption requires a pricer configuration");
    HullWhiteSwaptionPricer built = value_or_raise(price_european_swaption_hull_white(*configuration, index));
    built.set_discount_policy(csa_policy(context.environment));
    return built;
}

Result<EvaluationResults> evaluate_stepped_coupon_bond(const ContextState& context,
                                                       const BondPosition<SteppedCouponBond>& position,
                                                       const std::vector<Request>& requests) {
    const PricingEnvironment& environment = context.environment;
    const PricerConfiguration* configuration = environment.pricer_configuration(InstrumentType::SteppedCouponBond);
    if (configuration == nullptr) return CoreError::not_found("SteppedCouponBond requires a pricer configuration");
    const auto policy = fixed_income_policy(context, false);
    if (std::holds_alternative<PricerImplementation::TreeBased>(configuration->pricer.value))
        return evaluate_stepped_coupon_bond_on_tree(policy, position, requests, environment);
    if (std::holds_alternative<PricerImplementation::BackwardFourierEvolution>(configuration->pricer.value))
        return evaluate_stepped_coupon_bond_by_fourier(policy, position, requests, environment);
    return CoreError::invalid_value("Configured pricer " + debug(configuration->pricer) +
                                    " cannot price a stepped-coupon bond");
}

template <class Pricer, class Position, class Evaluate>
Result<EvaluationResults> with_csa(const PricingEnvironment& environment, const Position& position,
                                   const std::vector<Request>& requests, Evaluate evaluate) {
    Pricer pricer;
    pricer.set_discount_policy(csa_policy(environment));
    return evaluate(pricer, position, std::span<const Request>(requests), environment);
}

}  // namespace

Result<std::optional<ValuedDiscount>> valued_discount_of(const ContextState& context, PyObject* trade) {
    std::optional<TradeView> view = read_trade(trade);
    if (!view) return std::optional<ValuedDiscount>();
    const trades::TradeSettings& settings = view->settings;
    using Valued = Result<std::optional<ValuedDiscount>>;
    std::optional<Valued> found = trades::visit_trade_object(view->instrument.ptr(), [&](auto& object) -> Valued {
        using Terms = std::decay_t<decltype(object.terms())>;
        const auto policy = fixed_income_policy(context, true);
        if constexpr (std::is_same_v<Terms, trades::FixedRateBondTerms>) {
            const auto converted = object.pricing_form(settings);
            return std::optional<ValuedDiscount>(
                CORVANE_TRY(valued_discount(policy, converted->position, context.environment)));
        } else if constexpr (std::is_same_v<Terms, trades::FloatingRateNoteTerms> ||
                             std::is_same_v<Terms, trades::FixedRateDepositTerms>) {
            const auto converted = object.pricing_form(settings);
            return std::optional<ValuedDiscount>(CORVANE_TRY(valued_discount(*policy, converted->instrument.leg)));
        } else {
            return std::optional<ValuedDiscount>();
        }
    });
    if (!found) return std::optional<ValuedDiscount>();
    return std::move(*found);
}

nb::object evaluate_native(ContextState& context, PyObject* trade, const std::vector<Request>& requests) {
    stop_recording();
    std::optional<TradeView> view = read_trade(trade);
    if (!view)
        raise_error(PyExc_TypeError, "native pricing requires Trade(instrument, trade_date, side), not a bare instrument");
    PyObject* instrument = view->instrument.ptr();

    const PricingEnvironment& environment = context.environment;
    const std::span<const Request> codes(requests);
    const trades::TradeSettings& settings = view->settings;
    // Each class's instrument, converted with the Trade's settings, is valued with
    // the policy and evaluator of its kind.
    std::optional<Result<EvaluationResults>> results = trades::visit_trade_object(
        instrument, [&](auto& object) -> Result<EvaluationResults> {
            const auto& terms = object.terms();
            trades::check_trade_fields(terms, settings);
            if constexpr (std::is_same_v<std::decay_t<decltype(terms)>, trades::EuropeanSwaptionTerms>) {
                // The pricer comes from the configuration, before the terms are converted.
                const HullWhiteSwaptionPricer swaption = swaption_pricer(context, terms.market_index);
                return evaluate_european_swaption(swaption, *object.pricing_form(settings), codes, environment);
            } else {
                const auto form = object.pricing_form(settings);
                const auto& converted = *form;
                using T = std::decay_t<decltype(converted)>;
                if constexpr (std::is_same_v<T, Position<Swap<DualFwd>>> ||
                              std::is_same_v<T, trades::CrossCurrencyPosition<FloatFloatCrossCurrencySwap<DualFwd>>> ||
                              std::is_same_v<T, Position<BasisSwap<DualFwd>>> ||
                              std::is_same_v<T, trades::CrossCurrencyPosition<FixFloatCrossCurrencySwap<DualFwd>>>) {
                    const auto policy = csa_policy(environment);
                    return evaluate_leg_instrument(policy.get(), converted.instrument, codes, environment);
                } else if constexpr (std::is_same_v<T, trades::BondTrade<FixedRateBond<DualFwd>>>) {
                    return evaluate_fixed_rate_bond(fixed_income_policy(context, true), converted.position, requests,
                                                    environment);
                } else if constexpr (std::is_same_v<T, trades::BondTrade<SteppedCouponBond>>) {
                    return evaluate_stepped_coupon_bond(context, converted.position, requests);
                } else if constexpr (std::is_same_v<T, Position<FloatingRateNote<DualFwd>>> ||
                                     std::is_same_v<T, Position<FixedRateDeposit<DualFwd>>>) {
                    const auto policy = fixed_income_policy(context, true);
                    return evaluate_leg_instrument(policy.get(), converted.instrument, codes, environment);
                } else if constexpr (std::is_same_v<T, Position<FxForward>>) {
                    return with_csa<FxForwardPricer>(environment, converted, requests, &evaluate_fx_forward);
                } else if constexpr (std::is_same_v<T, Position<FxEuropeanOption>>) {
                    return with_csa<FxOptionPricer>(environment, converted, requests, &evaluate_fx_option);
                } else if constexpr (std::is_same_v<T, Position<EquityForward>>) {
                    return with_csa<EquityForwardPricer>(environment, converted, requests, &evaluate_equity_forward);
                } else if constexpr (std::is_same_v<T, Position<EquityEuropeanOption>>) {
                    return with_csa<EquityOptionPricer>(environment, converted, requests, &evaluate_equity_option);
                } else if constexpr (std::is_same_v<T, Position<CreditDefaultSwap>>) {
                    return with_csa<CdsPricer>(environment, converted, requests, &evaluate_credit_default_swap);
                } else if constexpr (std::is_same_v<T, Position<CapFloor>>) {
                    return with_csa<CapFloorPricer>(environment, converted, requests, &evaluate_cap_floor);
                } else if constexpr (std::is_same_v<T, Position<CapletFloorlet>>) {
                    return with_csa<CapletFloorletPricer>(environment, converted, requests, &evaluate_caplet_floorlet);
                } else {
                    static_assert(std::is_same_v<T, Position<RateFutures>>);
                    return evaluate_rate_futures(RateFuturesPricer{}, converted, codes, environment);
                }
            }
        });
    if (!results)
        raise_corvane_error("no native pricer for instrument type '" +
                            type_name_of(reinterpret_cast<PyObject*>(Py_TYPE(instrument))) +
                            "'; call context.register_pricer(TradeType, pricer)");
    if (!*results) raise_core_error(results->error());
    if (Result<void> finite = require_finite_results(**results); !finite) raise_core_error(finite.error());
    return evaluation_results_to_py(evaluation_results_from_core(**results));
}

}  // namespace corvane::py
