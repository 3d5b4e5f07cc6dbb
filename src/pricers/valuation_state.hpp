// ValuationState: the record one valuation hands to its pricer. The evaluator
// resolves the pricer's market-data request into `response` before any pricing
// operation runs; the value operation stores the active value it recorded on the
// calling thread's tape in `price`, which the sensitivities operation sweeps from.
// `spot` is written by the equity pricers (the spot they registered as a tape
// input), `evaluation_date` by the evaluators that split past fixings from
// forecasts (legs, equity forwards). `value_currency`, when set, is the currency a
// leg valuation reports in, named by the evaluator's reporting step: each leg
// paying in another currency is converted at spot, flow by flow.
#pragma once

#include <optional>

#include "ad/forward.hpp"
#include "core/environment/market_data_response.hpp"
#include "indices/currency.hpp"
#include "time/date.hpp"

namespace corvane {

struct ValuationState {
    std::optional<DualFwd> price;
    MarketDataResponse::Slot response;
    std::optional<DualFwd> spot;
    Date evaluation_date;
    std::optional<Currency> value_currency;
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

// A value operation's recording: started afresh on the calling thread's tape with
// the response's market inputs as its inputs, switched off however the operation
// leaves.
class ValueRecording {
public:
    explicit ValueRecording(MarketDataResponse::Slot& response) {
        start_recording();
        set_tape_mark();
        MarketDataResponse::borrow_elements_mut(response);
    }

private:
    StopRecordingOnExit off_;
};

// The start of every sensitivities operation: values first when nothing is
// recorded (Unexpected `unrecorded` when valuing still records nothing), then sweeps
// the tape back from the recorded price.
template <class Value>
Result<void> sweep_from_price(ValuationState& state, Value&& value, const char* unrecorded) {
    if (!state.price) {
        CORVANE_TRY(value());
        if (!state.price) return CoreError::unexpected(unrecorded);
    }
    if (!state.price->has_node()) return CoreError::node_not_indexed_in_tape();
    return backward_from_node(state.price->node());
}

}  // namespace corvane
