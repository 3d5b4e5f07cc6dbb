// The built-in valuation of each instrument kind on a pricing environment: the
// pricer and discount policy of its kind, then its evaluator.
//
// Swaps, basis swaps, cross-currency swaps, FX and equity trades, credit default
// swaps, caps, caplets and swaptions are discounted by the environment's CSA
// (SingleCurveCSADiscountPolicy on its collateral index and currency); notes,
// deposits and bonds by the fixed-income policy: the configured one, else the CSA
// currency mapped to the CSA index (a stepped-coupon bond without preference for
// its own index, the others with it). A stepped-coupon bond is priced on the tree or
// by backward Fourier evolution as its pricer configuration says, a swaption by the
// Hull-White pricer of its configuration. The results are the evaluator's: each
// pricer values in the currency the instrument pays in, and every evaluator reports
// the value and the sensitivities in the environment's collateral currency through
// the one reporting step, ReportingCurrency.
#pragma once

#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "discount_policies/discount_policy.hpp"
#include "environment/pricing_environment.hpp"
#include "evaluation_results/evaluation_results.hpp"
#include "foundation/errors/result.hpp"
#include "instruments/credit/credit_default_swap.hpp"
#include "instruments/equity/equity_forward.hpp"
#include "instruments/fixedincome/fixed_rate_bond.hpp"
#include "instruments/fixedincome/floating_rate_note.hpp"
#include "instruments/fixedincome/stepped_coupon_bond.hpp"
#include "instruments/fx/fx_forward.hpp"
#include "instruments/options/cap_floor.hpp"
#include "instruments/options/european_option.hpp"
#include "instruments/rates/cross_currency_swap.hpp"
#include "instruments/rates/rate_futures.hpp"
#include "instruments/rates/swap.hpp"
#include "pricers/credit/cds_pricer.hpp"
#include "pricers/equity/equity_forward_pricer.hpp"
#include "pricers/fixedincome/bond_records.hpp"
#include "pricers/fx/fx_forward_pricer.hpp"
#include "pricers/fx/fx_option_pricer.hpp"
#include "pricers/options/cap_floor_pricer.hpp"
#include "pricers/options/equity_option_pricer.hpp"
#include "pricers/position.hpp"
#include "pricers/rates/hull_white_swaption_pricer.hpp"
#include "pricers/rates/rate_futures_pricer.hpp"
#include "requests/leg_instrument_evaluator.hpp"
#include "requests/request.hpp"
#include "requests/single_instrument_evaluators.hpp"

namespace corvane {

// The environment and its fixed-income policy, when one is configured.
struct InstrumentValuation {
    const PricingEnvironment& environment;
    const FixedIncomeDiscountPolicy* fixed_income = nullptr;
};

// The environment's CSA policy.
std::unique_ptr<DiscountPolicy> csa_discount_policy(const PricingEnvironment& environment);
// The configured fixed-income policy, else the CSA currency mapped to the CSA index
// with `fallback_preference` for the instrument's own index.
std::shared_ptr<const DiscountPolicy> fixed_income_discount_policy(const InstrumentValuation& valuation,
                                                                   bool fallback_preference);
// The Hull-White swaption pricer of `configuration` on `index`, with the CSA policy.
Result<HullWhiteSwaptionPricer> european_swaption_pricer(const PricerConfiguration& configuration,
                                                         const PricingEnvironment& environment,
                                                         const MarketIndex& index);

using Requests = std::span<const Request>;

// The valuations of their own: the bonds (NotFound "SteppedCouponBond requires a
// pricer configuration"; InvalidValue for a configured pricer that prices no
// stepped-coupon bond) and the futures, whose pricer takes no discount policy.
Result<EvaluationResults> evaluate_fixed_rate_bond_position(const InstrumentValuation& valuation,
                                                            const BondPosition<FixedRateBond<DualFwd>>& position,
                                                            Requests requests);
Result<EvaluationResults> evaluate_stepped_coupon_bond_position(const InstrumentValuation& valuation,
                                                                const BondPosition<SteppedCouponBond>& position,
                                                                Requests requests);
Result<EvaluationResults> evaluate_rate_futures_position(const InstrumentValuation& valuation,
                                                         const Position<RateFutures>& position, Requests requests);

// The instrument of a form: a position's, or the form itself.
template <class Held>
const auto& instrument_of(const Held& held) {
    if constexpr (requires { held.instrument; })
        return held.instrument;
    else
        return held;
}

// The ways a kind is valued, each for the form `Held` it is given in.

// Its legs, by the leg evaluator on the CSA policy.
template <class HeldForm>
struct LegsOnCsa {
    using Held = HeldForm;
    static Result<EvaluationResults> evaluate(const InstrumentValuation& valuation, const Held& held,
                                              Requests requests) {
        const auto policy = csa_discount_policy(valuation.environment);
        return evaluate_leg_instrument(policy.get(), instrument_of(held), requests, valuation.environment);
    }
};

// Its legs, by the leg evaluator on the fixed-income policy (the instrument's own
// index preferred when no policy is configured).
template <class HeldForm>
struct LegsOnFixedIncome {
    using Held = HeldForm;
    static Result<EvaluationResults> evaluate(const InstrumentValuation& valuation, const Held& held,
                                              Requests requests) {
        const auto policy = fixed_income_discount_policy(valuation, true);
        return evaluate_leg_instrument(policy.get(), instrument_of(held), requests, valuation.environment);
    }
};

// By a pricer of its kind on the CSA policy, through its evaluator.
template <class Pricer, class HeldForm, auto Evaluate>
struct PricerOnCsa {
    using Held = HeldForm;
    static Result<EvaluationResults> evaluate(const InstrumentValuation& valuation, const Held& held,
                                              Requests requests) {
        Pricer pricer;
        pricer.set_discount_policy(csa_discount_policy(valuation.environment));
        return Evaluate(pricer, held, requests, valuation.environment);
    }
};

// By a valuation of its own.
template <class HeldForm, auto Evaluate>
struct OwnValuation {
    using Held = HeldForm;
    static Result<EvaluationResults> evaluate(const InstrumentValuation& valuation, const Held& held,
                                              Requests requests) {
        return Evaluate(valuation, held, requests);
    }
};

template <class... Entries>
struct ValuationTable {};

// Every instrument the library values, one line each: the form it is given in and
// how it is valued. A new instrument is one line here.
using InstrumentValuations = ValuationTable<
    LegsOnCsa<Position<Swap<DualFwd>>>,
    LegsOnCsa<Position<BasisSwap<DualFwd>>>,
    LegsOnCsa<FloatFloatCrossCurrencySwap<DualFwd>>,
    LegsOnCsa<FixFloatCrossCurrencySwap<DualFwd>>,
    LegsOnFixedIncome<Position<FloatingRateNote<DualFwd>>>,
    LegsOnFixedIncome<Position<FixedRateDeposit<DualFwd>>>,
    OwnValuation<BondPosition<FixedRateBond<DualFwd>>, &evaluate_fixed_rate_bond_position>,
    OwnValuation<BondPosition<SteppedCouponBond>, &evaluate_stepped_coupon_bond_position>,
    PricerOnCsa<FxForwardPricer, Position<FxForward>, &evaluate_fx_forward>,
    PricerOnCsa<FxOptionPricer, Position<FxEuropeanOption>, &evaluate_fx_option>,
    PricerOnCsa<EquityForwardPricer, Position<EquityForward>, &evaluate_equity_forward>,
    PricerOnCsa<EquityOptionPricer, Position<EquityEuropeanOption>, &evaluate_equity_option>,
    PricerOnCsa<CdsPricer, Position<CreditDefaultSwap>, &evaluate_credit_default_swap>,
    PricerOnCsa<CapFloorPricer, Position<CapFloor>, &evaluate_cap_floor>,
    PricerOnCsa<CapletFloorletPricer, Position<CapletFloorlet>, &evaluate_caplet_floorlet>,
    OwnValuation<Position<RateFutures>, &evaluate_rate_futures_position>>;

// Each form has one line.
template <class Held, class... Entries>
inline constexpr int lines_of = (0 + ... + int(std::is_same_v<Held, typename Entries::Held>));
template <class... Entries>
constexpr bool one_line_per_form(ValuationTable<Entries...>) {
    return ((lines_of<typename Entries::Held, Entries...> == 1) && ...);
}
static_assert(one_line_per_form(InstrumentValuations{}), "an instrument form has one line in the table");

// The entry of the table for the form `Held`; void when there is none.
template <class Held, class Table>
struct valuation_entry {
    using type = void;
};
template <class Held, class First, class... Rest>
struct valuation_entry<Held, ValuationTable<First, Rest...>> {
    using type = std::conditional_t<std::is_same_v<typename First::Held, Held>, First,
                                    typename valuation_entry<Held, ValuationTable<Rest...>>::type>;
};
template <class Held>
using valuation_entry_t = typename valuation_entry<Held, InstrumentValuations>::type;

// An instrument of the table, valued as its line says.
template <class Held>
    requires(!std::is_void_v<valuation_entry_t<Held>>)
Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation, const Held& held,
                                              Requests requests) {
    return valuation_entry_t<Held>::evaluate(valuation, held, requests);
}

// A swaption, by the Hull-White pricer its configuration gave (european_swaption_pricer).
Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const HullWhiteSwaptionPricer& pricer, const SwaptionPosition& position,
                                              Requests requests);

}  // namespace corvane
