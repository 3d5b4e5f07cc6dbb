// ValuationState: the record one valuation hands to its pricer. The evaluator
// resolves the pricer's market-data request into `response` before any pricing
// operation runs, and says in `tape` whether the valuation is swept; the value
// operation stores the active value it computed in `price`, recorded on the calling
// thread's tape when it is swept, which the sensitivities operation sweeps from.
// `spot` is written by the equity pricers (the spot they registered as a tape
// input), `evaluation_date` by the evaluators that split past fixings from
// forecasts (legs, equity forwards). `value_currency`, when set, is the currency a
// leg valuation reports in, named by the evaluator's reporting step: each leg
// paying in another currency is converted at spot, flow by flow.
#pragma once

#include <cstdint>
#include <optional>

#include "ad/forward.hpp"
#include "environment/market_data_response.hpp"
#include "indices/currency.hpp"
#include "pricers/tape_use.hpp"
#include "time/date.hpp"

namespace corvane {

struct ValuationState {
    std::optional<DualFwd> price;
    TapeUse tape = TapeUse::WithSensitivities;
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

// Whether the market's cubes join the recording's inputs (the pricers whose
// sensitivities read a cube's nodes).
enum class CubeInputs : std::uint8_t { Left, Linked };

// A value operation's recording, as the valuation's tape use asks: a swept one
// starts afresh on the calling thread's tape with the response's market inputs
// (curves, surfaces, FX rates, and the cubes where asked) as its inputs; any other
// switches recording off and links nothing, its reads being plain. Recording is
// off however the operation leaves.
class ValueRecording {
public:
    explicit ValueRecording(TapeUse use) : records_(use == TapeUse::WithSensitivities) {
        if (!records_) {
            stop_recording();
            return;
        }
        start_recording();
        set_tape_mark();
    }
    ValueRecording(TapeUse use, MarketDataResponse::Slot& response, CubeInputs cubes = CubeInputs::Left)
        : ValueRecording(use) {
        link_inputs(response, cubes);
    }

    // The response's market inputs as fresh tape inputs, while this recording records.
    void link_inputs(MarketDataResponse::Slot& response, CubeInputs cubes = CubeInputs::Left) const {
        if (!records_) return;
        MarketDataResponse::borrow_elements_mut(response);
        if (cubes == CubeInputs::Linked) MarketDataResponse::link_volatility_cubes(response);
    }

private:
    bool records_;
    StopRecordingOnExit off_;
};

// A step on top of a value the operation computed and left (a conversion at spot,
// a position's scale): recorded on what the tape holds when the valuation is
// swept, plain otherwise. Recording is off however the step leaves.
class ValueStepRecording {
public:
    explicit ValueStepRecording(TapeUse use) {
        if (use == TapeUse::WithSensitivities) resume_recording();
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
