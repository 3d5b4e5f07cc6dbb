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
#include <vector>

#include "core/environment/pricing_environment.hpp"
#include "core/errors/result.hpp"
#include "core/evaluationresults/evaluation_results.hpp"
#include "core/policies/discount_policy.hpp"
#include "core/request/request.hpp"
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

Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const Position<Swap<DualFwd>>& position, Requests requests);
Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const Position<BasisSwap<DualFwd>>& position, Requests requests);
Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const FloatFloatCrossCurrencySwap<DualFwd>& swap, Requests requests);
Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const FixFloatCrossCurrencySwap<DualFwd>& swap, Requests requests);
Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const Position<FloatingRateNote<DualFwd>>& position, Requests requests);
Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const Position<FixedRateDeposit<DualFwd>>& position, Requests requests);
Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const BondPosition<FixedRateBond<DualFwd>>& position, Requests requests);
// NotFound "SteppedCouponBond requires a pricer configuration"; InvalidValue for a
// configured pricer that prices no stepped-coupon bond.
Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const BondPosition<SteppedCouponBond>& position, Requests requests);
Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const Position<FxForward>& position, Requests requests);
Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const Position<FxEuropeanOption>& position, Requests requests);
Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const Position<EquityForward>& position, Requests requests);
Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const Position<EquityEuropeanOption>& position, Requests requests);
Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const Position<CreditDefaultSwap>& position, Requests requests);
Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const Position<CapFloor>& position, Requests requests);
Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const Position<CapletFloorlet>& position, Requests requests);
Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const Position<RateFutures>& position, Requests requests);
Result<EvaluationResults> evaluate_instrument(const InstrumentValuation& valuation,
                                              const HullWhiteSwaptionPricer& pricer, const SwaptionPosition& position,
                                              Requests requests);

}  // namespace corvane
