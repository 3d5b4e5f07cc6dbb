// The Hull-White closed-form pricer of European swaptions: the swaption is an
// option on the coupon bond of its fixed leg, and at the critical short rate r*
// (where that bond is worth 1 at expiry) Jamshidian's decomposition splits it into
// one option on a zero-coupon bond per fixed coupon. Where the swaption's index is
// projected on one curve and its trades are discounted on another, the model lives
// on the discount curve and the swaption is the option on its own swap, the basis
// between the curves held deterministic (hull_white_two_curve_swaption, the
// integral of the swap's value over the state). A swap that keeps one sign over
// the model's state gives the option its bound: the swap's value or nothing. Where
// the critical short rate lies far out in the state the decomposition cancels, and
// where the swap changes sign more than once it does not hold: there the option is
// the integral of the swap's value over the state (state_swap_option.hpp decides). The model's sigma is fixed or
// calibrated to a volatility surface or cube at valuation time; on active numbers
// one reverse sweep gives the price's derivatives with respect to every curve
// pillar and, for a calibrated model, every volatility quote.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "ad/forward.hpp"
#include "environment/market_data_request.hpp"
#include "environment/sensitivities/sensitivities.hpp"
#include "foundation/errors/result.hpp"
#include "instruments/cashflows/leg.hpp"
#include "instruments/rates/european_swaption.hpp"
#include "models/model_configuration.hpp"
#include "pricers/configuration/pricer_configuration.hpp"
#include "pricers/position.hpp"
#include "pricers/valuation_state.hpp"
#include "rates/policies/discount_policy.hpp"

namespace corvane {

using SwaptionPosition = Position<EuropeanSwaption<DualFwd>>;

struct HullWhiteSwaptionPricer {
    ParameterSource<GaussianRateModelParameters> parameter_source;
    double alpha = 0.0;
    std::unique_ptr<DiscountPolicy> discount_policy;

    void set_discount_policy(std::unique_ptr<DiscountPolicy> policy) { discount_policy = std::move(policy); }
};

// One fixed coupon of the decomposition.
struct JamshidianCouponTerm {
    double coupon_factor = 0.0;  // K x accrual; the last coupon adds the notional 1
    double b = 0.0;              // (1 - exp(-alpha (T_i - T))) / alpha
    DualFwd a;                   // the Hull-White bond-price factor A(T, T_i)
    DualFwd payment_discount;    // the model curve's factor at the payment date
    Date payment_date;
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

// A bracket of g(r) = sum c A exp(-B r) = 1 on plain numbers, then up to 200 bisections.
Result<double> bracket_critical_short_rate(std::span<const JamshidianCouponTerm> terms);
// One Newton step from r0 on active numbers, so r* carries the root's derivatives;
// r0 itself stays a plain number: at the root the step has no derivative in it.
Result<DualFwd> solve_critical_short_rate(std::span<const JamshidianCouponTerm> terms, double r0);

// The option on one zero-coupon bond paying at S with strike K (P_T, P_S the
// factors to expiry and payment): Receiver a call, Payer a put; intrinsic when
// sigma_p <= 1e-12.
DualFwd jamshidian_kernel(SwaptionType type, const DualFwd& sigma_p, const DualFwd& strike,
                          const DualFwd& expiry_discount, const DualFwd& payment_discount);

}  // namespace corvane
