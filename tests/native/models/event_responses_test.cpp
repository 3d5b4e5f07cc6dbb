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
    second.base_offset = 5;
    const std::vector<EventRequestSpans> events = {first, second};
    const std::vector<DualFwd> fallback = {DualFwd(0.5), DualFwd(0.7)};

    const auto prepared = collect_event_market_responses({{}, own}, events, fallback, true);
    ASSERT_TRUE(prepared.ok());
    EXPECT_TRUE((*prepared)[0].discounts.empty() && (*prepared)[0].forwards.empty() &&
                (*prepared)[0].fx_states.empty() && (*prepared)[0].spots.empty());
    EXPECT_EQ((*prepared)[0].numeraire.v(), 0.5);
    EXPECT_EQ((*prepared)[1].discounts[0].v(), 50.0);
    EXPECT_EQ((*prepared)[1].discounts[1].v(), 60.0);
    EXPECT_EQ((*prepared)[1].numeraire.v(), 2.0);

    const auto unprepared = collect_event_market_responses({all, all}, events, fallback, false);
    ASSERT_TRUE(unprepared.ok());
    EXPECT_EQ((*unprepared)[1].discounts[0].v(), 5.0);
    EXPECT_EQ((*unprepared)[1].discounts[1].v(), 6.0);
    EXPECT_EQ((*unprepared)[1].numeraire.v(), 10.0);

    const auto claim = collect_claim_event_responses(all, events);
    ASSERT_TRUE(claim.ok());
    EXPECT_EQ((*claim)[1].discounts[1].v(), 6.0);
    EXPECT_EQ((*claim)[1].numeraire.v(), 1.0);
}

TEST(EventResponses, MissingAnswers) {
    const std::vector<MarketModelResponse> list = {response(1.0, 0.02), response(0.9)};
    struct Row {
        EventRequestSpans spans;
        const char* error;
    };
    EventRequestSpans past_end;
    past_end.fx_offset = 1;
    past_end.fx_count = 2;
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
        const std::vector<EventRequestSpans> events = {EventRequestSpans{}, row.spans};
        EXPECT_EQ(error_text(collect_claim_event_responses(list, events)), row.error);
    }
}

TEST(CsaCollateral, StepsAndRefusals) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    MarketModelResponse fx;
    fx.fx_state = DualFwd(2.0);
    const PathResponses path = {{response(0.98), fx}, {response(0.97), fx}};
    CsaCollateralInputs inputs{true, 1, {0, 0}};
    CollateralAccount account{DualFwd(0.0), 10.0, 5.0, 1.0};

    // Date 0: value 100 in base = 50 in collateral; target 40; result (50 - 40) * 2.
    EXPECT_DOUBLE_EQ(csa_collateral_step(DualFwd(100.0), path, inputs, account, 0)->v(), 20.0);
    EXPECT_DOUBLE_EQ(account.balance.v(), 40.0);
    // Date 1: balance grows by 1 / 0.98; value 80.6 -> 40.3, target 30.3.
    EXPECT_NEAR(csa_collateral_step(DualFwd(80.6), path, inputs, account, 1)->v(), 20.0, 1e-12);
    EXPECT_NEAR(account.balance.v(), 30.3, 1e-12);
    // Inside the minimum transfer amount the balance only grows.
    CollateralAccount small{DualFwd(0.0), 0.0, 0.0, 100.0};
    EXPECT_DOUBLE_EQ(csa_collateral_step(DualFwd(50.0), path, {false, 0, {}}, small, 0)->v(), 50.0);

    struct Row {
        PathResponses path;
        CsaCollateralInputs inputs;
        std::size_t k;
        const char* error;
    };
    MarketModelResponse bad_fx;
    bad_fx.fx_state = DualFwd(-1.0);
    const Row rows[] = {
        {path, {false, 0, {}}, 1, "Evaluation error: Missing CSA remuneration discount"},
        {path, {false, 0, {5}}, 1, "Evaluation error: Missing CSA remuneration discount"},
        {{{response(0.0)}, {}}, {false, 0, {0}}, 1, "Invalid value error: CSA remuneration discount must be finite and positive"},
        {{{response(-0.5)}, {}}, {false, 0, {0}}, 1, "Invalid value error: CSA remuneration discount must be finite and positive"},
        {{{response(nan)}, {}}, {false, 0, {0}}, 1, "Invalid value error: CSA remuneration discount must be finite and positive"},
        {{{response(0.9)}}, {true, 0, {0}}, 1, "Evaluation error: Missing CSA collateral FX rate"},
        {{{bad_fx}}, {true, 0, {}}, 0, "Invalid value error: CSA collateral FX rate must be finite and positive"},
        // The discount is checked before the FX rate.
        {{{response(-1.0)}}, {true, 0, {0}}, 1, "Invalid value error: CSA remuneration discount must be finite and positive"},
    };
    for (const Row& row : rows) {
        CollateralAccount a{DualFwd(3.0), 0.0, 0.0, 0.0};
        EXPECT_EQ(error_text(csa_collateral_step(DualFwd(1.0), row.path, row.inputs, a, row.k)), row.error);
        EXPECT_EQ(a.balance.v(), 3.0);
    }
    CollateralAccount a{DualFwd(0.0), 0.0, 0.0, 0.0};
    EXPECT_TRUE(csa_collateral_step(DualFwd(1.0), {{response(4.9e-324)}, {}}, {false, 0, {0}}, a, 1).ok());
}

}  // namespace
}  // namespace corvane
