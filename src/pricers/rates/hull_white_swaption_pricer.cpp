/*
 * Values European swaptions by a Hull-White closed form and turns the resulting price into pillar
 * sensitivities. A pricer is built from a configuration, asked which market data it needs, then
 * run on a ValuationState that carries the response and the tape use. Valuation checks the
 * parameters, settles the model's sigma, opens the recording and hands over to record_swaption,
 * which integrates the state variance to expiry and takes the one-curve or two-curve formula,
 * whichever the discount index calls for. The price left in the state is what the sensitivities
 * sweep starts from, and the adjoints are then read off the elements of the same response.
 */
#include "pricers/rates/hull_white_swaption_pricer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>

#include "indices/rate_index.hpp"
#include "indices/shown_index.hpp"
#include "models/hullwhite/hull_white.hpp"
#include "models/hullwhite/hull_white_closed_forms.hpp"
#include "pricers/pillar_adjoints.hpp"
#include "pricers/rates/calibrated_hull_white.hpp"
#include "rates/yieldtermstructure/yield_term_structure.hpp"
#include "volatility/calibration_basket_selection.hpp"

namespace corvane {

namespace {

// Shared by valuation and sensitivities, so an absent response reads the same from either.
CoreError market_data_missing() { return CoreError::value_not_set("Swaption market data"); }
// Covers both an underlying without legs and a first leg that holds no fixed-rate coupon.
CoreError no_coupons() { return CoreError::invalid_value("Swaption underlying fixed leg has no coupons"); }

// Sigma is checked only when the source holds fixed parameters; a calibrated one has no value yet.
// Runs when the pricer is built and again at valuation, because the pricer's fields are public and
// can be set without going through the configuration.
Result<void> check_parameters(const HullWhiteSwaptionPricer& pricer) {
    CORVANE_TRY(check_closed_form_alpha(pricer.alpha));
    if (const GaussianRateModelParameters* fixed = pricer.parameter_source.fixed_parameters()) {
        CORVANE_TRY(check_gaussian_sigma(fixed->sigma));
    }
    return {};
}

// Without a policy the swaption discounts on its own index, which later selects the one-curve
// formula. A policy that cannot place the swaption gives an error here, and each caller decides
// whether to pass it on.
Result<MarketIndex> swaption_discount_index(const HullWhiteSwaptionPricer& pricer,
                                            const EuropeanSwaption<DualFwd>& swaption) {
    if (!pricer.discount_policy) return swaption.market_index;
    return pricer.discount_policy->discount_index(EuropeanSwaptionDescriptor<DualFwd>(swaption));
}

// The fixed coupon's interest at the strike under the fixed leg's own compounding.
double fixed_interest(const EuropeanSwaption<DualFwd>& swaption, const FixedRateCoupon<DualFwd>& coupon) {
    const double accrual = year_fraction(coupon.rate.day_counter, coupon.accrual_start, coupon.accrual_end);
    // The strike stands in for the coupon's own rate; the coupon supplies only its conventions and
    // dates. The result is interest on a unit notional without the principal: a 3% strike, simply
    // compounded over an accrual of 0.5, gives 0.015.
    return compound_interest(swaption.strike, coupon.rate.frequency, coupon.rate.compounding, accrual, 1.0);
}

// The swaption valued by `swaption_on(variance, projection, discount)`, a function
// of either number type. A valuation that records nothing runs it on plain numbers:
// its active steps compute exactly the plain ones, so the value keeps its bits at a
// fraction of the cost.
template <class ValueOn>
Result<DualFwd> value_as_the_tape_asks(TapeUse use, const ValueOn& swaption_on, const DualFwd& variance,
                                       const CurveOnModelAxis<DualFwd>& projection,
                                       const CurveOnModelAxis<DualFwd>& discount) {
    if (use == TapeUse::WithSensitivities) return swaption_on(variance, projection, discount);
    // The result is wrapped as a constant, so the price then has a value but no link to the
    // pillars.
    const double plain = CORVANE_TRY(swaption_on(variance.v(), PlainCurveView(projection), PlainCurveView(discount)));
    return DualFwd(plain);
}

// One curve: the payer swap of the unit notional received at expiry against the
// fixed leg with the notional repaid at its end, on the index's curve.
Result<DualFwd> one_curve_swaption(const HullWhiteSwaptionPricer& pricer, const EuropeanSwaption<DualFwd>& swaption,
                                   const CurveOnModelAxis<DualFwd>& curve, Date reference, double expiry,
                                   const DualFwd& variance, std::span<const FixedRateCoupon<DualFwd>* const> coupons,
                                   TapeUse use) {
    // The projection curve is left unnamed because one curve plays both roles here; the parameter
    // stays so that the callable fits value_as_the_tape_asks, which needs it to compile for double
    // as well as DualFwd.
    const auto swaption_on = [&]<class T>(const T& state_variance, const YieldTermStructure<T>&,
                                          const YieldTermStructure<T>& discounted) -> Result<T> {
        // The signs are the payer's whatever the swaption's type, which goes to
        // hull_white_swap_option on its own; flipping them here as well would apply the type
        // twice.
        std::vector<SwapBond<T>> swap{{expiry, T(1.0)}};
        swap.reserve(1 + coupons.size());
        for (std::size_t i = 0; i < coupons.size(); ++i) {
            const double interest = fixed_interest(swaption, *coupons[i]);
            // The notional goes with the last coupon in leg order, not with the latest payment
            // date, so the leg must be in payment order. With a 3% strike and two coupons of
            // accrual 1, simply compounded, the flows are +1 at expiry, then -0.03 and -1.03.
            const double paid = i + 1 == coupons.size() ? 1.0 + interest : interest;
            swap.push_back({hull_white_time(reference, coupons[i]->payment_date), T(-paid)});
        }
        return hull_white_swap_option<T>(pricer.alpha, swaption.swaption_type, expiry, swap, state_variance,
                                         discounted);
    };
    return value_as_the_tape_asks(use, swaption_on, variance, curve, curve);
}

// The floating coupons of a two-curve swaption's underlying on model times.
Result<std::vector<ProjectedCoupon>> projected_coupons(const EuropeanSwaption<DualFwd>& swaption, Date reference) {
    std::vector<ProjectedCoupon> floating;
    // The floating leg is expected second, after the fixed leg at index 0. Only the two-curve
    // formula reads it, so a one-curve swaption is valued without looking at these coupons.
    if (swaption.underlying.legs.size() > 1) {
        for (const Cashflow<DualFwd>& flow : swaption.underlying.legs[1].cashflows) {
            const auto* coupon = std::get_if<FloatingRateCoupon<DualFwd>>(&flow);
            if (coupon == nullptr) continue;
            // A coupon that starts exactly on the expiry date is accepted; one day earlier fails
            // the valuation.
            if (coupon->accrual_start() < swaption.expiry_date) {
                return CoreError::invalid_value("Swaption floating-leg start " + coupon->accrual_start().to_string() +
                                                " is before expiry " + swaption.expiry_date.to_string());
            }
            // The spread enters as an amount per unit notional, taken as a plain number, so it
            // gets no derivative: 0.001 over an accrual of 0.25 becomes 0.00025.
            const double accrual = year_fraction(coupon->day_counter(), coupon->accrual_start(), coupon->accrual_end());
            floating.push_back({hull_white_time(reference, coupon->accrual_start()),
                                hull_white_time(reference, coupon->accrual_end()),
                                hull_white_time(reference, coupon->payment_date()), coupon->spread().v() * accrual});
        }
    }
    // Reached when there is no second leg as well as when that leg has no floating-rate coupon.
    if (floating.empty()) return CoreError::invalid_value("Swaption underlying floating leg has no coupons");
    return floating;
}

// Two curves: the model on the discount curve, the floating coupons projected on
// the index's curve with the basis between the two held deterministic.
Result<DualFwd> two_curve_swaption(const HullWhiteSwaptionPricer& pricer, const EuropeanSwaption<DualFwd>& swaption,
                                   const CurveOnModelAxis<DualFwd>& projection,
                                   const CurveOnModelAxis<DualFwd>& discount, Date reference, double expiry,
                                   const DualFwd& variance, std::span<const FixedRateCoupon<DualFwd>* const> coupons,
                                   TapeUse use) {
    // Built once outside the callable: these are plain numbers that serve either number type, and
    // a bad leg fails before any formula runs.
    const std::vector<ProjectedCoupon> floating = CORVANE_TRY(projected_coupons(swaption, reference));
    const auto swaption_on = [&]<class T>(const T& state_variance, const YieldTermStructure<T>& projected,
                                          const YieldTermStructure<T>& discounted) -> Result<T> {
        // Interest only, with positive sign: unlike the one-curve swap, there is no unit received
        // at expiry and no notional repaid, because the floating side is passed as its own
        // coupons. A 3% strike on two coupons of accrual 1, simply compounded, gives 0.03 and
        // 0.03.
        std::vector<SwapBond<T>> fixed;
        fixed.reserve(coupons.size());
        for (const FixedRateCoupon<DualFwd>* coupon : coupons) {
            fixed.push_back({hull_white_time(reference, coupon->payment_date), T(fixed_interest(swaption, *coupon))});
        }
        return hull_white_two_curve_swaption<T>(pricer.alpha, swaption.swaption_type, expiry, fixed, floating,
                                                state_variance, projected, discounted);
    };
    return value_as_the_tape_asks(use, swaption_on, variance, projection, discount);
}

// Expects a calibrated or fixed model and a non-null response, both settled by the caller, and
// must run while the caller's recording is open.
Result<double> record_swaption(const HullWhiteSwaptionPricer& pricer, const SwaptionPosition& position,
                               ValuationState& state, CalibratedHullWhite& model) {
    const EuropeanSwaption<DualFwd>& swaption = position.instrument;
    // The variance below is built from these active sigmas rather than from the model's own, which
    // is how derivatives reach the volatility quotes.
    const ActiveCalibratedHullWhite active =
        CORVANE_TRY(chain_hull_white_vol_sensitivities(model, *state.response, state.tape));
    const MarketIndex discounting = CORVANE_TRY(swaption_discount_index(pricer, swaption));
    const CurveElement* model_element = CORVANE_TRY(MarketDataResponse::curve(state.response, swaption.market_index));
    // The guard is kept to the end of the function because the curve on the model axis is built on
    // what it borrows. This curve's reference date is time zero for the whole valuation.
    const CurveReadGuard model_curve = model_element->borrow();
    const Date reference = model_curve->reference_date();
    // Model times are on the model's own axis, the curve read there by date.
    const CurveOnModelAxis<DualFwd> curve = hull_white_curve<DualFwd>(*model_curve, reference);
    // Only a rate index has a swaption curve convention.
    (void)CORVANE_TRY(swaption.market_index.to_rate_index());

    // An expiry on the reference date passes with time 0, which leaves the variance an interval of
    // no length to integrate over.
    const double expiry = hull_white_time(reference, swaption.expiry_date);
    if (expiry < 0.0) {
        return CoreError::invalid_value("Swaption expiry " + swaption.expiry_date.to_string() +
                                        " is before curve reference date " + reference.to_string());
    }
    std::vector<SigmaNode<DualFwd>> schedule(active.sigma_schedule.begin(), active.sigma_schedule.end());
    // Computed once as an active number; a valuation that records nothing takes only its value.
    const DualFwd variance = hull_white_integral<DualFwd>(pricer.alpha, schedule, 0.0, expiry);

    // Must come before the first leg is indexed below.
    if (swaption.underlying.legs.empty()) return no_coupons();
    const std::vector<const FixedRateCoupon<DualFwd>*> coupons = collect_fixed_coupons(swaption.underlying.legs[0]);
    if (coupons.empty()) return no_coupons();
    for (const FixedRateCoupon<DualFwd>* coupon : coupons) {
        // Strict: a payment on the expiry date itself is refused, whereas a floating accrual may
        // start on it.
        if (!(coupon->payment_date > swaption.expiry_date)) {
            return CoreError::invalid_value("Swaption fixed-leg payment " + coupon->payment_date.to_string() +
                                            " must be after expiry " + swaption.expiry_date.to_string());
        }
    }
    DualFwd sum;
    if (discounting == swaption.market_index) {
        sum = CORVANE_TRY(
            one_curve_swaption(pricer, swaption, curve, reference, expiry, variance, coupons, state.tape));
    } else {
        const CurveElement* element = CORVANE_TRY(MarketDataResponse::curve(state.response, discounting));
        const CurveReadGuard discount_curve = element->borrow();
        // Placed on the swaption curve's reference date, not on the discount curve's own, so that
        // both curves share one time axis.
        const CurveOnModelAxis<DualFwd> discount = hull_white_curve<DualFwd>(*discount_curve, reference);
        sum = CORVANE_TRY(
            two_curve_swaption(pricer, swaption, curve, discount, reference, expiry, variance, coupons, state.tape));
    }
    // The formulas work per unit notional: a sum of 0.012 on a notional of 1,000,000 gives 12,000,
    // times the sign of the side.
    const DualFwd price = (side_sign(position.side) * position.notional) * sum;
    // The active number is stored for the reverse sweep; the caller gets only its plain value.
    state.price = price;
    return price.v();
}

}  // namespace

// On success the pointer is never null and its entry holds a HullWhite model, which is what lets
// the caller use std::get without a test.
Result<const PricingModelConfiguration*> swaption_model_assignment(const PricerConfiguration& configuration,
                                                                   const MarketIndex& index) {
    if (configuration.instrument_type != InstrumentType::EuropeanSwaption ||
        !std::holds_alternative<PricerImplementation::HullWhiteClosedForm>(configuration.pricer.value)) {
        return CoreError::invalid_value("EuropeanSwaption requires HullWhiteClosedForm");
    }
    const PricingModelConfiguration* assignment = find_model_assignment(configuration, index);
    if (assignment == nullptr || !std::holds_alternative<ModelConfiguration::HullWhite>(assignment->model.model)) {
        return CoreError::invalid_value("EuropeanSwaption requires a HullWhite model for " + shown_index(index));
    }
    return assignment;
}

Result<HullWhiteSwaptionPricer> price_european_swaption_hull_white(const PricerConfiguration& configuration,
                                                                   const MarketIndex& index) {
    const PricingModelConfiguration* assignment = CORVANE_TRY(swaption_model_assignment(configuration, index));
    const auto& hull_white = std::get<ModelConfiguration::HullWhite>(assignment->model.model);
    // No discount policy is set here: until set_discount_policy is called, the swaption discounts
    // on its own index.
    HullWhiteSwaptionPricer pricer{hull_white.parameter_source, hull_white.alpha, nullptr};
    // The one place a configuration's Hull-White alpha is held to the closed form's
    // need, then to the model's ranges: where a swaption on its index is valued,
    // naming the model and index.
    if (Result<void> checked = check_parameters(pricer); !checked)
        return in_model(std::move(checked).error(), index, assignment->model);
    CORVANE_TRY(check_model(index, assignment->model));
    return pricer;
}

MarketDataRequest market_data_request_european_swaption_hull_white(const HullWhiteSwaptionPricer& pricer,
                                                                   const SwaptionPosition& position) {
    const MarketIndex& index = position.instrument.market_index;
    std::vector<MarketDataElement> elements{{MarketDataElementKind::DiscountCurve, index}};
    // Indices whose curve is already asked for, so that none is requested twice when the policy or
    // the calibration names the same one.
    std::unordered_set<MarketIndex> curves{index};
    // The curve the policy discounts on; a policy that cannot place the swaption adds
    // nothing here, and the valuation reports it.
    if (Result<MarketIndex> discounting = swaption_discount_index(pricer, position.instrument); discounting.ok()) {
        if (curves.insert(*discounting).second) {
            // The set took its own copy in the insert above, so the index can be moved out now.
            elements.push_back({MarketDataElementKind::DiscountCurve, std::move(discounting).take()});
        }
    }
    MarketDataRequest request;
    // A fixed sigma needs no volatility data, and the request then holds curves only.
    if (const ModelCalibrationConfiguration* calibration = pricer.parameter_source.calibration()) {
        const MarketIndex& source = calibration->source.market_index;
        elements.push_back({calibration->source.kind == CalibrationSource::Kind::Surface
                                ? MarketDataElementKind::VolatilitySurface
                                : MarketDataElementKind::VolatilityCube,
                            source});
        // The volatility element is added regardless, its curve only if new. A swaption on A,
        // discounted on B and calibrated on A, asks for curves A and B and A's volatility.
        if (curves.insert(source).second) elements.push_back({MarketDataElementKind::DiscountCurve, source});
        // The calibration is entered under the swaption's index, which may differ from the index
        // its quotes come from.
        request = std::move(request).with_calibration(*calibration,
                                                      PricerModelEntry{InstrumentType::EuropeanSwaption, index});
    }
    return std::move(request).with_elements(std::move(elements));
}

Result<double> value_european_swaption_hull_white(const HullWhiteSwaptionPricer& pricer,
                                                  const SwaptionPosition& position, ValuationState& state) {
    CORVANE_TRY(check_parameters(pricer));
    // Has to precede the calibration, which dereferences the response.
    if (!state.response) return market_data_missing();
    ModelConfiguration configuration{ModelConfiguration::HullWhite{pricer.alpha, pricer.parameter_source}};
    // Calibration fills this local model, and the pricer keeps its parameter source unchanged for
    // the next valuation.
    CalibratedHullWhite model = CORVANE_TRY(select_callable_bond_model(std::move(configuration)));
    // The basket's trades discount where this swaption does.
    const MarketIndex discounting = CORVANE_TRY(swaption_discount_index(pricer, position.instrument));
    // Calibration completes before the recording opens; record_swaption ties the resulting sigmas
    // to their quotes inside it.
    CORVANE_TRY(
        calibrated_hull_white_for_pricer(model, *state.response, position.instrument.market_index, discounting));
    // Named so that it lives until the price is computed; an unnamed temporary would end on this
    // very line.
    const ValueRecording recording(state.tape, state.response, CubeInputs::Linked);
    return record_swaption(pricer, position, state, model);
}

Result<Sensitivities> sensitivities_european_swaption_hull_white(const HullWhiteSwaptionPricer& pricer,
                                                                 const SwaptionPosition& position,
                                                                 ValuationState& state) {
    // Comes first because the pillar adjoints read below are the result of this sweep.
    CORVANE_TRY(sweep_from_price(
        state, [&] { return value_european_swaption_hull_white(pricer, position, state); },
        "State does not contain price after value computation."));
    if (!state.response) return market_data_missing();
    PillarAdjoints adjoints;
    // Walks the whole response, not just the elements this swaption names. Labels and values come
    // out as curves, then surfaces, then cubes, in each map's own iteration order.
    const ElementMaps& maps = state.response->elements;
    for (const auto& [index, element] : maps.discount_curves) {
        CORVANE_TRY(append_pillar_adjoints(*element.borrow(), adjoints));
    }
    for (const auto& [index, element] : maps.volatility_surfaces) {
        CORVANE_TRY(append_pillar_adjoints(*element.borrow(), adjoints));
    }
    for (const auto& [index, element] : maps.volatility_cubes) {
        CORVANE_TRY(append_pillar_adjoints(*element.borrow(), adjoints));
    }
    return Sensitivities().set_labels(std::move(adjoints.labels)).set_values(std::move(adjoints.values)).build();
}

// The pointers refer into the leg, so it must outlive them and its cashflows must not be changed
// meanwhile. Flows of other kinds are skipped, and a leg without fixed coupons gives an empty
// vector, which record_swaption refuses.
std::vector<const FixedRateCoupon<DualFwd>*> collect_fixed_coupons(const Leg<DualFwd>& leg) {
    std::vector<const FixedRateCoupon<DualFwd>*> coupons;
    for (const Cashflow<DualFwd>& flow : leg.cashflows) {
        if (const auto* coupon = std::get_if<FixedRateCoupon<DualFwd>>(&flow)) coupons.push_back(coupon);
    }
    return coupons;
}

}  // namespace corvane
