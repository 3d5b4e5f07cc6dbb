#include "pricers/rates/rate_futures_pricer.hpp"

#include <optional>
#include <vector>

#include "ad/composites.hpp"
#include "indices/rate_index.hpp"
#include "instruments/cashflows/floating_rate_coupon.hpp"
#include "pricers/known_fixing.hpp"
#include "pricers/pillar_adjoints.hpp"
#include "rates/yieldtermstructure/compounding_conversion.hpp"

namespace corvane {

namespace {

// The daily rates of an overnight index that a futures contract compounds over its
// period, as an overnight coupon of unit notional: the coupon's compounding of
// stored fixings and curve forwards is the contract's own.
template <class T>
Result<FloatingRateCoupon<T>> averaging_period(const RateFutures& futures) {
    FloatingRateCoupon<T> coupon(1.0, T(0.0), futures.market_index, futures.start_date, futures.end_date,
                                 futures.end_date);
    CORVANE_TRY(coupon.with_overnight_conventions(OvernightConventions{}));
    return coupon;
}

Result<bool> on_overnight_index(const RateFutures& futures) {
    const RateIndex* rate_index = CORVANE_TRY(futures.market_index.to_rate_index());
    return rate_index->is_overnight();
}

// The rate of a contract whose period has begun: on an overnight index the stored
// daily fixings up to the evaluation date compounded with the curve's forwards
// after it; on a term index the fixing of the period's start (its forecast while
// the day's fixing is not known).
Result<DualFwd> running_rate(const RateFutures& futures, const YieldTermStructure<DualFwd>& curve,
                             const ValuationState& state) {
    if (!CORVANE_TRY(on_overnight_index(futures))) {
        const Date fixing_date = fixing_date_of_period(futures.market_index, futures.start_date);
        if (const std::optional<double> fixing = CORVANE_TRY(known_fixing(state, futures.market_index, fixing_date))) {
            return DualFwd(*fixing);
        }
        return curve.forward_rate(futures.start_date, futures.end_date, futures.rate_definition);
    }
    const FloatingRateCoupon<DualFwd> period = CORVANE_TRY(averaging_period<DualFwd>(futures));
    const FixingStore fixings = MarketDataResponse::fixing_store(state.response, futures.market_index);
    const DualFwd rate =
        CORVANE_TRY(period.overnight_rate(state.evaluation_date, curve, &fixings, futures.market_index));
    const RateDefinition index_convention = CORVANE_TRY(futures.market_index.to_rate_index())->rate_definition();
    if (futures.rate_definition == index_convention) return rate;
    // Quoted in the contract's own convention: the same growth over the period.
    const DualFwd growth = 1.0 + rate * year_fraction(index_convention.day_counter, futures.start_date,
                                                      futures.end_date);
    return forward_rate_between(growth, DualFwd(1.0), futures.start_date, futures.end_date, futures.rate_definition);
}

}  // namespace

Result<MarketDataRequest> RateFuturesPricer::market_data_request(const RateFutures& futures,
                                                                 Date evaluation_date) const {
    MarketDataRequest request =
        MarketDataRequest{}.with_elements({{MarketDataElementKind::DiscountCurve, futures.market_index}});
    if (evaluation_date < futures.start_date) return request;
    std::vector<FixingRequirement> fixings;
    if (CORVANE_TRY(on_overnight_index(futures))) {
        const FloatingRateCoupon<double> period = CORVANE_TRY(averaging_period<double>(futures));
        for (const Date date : CORVANE_TRY(period.overnight_fixing_dates(evaluation_date))) {
            fixings.push_back({futures.market_index, date, date == evaluation_date});
        }
    } else if (std::optional<FixingRequirement> fixing = fixing_requirement(
                   futures.market_index, fixing_date_of_period(futures.market_index, futures.start_date),
                   evaluation_date)) {
        fixings.push_back(std::move(*fixing));
    }
    return std::move(request).with_fixings(std::move(fixings));
}

Result<double> RateFuturesPricer::value(const RateFutures& futures, ValuationState& state) const {
    const ValueRecording recording(state.tape, state.response);
    const CurveElement* curve = CORVANE_TRY(MarketDataResponse::curve(state.response, futures.market_index));
    DualFwd rate;
    if (state.evaluation_date < futures.start_date) {
        rate = CORVANE_TRY(curve->borrow()->forward_rate(futures.start_date, futures.end_date, futures.rate_definition));
    } else {
        rate = CORVANE_TRY(running_rate(futures, *curve->borrow(), state));
    }
    const DualFwd price = record_sub_scaled(DualFwd(100.0), Constant(100.0), rate);
    state.price = price;
    return price.v();
}

Result<Sensitivities> RateFuturesPricer::sensitivities(const RateFutures& futures, ValuationState& state) const {
    CORVANE_TRY(sweep_from_price(state, [&] { return value(futures, state); }, "Missing value in futures state"));
    const CurveElement* curve = CORVANE_TRY(MarketDataResponse::curve(state.response, futures.market_index));
    PillarAdjoints adjoints;
    CORVANE_TRY(append_pillar_adjoints(*curve->borrow(), adjoints, MissingPillarNode::Zero));
    return Sensitivities().set_labels(std::move(adjoints.labels)).set_values(std::move(adjoints.values)).build();
}

}  // namespace corvane
