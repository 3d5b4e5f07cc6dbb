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

namespace {

// The curve a trade's valuation discounts on, and the spread on top of it.
struct ValuedDiscount {
    MarketIndex index;
    std::optional<SpreadDiscount> spread;
};

Result<std::optional<ValuedDiscount>> valued_discount(const ContextState& context, const TradeView& view) {
    const trades::TradeSettings& settings = view.settings;
    using Valued = Result<std::optional<ValuedDiscount>>;
    std::optional<Valued> found = trades::visit_trade_object(view.instrument.ptr(), [&](auto& object) -> Valued {
        using Terms = std::decay_t<decltype(object.terms())>;
        const auto policy = fixed_income_policy(context, true);
        if constexpr (std::is_same_v<Terms, trades::FixedRateBondTerms>) {
            const auto converted = object.pricing_form(settings);
            const BondSpread spread =
                CORVANE_TRY(fixed_rate_bond_spread(policy, converted->position, context.environment));
            MarketIndex index = CORVANE_TRY(policy->discount_index(leg_descriptor(converted->position.bond.leg)));
            return std::optional<ValuedDiscount>(
                ValuedDiscount{std::move(index), SpreadDiscount{spread.spread, spread.day_counter}});
        } else if constexpr (std::is_same_v<Terms, trades::FloatingRateNoteTerms> ||
                             std::is_same_v<Terms, trades::FixedRateDepositTerms>) {
            // A trade the policy cannot place is refused, as its valuation refuses it.
            const auto converted = object.pricing_form(settings);
            MarketIndex index = CORVANE_TRY(policy->discount_index(leg_descriptor(converted->instrument.leg)));
            return std::optional<ValuedDiscount>(ValuedDiscount{std::move(index), std::nullopt});
        } else {
            return std::optional<ValuedDiscount>();
        }
    });
    if (!found) return std::optional<ValuedDiscount>();
    return std::move(*found);
}

// -ln(P_valued(T) / P_netted(T)) / tau(reference, T): the spread that takes the
// netting set's discount factor to the valuation's; 0 when a curve is missing.
double basis_spread(const PricingEnvironment& environment, const MarketIndex& valued, const MarketIndex& netted,
                    DayCounter day_counter, Date payment_date) {
    const CurveElement* own = environment.discount_curve(valued);
    const CurveElement* other = environment.discount_curve(netted);
    const Date reference = environment.quotes_in_use().reference_date();
    const double tau = year_fraction(day_counter, reference, payment_date);
    if (own == nullptr || other == nullptr || !(tau > 0.0)) return 0.0;
    const RecordingPause plain;
    const Result<DualFwd> numerator = own->borrow()->discount_factor(payment_date);
    const Result<DualFwd> denominator = other->borrow()->discount_factor(payment_date);
    if (!numerator.ok() || !denominator.ok()) return 0.0;
    return -std::log(numerator->v() / denominator->v()) / tau;
}

}  // namespace

Result<void> discount_claims_as_valued(const ContextState& context, PyObject* trade, const DiscountPolicy& policy,
                                       std::vector<CashflowClaim>& claims) {
    std::optional<TradeView> view = read_trade(trade);
    if (!view) return {};
    const std::optional<ValuedDiscount> valued = CORVANE_TRY(valued_discount(context, *view));
    if (!valued) return {};
    const PricingEnvironment& environment = context.environment;
    const Date reference = environment.quotes_in_use().reference_date();
    for (CashflowClaim& claim : claims) {
        std::optional<SpreadDiscount> discount = valued->spread;
        const Result<MarketIndex> netted = policy.discount_index(CashflowClaimDescriptor(claim));
        if (reference < claim.payment_date && netted.ok() && !(*netted == valued->index)) {
            SpreadDiscount basis = discount.value_or(SpreadDiscount{});
            basis.spread += basis_spread(environment, valued->index, *netted, basis.day_counter, claim.payment_date);
            discount = basis;
        }
        if (discount) claim.spread_discount = *discount;
    }
    return {};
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
