#include "pricers/rates/rate_futures_pricer.hpp"

#include "ad/composites.hpp"
#include "pricers/pillar_adjoints.hpp"

namespace corvane {

MarketDataRequest RateFuturesPricer::market_data_request(const RateFutures& futures) const {
    return MarketDataRequest{}.with_elements({{MarketDataElementKind::DiscountCurve, futures.market_index}});
}

Result<double> RateFuturesPricer::value(const RateFutures& futures, ValuationState& state) const {
    const ValueRecording recording(state.response);
    const CurveElement* curve = CORVANE_TRY(MarketDataResponse::curve(state.response, futures.market_index));
    const DualFwd forward =
        CORVANE_TRY(curve->borrow()->forward_rate(futures.start_date, futures.end_date, futures.rate_definition));
    const DualFwd price = record_sub_scaled(DualFwd(100.0), Constant(100.0), forward);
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
