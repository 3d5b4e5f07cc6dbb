// ValuationState: the record one valuation hands to its pricer. The evaluator
// resolves the pricer's market-data request into `response` before any pricing
// operation runs; the value operation stores the active value it recorded on the
// calling thread's tape in `price`, which the sensitivities operation sweeps from.
// `spot` is written by the equity pricers (the spot they registered as a tape
// input), `evaluation_date` by the evaluators that split past fixings from
// forecasts (legs, equity forwards).
#pragma once

#include <optional>

#include "ad/forward.hpp"
#include "core/environment/market_data_response.hpp"
#include "time/date.hpp"

namespace corvane {

struct ValuationState {
    std::optional<DualFwd> price;
    MarketDataResponse::Slot response;
    std::optional<DualFwd> spot;
    Date evaluation_date;
};

// Switches the calling thread's tape recording off when a value operation leaves,
// however it leaves: a failure midway must not hand the caller a recording tape.
class StopRecordingOnExit {
public:
    StopRecordingOnExit() = default;
    StopRecordingOnExit(const StopRecordingOnExit&) = delete;
    StopRecordingOnExit& operator=(const StopRecordingOnExit&) = delete;
    ~StopRecordingOnExit() { stop_recording(); }
};

}  // namespace corvane
