#include "requests/leg_instrument_evaluator.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "environment/market_data_response.hpp"
#include "environment/missing_curve.hpp"
#include "foundation/errors/core_error.hpp"
#include "indices/rate_index.hpp"
#include "indices/shown_index.hpp"
#include "pricers/pillar_adjoints.hpp"
#include "pricers/rates/discounted_cashflow_pricer.hpp"
#include "pricers/reporting_currency.hpp"
#include "pricers/valuation_state.hpp"
#include "requests/cashflow_table_builder.hpp"
#include "time/compounding.hpp"
#include "time/frequency.hpp"

namespace corvane {

namespace {

using Response = MarketDataResponse;

// The measures that need the legs valued.
constexpr std::array<Request, 3> valuation_requests = {Request::Value, Request::Sensitivities, Request::Cashflows};

// Whether the list asks for a measure that needs the legs valued.
bool needs_valuation(std::span<const Request> requests) {
    return std::any_of(requests.begin(), requests.end(), [](Request request) {
        return std::find(valuation_requests.begin(), valuation_requests.end(), request) != valuation_requests.end();
    });
}

// The sensitivities to the quotes of every curve the request asked for, in its
// order, then to the stored FX rates of its pairs (the legs converted at spot). The request lists each leg's curves and the policy's once:
// the valuation that was swept placed every leg under the policy.
Result<Sensitivities> leg_sensitivities(const MarketDataRequest& request, const ValuationState& state) {
    if (!state.price) return dcf_missing_pv_error();
    CORVANE_TRY(state.price->backward());
    const std::span<const MarketDataElement> elements =
        request.elements ? std::span<const MarketDataElement>(*request.elements) : std::span<const MarketDataElement>();

    // Each curve hands out its own label list; one curve's list is the answer's, shared.
    std::vector<double> values;
    std::vector<std::shared_ptr<const std::vector<std::string>>> curve_labels;
    curve_labels.reserve(elements.size());
    for (const MarketDataElement& element : elements) {
        const CurveElement* curve = CORVANE_TRY(Response::curve(state.response, element.market_index));
        curve_labels.push_back(curve->borrow()->append_quote_adjoints(values));
    }
    std::vector<std::string> fx_labels;
    if (state.response->fx && request.fx_pairs) {
        for (const auto& [label, rate] : labelled_fx_rates(*state.response->fx, *request.fx_pairs)) {
            fx_labels.push_back(label);
            values.push_back(adjoint_or_zero(rate));
        }
    }
    if (curve_labels.size() == 1 && fx_labels.empty()) {
        return Sensitivities().set_labels(std::move(curve_labels.front())).set_values(std::move(values)).build();
    }
    std::vector<std::string> labels;
    labels.reserve(values.size());
    for (const auto& list : curve_labels) labels.insert(labels.end(), list->begin(), list->end());
    for (std::string& label : fx_labels) labels.push_back(std::move(label));
    return Sensitivities().set_labels(std::move(labels)).set_values(std::move(values)).build();
}

CoreError annuity_is_zero() {
    return CoreError::invalid_value("Cannot compute par rate: annuity is zero (no fixed coupons found)");
}

bool has_fixed_coupon(std::span<const Leg<DualFwd>> legs) {
    for (const Leg<DualFwd>& leg : legs) {
        for (const Cashflow<DualFwd>& flow : leg.cashflows) {
            if (std::holds_alternative<FixedRateCoupon<DualFwd>>(flow)) return true;
        }
    }
    return false;
}

bool any_flow_unpaid(std::span<const Leg<DualFwd>> legs, Date evaluation_date) {
    for (const Leg<DualFwd>& leg : legs) {
        for (const Cashflow<DualFwd>& flow : leg.cashflows) {
            if (!is_paid_by(payment_date(flow), evaluation_date)) return true;
        }
    }
    return false;
}

// The value of the legs with every fixed coupon paying `rate`, by the
// discounted-cashflow pricer over the state's response, unrecorded.
Result<double> value_at_fixed_rate(const DiscountPolicy* discount_policy, std::span<const Leg<DualFwd>> legs,
                                   double rate, ValuationState& state) {
    std::vector<Leg<DualFwd>> trial(legs.begin(), legs.end());
    for (Leg<DualFwd>& leg : trial) {
        if (leg.rate) leg.rate->rate = DualFwd(rate);
        for (Cashflow<DualFwd>& flow : leg.cashflows) {
            if (auto* fixed = std::get_if<FixedRateCoupon<DualFwd>>(&flow)) fixed->rate.rate = DualFwd(rate);
        }
    }
    const TapeUse use = std::exchange(state.tape, TapeUse::ValueOnly);
    Result<double> value = DiscountedCashflowPricer::price_leg(discount_policy, trial, state);
    state.tape = use;
    return value;
}

// The one rate of the fixed coupons at which the instrument is worth nothing: every
// leg as it is valued (notional exchanges, spreads, sides and FX conversion
// included). The value grows with the rate under each coupon's own compounding, and
// linearly under simple compounding, where the first secant step is the root.
Result<std::optional<double>> leg_fair_rate(const DiscountPolicy* discount_policy,
                                            std::span<const Leg<DualFwd>> legs, ValuationState& state) {
    const bool floating = std::any_of(legs.begin(), legs.end(), [](const Leg<DualFwd>& leg) {
        return leg.market_index.has_value();
    });
    if (!floating) return CoreError::invalid_value("At least one leg must be floating to get a fair rate");
    if (!has_fixed_coupon(legs)) return annuity_is_zero();
    // A trade with nothing left to pay has no rate to solve for.
    if (!any_flow_unpaid(legs, state.evaluation_date)) return std::optional<double>();

    // The trial valuations value without recording and replace the state's price;
    // a value valued before is valued again afterwards as the state's tape use asks,
    // so that a later sensitivities request sweeps from it.
    const bool valued = state.price.has_value();
    const StopRecordingOnExit recording_off;  // also when a trial valuation fails midway
    double low = 0.0;
    double high = 0.01;
    double value_low = CORVANE_TRY(value_at_fixed_rate(discount_policy, legs, low, state));
    double value_high = CORVANE_TRY(value_at_fixed_rate(discount_policy, legs, high, state));
    // Values that overflowed would make the annuity below look zero or NaN.
    if (!std::isfinite(value_low) || !std::isfinite(value_high)) {
        return CoreError::invalid_value(
            "Cannot compute par rate: the amounts are too large to value in double precision");
    }
    // The annuity: the value's change per unit of rate.
    if (!(std::abs((value_high - value_low) / (high - low)) >= 2.220446049250313e-16)) return annuity_is_zero();
    constexpr int max_steps = 50;
    double rate = high;
    for (int step = 0; step < max_steps; ++step) {
        const double next = high - value_high * (high - low) / (value_high - value_low);
        if (!std::isfinite(next)) return CoreError::solver("Fair rate search left the finite numbers");
        const bool converged = std::abs(next - rate) <= 1e-15 * std::max(1.0, std::abs(next));
        rate = next;
        if (converged || value_high == value_low) break;
        low = high;
        value_low = value_high;
        high = next;
        value_high = CORVANE_TRY(value_at_fixed_rate(discount_policy, legs, high, state));
        if (value_high == 0.0) {
            rate = high;
            break;
        }
    }
    state.price.reset();
    if (valued) CORVANE_TRY(DiscountedCashflowPricer::price_leg(discount_policy, legs, state));
    return std::optional(rate);
}

// The error of a request that misses a curve the legs forecast their coupons on or
// are discounted on, with what the curve is for and how to configure it after its
// text; the error unchanged otherwise.
CoreError explain_missing_leg_curve(CoreError error, const DiscountPolicy* discount_policy,
                                    std::span<const Leg<DualFwd>> legs, const MarketDataRequest& request,
                                    const PricingEnvironment& environment, const std::string& identifier) {
    const MarketIndex* missing = first_missing_curve(request, environment);
    if (missing == nullptr || error.kind() == CoreError::Kind::Context) return error;
    const MarketIndex& index = *missing;
    bool forecast = false;
    bool discount = false;
    for (const Leg<DualFwd>& leg : legs) {
        discount = discount || leg.discount_index == index;
        if (discount_policy != nullptr) {
            const Result<MarketIndex> placed = discount_policy->discount_index(leg_descriptor(leg));
            discount = discount || (placed.ok() && *placed == index);
        }
        forecast = forecast || leg.market_index == index;
    }
    if (forecast && index.tag() == MarketIndex::Tag::Other) {
        const auto leg = std::find_if(legs.begin(), legs.end(),
                                      [&](const Leg<DualFwd>& l) { return l.market_index == index; });
        return explain_custom_forecast(std::move(error), index, identifier, leg->currency);
    }
    const std::string coupons = "to forecast its " + shown_index(index) + " coupons";
    if (forecast && discount)
        return explain_missing_curve(std::move(error), index, identifier, coupons + " and discount its flows");
    if (forecast) return explain_missing_curve(std::move(error), index, identifier, coupons);
    if (discount) return explain_missing_curve(std::move(error), index, identifier, "to discount its flows");
    return error;
}

// Why the market data of the legs could not be resolved: a leg the policy cannot
// place first (its curve is then missing from the request, and whatever the
// environment lacked next, an FX rate for example, only follows from it), else
// the environment's error, explained for a missing curve of the legs.
CoreError failed_request(CoreError error, const DiscountPolicy* discount_policy, std::span<const Leg<DualFwd>> legs,
                         const MarketDataRequest& request, const PricingEnvironment& environment,
                         const std::string& identifier) {
    if (discount_policy != nullptr) {
        for (const Leg<DualFwd>& leg : legs) {
            Result<MarketIndex> placed = discount_policy->discount_index(leg_descriptor(leg));
            if (!placed.ok()) return std::move(placed).error();
        }
    }
    return explain_missing_leg_curve(std::move(error), discount_policy, legs, request, environment, identifier);
}

}  // namespace

Result<MarketDataRequest> leg_market_data_request(const DiscountPolicy* discount_policy,
                                                  std::span<const Leg<DualFwd>> legs, Date evaluation_date,
                                                  bool with_paid_coupons, std::optional<Currency> value_currency) {
    // The elements are the list of distinct indices: a handful, so a scan beats hashing.
    std::vector<MarketDataElement> elements;
    const auto require_curve = [&](const MarketIndex& index) {
        const bool seen = std::any_of(elements.begin(), elements.end(),
                                      [&](const MarketDataElement& element) { return element.market_index == index; });
        if (!seen) elements.push_back({MarketDataElementKind::DiscountCurve, index});
    };
    for (const Leg<DualFwd>& leg : legs) {
        if (leg.market_index) require_curve(*leg.market_index);
        if (leg.discount_index) require_curve(*leg.discount_index);
    }
    MarketDataRequest request;
    if (discount_policy != nullptr) {
        for (const Leg<DualFwd>& leg : legs) {
            // A leg the policy cannot place adds nothing here; the valuation reports it.
            Result<MarketIndex> index = discount_policy->discount_index(leg_descriptor(leg));
            if (!index.ok()) continue;
            if (const auto currencies = index->collateral_currencies(); currencies && !value_currency) {
                // Into the collateral currency, the pair the leg pricer converts with.
                ReportingCurrency(currencies->second).request_conversion(request, leg.currency);
            }
            require_curve(*index);
        }
    }
    request.elements = std::move(elements);
    if (value_currency) {
        const ReportingCurrency reporting(*value_currency);
        for (const Leg<DualFwd>& leg : legs) reporting.request_conversion(request, leg.currency);
    }

    // The past fixings of the coupons still to be paid, in leg and date order, so
    // that a missing one is reported at its first date; a settled coupon's only for
    // the cashflow table, and then they may be missing.
    std::vector<FixingRequirement> fixings;
    for (const Leg<DualFwd>& leg : legs) {
        for (const Cashflow<DualFwd>& flow : leg.cashflows) {
            const auto* coupon = std::get_if<FloatingRateCoupon<DualFwd>>(&flow);
            if (coupon == nullptr) continue;
            const bool paid = is_paid_by(coupon->payment_date(), evaluation_date);
            if (paid && !with_paid_coupons) continue;
            const MarketIndex& index = leg.market_index ? *leg.market_index : coupon->market_index();
            CORVANE_TRY(coupon->stored_fixings_needed(evaluation_date, paid,
                                                      [&](Date date, bool may_be_missing) -> Result<void> {
                                                          fixings.push_back({index, date, may_be_missing});
                                                          return {};
                                                      }));
        }
    }
    if (!fixings.empty()) request.fixings = std::move(fixings);
    return request;
}

Result<EvaluationResults> evaluate_legs(const DiscountPolicy* discount_policy, const std::string& identifier,
                                        std::span<const Leg<DualFwd>> legs, std::span<const Request> requests,
                                        const PricingEnvironment& environment) {
    const Date evaluation_date = environment.quotes_in_use().reference_date();
    EvaluationResults results = EvaluationResults::fresh(evaluation_date, identifier);

    const bool table = requested(requests, Request::Cashflows);
    // Under a policy the value is in the reporting currency, whatever curve the
    // policy discounts on: the pricer converts each flow of a leg in another
    // currency at the spot rate of the reporting step.
    std::optional<Currency> value_currency;
    if (discount_policy != nullptr) value_currency = ReportingCurrency::of(environment).currency();
    // Read in place: the request lives as long as the evaluation.
    Result<MarketDataRequest> made =
        leg_market_data_request(discount_policy, legs, evaluation_date, table, value_currency);
    if (!made.ok()) return std::move(made).error();
    const MarketDataRequest& request = *made;
    ValuationState state;
    state.value_currency = value_currency;
    Result<void> resolved = environment.resolve_into(request, state.response.emplace());
    if (!resolved.ok()) {
        return CoreError::led_by_trade(
            failed_request(std::move(resolved).error(), discount_policy, legs, request, environment, identifier),
            identifier);
    }
    state.evaluation_date = evaluation_date;
    state.tape = tape_use(requests);

    if (needs_valuation(requests)) {
        const Result<double> value = DiscountedCashflowPricer::price_leg(discount_policy, legs, state);
        if (!value.ok()) {
            // The pricer leaves recording on when it fails midway; the caller's tape
            // must not go on recording.
            stop_recording();
            return value.error();
        }
        if (requested(requests, Request::Value)) results.price = *value;
    }

    for (const Request code : requests) {
        Result<void> answered = [&]() -> Result<void> {
            switch (code) {
                case Request::Sensitivities:
                    results = std::move(results).with_sensitivities(CORVANE_TRY(leg_sensitivities(request, state)));
                    break;
                case Request::Cashflows:
                    results = std::move(results).with_cashflows(CORVANE_TRY(build_cashflow_table(
                        legs, evaluation_date, CORVANE_TRY(DiscountedCashflowPricer::coupon_fixings(legs, state)))));
                    break;
                case Request::FairRate:
                    results.fair_rate = CORVANE_TRY(leg_fair_rate(discount_policy, legs, state));
                    break;
                case Request::Value:
                case Request::YieldToMaturity:
                case Request::ModifiedDuration:
                case Request::ZSpread:
                case Request::OAS:
                    break;
            }
            return {};
        }();
        if (!answered.ok()) return refusal_of_request(std::move(answered).error(), identifier, code);
    }
    return results;
}

}  // namespace corvane
