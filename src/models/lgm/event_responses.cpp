/*
 * Sorts the flat answers of a simulated path into one block per event. Both collecting functions
 * at the end walk the events in order and hand each one's spans and numeraire to collect_block,
 * which gathers the four kinds through collect_responses, and that takes each answer through
 * take_event_response. The first missing answer therefore ends the whole collection with its
 * error. The path form first picks the event's list, shifts its offsets and finds its numeraire,
 * while the claim form uses one list as it stands.
 */
#include "models/lgm/event_responses.hpp"

#include <limits>
#include <string>

namespace corvane {

namespace {

const char* kind_text(ResponseKind kind) {
    switch (kind) {
        case ResponseKind::Discount: return "discount";
        case ResponseKind::Forward: return "forward";
        case ResponseKind::Fx: return "FX";
        case ResponseKind::Spot: return "spot";
    }
    return "";
}

// The reference points into `response` and is valid no longer than that is.
const std::optional<DualFwd>& part(const MarketModelResponse& response, ResponseKind kind) {
    switch (kind) {
        case ResponseKind::Discount: return response.discount;
        case ResponseKind::Forward: return response.forward;
        case ResponseKind::Fx: return response.fx_state;
        case ResponseKind::Spot: return response.spot;
    }
    return response.discount;
}

// The offset relative to the event's first request; an offset before it can name
// no position of the list.
std::uint64_t relative(std::uint64_t offset, std::uint64_t base) {
    // Offset 7 with base 5 gives 2; offset 3 gives the largest position, which fails the bounds
    // test in take_event_response. A kind with count 0 reads nothing, so its offset may lie before
    // the base without an error.
    return offset >= base ? offset - base : std::numeric_limits<std::uint64_t>::max();
}

Result<EventResponseBlock> collect_block(std::span<const MarketModelResponse> responses, EventRequestSpans spans,
                                         DualFwd numeraire, std::size_t event) {
    EventResponseBlock block;
    block.numeraire = std::move(numeraire);
    block.discounts =
        CORVANE_TRY(collect_responses(ResponseKind::Discount, responses, spans.discount_offset, spans.discount_count, event));
    block.forwards =
        CORVANE_TRY(collect_responses(ResponseKind::Forward, responses, spans.forward_offset, spans.forward_count, event));
    block.fx_states = CORVANE_TRY(collect_responses(ResponseKind::Fx, responses, spans.fx_offset, spans.fx_count, event));
    block.spots = CORVANE_TRY(collect_responses(ResponseKind::Spot, responses, spans.spot_offset, spans.spot_count, event));
    return block;
}

}  // namespace

Result<DualFwd> take_event_response(ResponseKind kind, std::span<const MarketModelResponse> responses,
                                    std::uint64_t position, std::size_t event) {
    // A position inside the list is not enough: a response there that holds no answer of this kind
    // counts as missing too.
    if (position < responses.size()) {
        if (const std::optional<DualFwd>& answer = part(responses[position], kind)) return *answer;
    }
    return CoreError::not_found(std::string("missing ") + kind_text(kind) + " response " + std::to_string(position) +
                                " for event " + std::to_string(event));
}

Result<std::vector<DualFwd>> collect_responses(ResponseKind kind, std::span<const MarketModelResponse> responses,
                                               std::uint64_t offset, std::uint64_t count, std::size_t event) {
    std::vector<DualFwd> answers;
    for (std::uint64_t i = 0; i < count; ++i) {
        // A span running past the largest position names no response.
        std::uint64_t position = 0;
        // Without the clamp, an offset at the largest value would wrap to 0 at i = 1 and read an
        // unrelated answer.
        if (__builtin_add_overflow(offset, i, &position)) position = std::numeric_limits<std::uint64_t>::max();
        answers.push_back(CORVANE_TRY(take_event_response(kind, responses, position, event)));
    }
    return answers;
}

Result<std::vector<EventResponseBlock>> collect_event_market_responses(
    const PathResponses& responses, std::span<const EventRequestSpans> events,
    std::span<const DualFwd> fallback_numeraires, bool prepared, std::span<const std::size_t> event_lists) {
    std::vector<EventResponseBlock> blocks;
    blocks.reserve(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        // With event_lists {0, 0, 1}, events 0 and 1 share list 0 and event 2 reads list 1; an
        // event past the end of event_lists reads the list of its own number.
        const std::size_t date = i < event_lists.size() ? event_lists[i] : i;
        // A date without a list reads as an empty one: an event that asks for nothing still gets
        // its block, one that asks for something gets NotFound.
        const std::span<const MarketModelResponse> list = date < responses.size()
                                                              ? std::span<const MarketModelResponse>(responses[date])
                                                              : std::span<const MarketModelResponse>();
        EventRequestSpans spans = events[i];
        if (prepared) {
            spans.discount_offset = relative(spans.discount_offset, spans.base_offset);
            spans.forward_offset = relative(spans.forward_offset, spans.base_offset);
            spans.fx_offset = relative(spans.fx_offset, spans.base_offset);
            spans.spot_offset = relative(spans.spot_offset, spans.base_offset);
        }
        std::optional<DualFwd> numeraire;
        for (const MarketModelResponse& r : list) {
            if (r.numeraire) {
                numeraire = r.numeraire;
                break;
            }
        }
        // Fallbacks are indexed by event, not by date, and one has to exist only where the list
        // holds no numeraire.
        if (!numeraire) {
            CORVANE_ASSERT(i < fallback_numeraires.size(), "no fallback numeraire for a scripted event");
            numeraire = fallback_numeraires[i];
        }
        blocks.push_back(CORVANE_TRY(collect_block(list, spans, *numeraire, i)));
    }
    return blocks;
}

Result<std::vector<EventResponseBlock>> collect_claim_event_responses(std::span<const MarketModelResponse> responses,
                                                                      std::span<const EventRequestSpans> events) {
    std::vector<EventResponseBlock> blocks;
    blocks.reserve(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        // The claim's offsets already count from the start of `responses`, so base_offset is not
        // read here.
        blocks.push_back(CORVANE_TRY(collect_block(responses, events[i], DualFwd(1.0), i)));
    }
    return blocks;
}

}  // namespace corvane
