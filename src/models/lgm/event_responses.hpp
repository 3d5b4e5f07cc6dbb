// Regrouping of a simulated path's responses for their consumers: per scripted
// event the discount bonds, forwards, FX states and spots its script asked for,
// with the numeraire that divides its payments.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "models/market_model.hpp"

namespace corvane {

// Where an event's requests sit in the list of all requests (positions in the
// order the requests were handed to the model).
struct EventRequestSpans {
    std::uint64_t discount_offset = 0;
    std::uint64_t discount_count = 0;
    std::uint64_t forward_offset = 0;
    std::uint64_t forward_count = 0;
    std::uint64_t other_offset = 0;  // not read here
    std::uint64_t other_count = 0;
    std::uint64_t fx_offset = 0;
    std::uint64_t fx_count = 0;
    std::uint64_t spot_offset = 0;
    std::uint64_t spot_count = 0;
    std::uint64_t base_offset = 0;  // the event's first request
};

struct EventResponseBlock {
    std::vector<DualFwd> discounts;
    std::vector<DualFwd> forwards;
    std::vector<DualFwd> fx_states;
    std::vector<DualFwd> spots;
    DualFwd numeraire;
};

enum class ResponseKind : std::uint8_t { Discount, Forward, Fx, Spot };

// The answer of a kind at `position` of `responses`, or NotFound "missing {kind}
// response {position} for event {event}".
Result<DualFwd> take_event_response(ResponseKind kind, std::span<const MarketModelResponse> responses,
                                    std::uint64_t position, std::size_t event);
// `count` answers of a kind from `offset` on.
Result<std::vector<DualFwd>> collect_responses(ResponseKind kind, std::span<const MarketModelResponse> responses,
                                               std::uint64_t offset, std::uint64_t count, std::size_t event);

// Event i reads simulation date i's list, or date event_lists[i]'s when that is
// given (events sharing a date share its list); when the model was prepared each
// date lists only its own requests, so the offsets are taken relative to
// base_offset. The numeraire is the first present in the list, else the event's
// fallback.
Result<std::vector<EventResponseBlock>> collect_event_market_responses(
    const PathResponses& responses, std::span<const EventRequestSpans> events,
    std::span<const DualFwd> fallback_numeraires, bool prepared, std::span<const std::size_t> event_lists = {});

// Every event reads the claim's one list at its offsets; numeraires are 1.
Result<std::vector<EventResponseBlock>> collect_claim_event_responses(std::span<const MarketModelResponse> responses,
                                                                      std::span<const EventRequestSpans> events);

}  // namespace corvane
