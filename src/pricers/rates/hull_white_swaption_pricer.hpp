// The Hull-White closed-form pricer of European swaptions: the swaption is the
// option on its own swap, whose value at expiry is a sum of zero-coupon bonds on
// the model's curve: on one curve the unit notional at expiry against the fixed
// leg's coupon bond; where the index is projected on one curve and trades are
// discounted on another, the model lives on the discount curve and the basis
// between the curves is held deterministic. Its value is the integral of the swap's
// value over the model's state split where the swap changes sign
// (hull_white_swap_option), equal to Jamshidian's decomposition where that holds.
// The model's sigma is fixed or calibrated to a volatility surface or cube at
// valuation time; on active numbers one reverse sweep gives the price's
// derivatives with respect to every curve pillar and, for a calibrated model,
// every volatility quote.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "ad/forward.hpp"
#include "discount_policies/discount_policy.hpp"
#include "environment/market_data_request.hpp"
#include "environment/sensitivities/sensitivities.hpp"
#include "foundation/errors/result.hpp"
#include "instruments/cashflows/leg.hpp"
#include "instruments/rates/european_swaption.hpp"
#include "models/model_configuration.hpp"
#include "pricer_configuration/pricer_configuration.hpp"
#include "pricers/position.hpp"
#include "pricers/valuation_state.hpp"

namespace corvane {

using SwaptionPosition = Position<EuropeanSwaption<DualFwd>>;

struct HullWhiteSwaptionPricer {
    ParameterSource<GaussianRateModelParameters> parameter_source;
    double alpha = 0.0;
    std::unique_ptr<DiscountPolicy> discount_policy;

    void set_discount_policy(std::unique_ptr<DiscountPolicy> policy) { discount_policy = std::move(policy); }
};

// The configuration's Hull-White model entry for a swaption on `index`: InvalidValue
// "EuropeanSwaption requires HullWhiteClosedForm", "EuropeanSwaption requires a
// HullWhite model for <index>".
Result<const PricingModelConfiguration*> swaption_model_assignment(const PricerConfiguration& configuration,
                                                                   const MarketIndex& index);

// swaption_model_assignment's refusals, then the alpha and fixed-sigma checks and the
// model's ranges (check_model), which name the model and its index ("...; in the
// HullWhite model for <index>").
Result<HullWhiteSwaptionPricer> price_european_swaption_hull_white(const PricerConfiguration& configuration,
                                                                   const MarketIndex& index);

// The swaption index's curve, the policy's candidate curves, and for a calibrated
// sigma the calibration surface or cube with its curve and the calibration settings.
MarketDataRequest market_data_request_european_swaption_hull_white(const HullWhiteSwaptionPricer& pricer,
                                                                   const SwaptionPosition& position);

// Values as the state's tape use asks (restarting the tape and recording when it
// is swept); the price goes to state.price.
Result<double> value_european_swaption_hull_white(const HullWhiteSwaptionPricer& pricer,
                                                  const SwaptionPosition& position, ValuationState& state);

// Pillars of every discount curve, volatility surface and cube of the response.
Result<Sensitivities> sensitivities_european_swaption_hull_white(const HullWhiteSwaptionPricer& pricer,
                                                                 const SwaptionPosition& position,
                                                                 ValuationState& state);

// The leg's fixed-rate coupons in leg order.
std::vector<const FixedRateCoupon<DualFwd>*> collect_fixed_coupons(const Leg<DualFwd>& leg);

}  // namespace corvane
