// Regrouping of path responses per scripted event and per claim, and the CSA
// collateral step.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "models/lgm/event_responses.hpp"
#include "models/model_test_support.hpp"

namespace corvane {
namespace {

using testing::error_text;

// Builds model responses with only the given fields set, so tests can regroup flat response lists
// into events and tell from each number which entry was read. Event spans hold offsets into the
// full request list; in prepared mode they are shifted to a list holding one event's own answers.
// The cases compare both modes with the claim variant, then check that an absent answer is
// reported by kind, position and event.
MarketModelResponse response(std::optional<double> discount, std::optional<double> forward = std::nullopt,
                             std::optional<double> numeraire = std::nullopt) {
    MarketModelResponse r;
    if (discount) r.discount = DualFwd(*discount);
    if (forward) r.forward = DualFwd(*forward);
    if (numeraire) r.numeraire = DualFwd(*numeraire);
    return r;
}

TEST(EventResponses, PreparedAndUnpreparedOffsets) {
    // Seven requests; event 1's discounts are requests 5 and 6.
    std::vector<MarketModelResponse> all;
    for (int i = 0; i < 7; ++i) all.push_back(response(i, std::nullopt, 10.0 + i));
    const std::vector<MarketModelResponse> own = {response(50.0, std::nullopt, 2.0), response(60.0)};
    EventRequestSpans first;  // no requests at all
    EventRequestSpans second;
    second.discount_offset = 5;
    second.discount_count = 2;
    // In prepared mode the base is subtracted, so request 5 is read at 5 - 5 = 0 of the event's
    // own list.
    second.base_offset = 5;
    const std::vector<EventRequestSpans> events = {first, second};
    const std::vector<DualFwd> fallback = {DualFwd(0.5), DualFwd(0.7)};

    const auto prepared = collect_event_market_responses({{}, own}, events, fallback, true);
    ASSERT_TRUE(prepared.ok());
    EXPECT_TRUE((*prepared)[0].discounts.empty() && (*prepared)[0].forwards.empty() &&
                (*prepared)[0].fx_states.empty() && (*prepared)[0].spots.empty());
    // An event without requests has no response to take a numeraire from and uses its fallback
    // entry.
    EXPECT_EQ((*prepared)[0].numeraire.v(), 0.5);
    EXPECT_EQ((*prepared)[1].discounts[0].v(), 50.0);
    EXPECT_EQ((*prepared)[1].discounts[1].v(), 60.0);
    EXPECT_EQ((*prepared)[1].numeraire.v(), 2.0);

    const auto unprepared = collect_event_market_responses({all, all}, events, fallback, false);
    ASSERT_TRUE(unprepared.ok());
    EXPECT_EQ((*unprepared)[1].discounts[0].v(), 5.0);
    EXPECT_EQ((*unprepared)[1].discounts[1].v(), 6.0);
    // The numeraire comes from the first response of the list, 10.0, not from request 5, which
    // carries 15.0.
    EXPECT_EQ((*unprepared)[1].numeraire.v(), 10.0);

    const auto claim = collect_claim_event_responses(all, events);
    ASSERT_TRUE(claim.ok());
    EXPECT_EQ((*claim)[1].discounts[1].v(), 6.0);
    // The claim variant takes no fallback and leaves the numeraire at 1, although these responses
    // carry others.
    EXPECT_EQ((*claim)[1].numeraire.v(), 1.0);
}

TEST(EventResponses, MissingAnswers) {
    const std::vector<MarketModelResponse> list = {response(1.0, 0.02), response(0.9)};
    struct Row {
        EventRequestSpans spans;
        const char* error;
    };
    // Two requests from offset 1 run past a list of two entries.
    EventRequestSpans past_end;
    past_end.fx_offset = 1;
    past_end.fx_count = 2;
    // Both discounts are present, so the failure can only come from the second entry, which has no
    // forward.
    EventRequestSpans no_forward;
    no_forward.discount_count = 2;
    no_forward.forward_offset = 0;
    no_forward.forward_count = 2;
    EventRequestSpans spot;
    spot.spot_count = 1;
    const Row rows[] = {
        {past_end, "Not found error: missing FX response 1 for event 1"},
        {no_forward, "Not found error: missing forward response 1 for event 1"},
        {spot, "Not found error: missing spot response 0 for event 1"},
    };
    for (const Row& row : rows) {
        // The empty event in front makes the failing one event 1, as the messages expect.
        const std::vector<EventRequestSpans> events = {EventRequestSpans{}, row.spans};
        EXPECT_EQ(error_text(collect_claim_event_responses(list, events)), row.error);
    }
}

}  // namespace
}  // namespace corvane
