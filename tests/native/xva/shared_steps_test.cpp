/*
 * Checks the small steps that turn scripts, contract terms and calibrated volatilities into what a
 * simulation reads: market requests and their positions by date, values placed on the
 * differentiation tape, and sigma schedules tied to their quotes. Much of it turns on whether a
 * value owns a tape node: constants must have none, while sigmas must have one so that a backward
 * sweep reaches the quotes. The tape is state shared between calls, so the tests that record start
 * recording before they build what they measure, and clear the tape and stop recording at their
 * end.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xva/claim_conversion.hpp"
#include "xva/model_parameters.hpp"
#include "xva/shared_steps.hpp"
#include "xva_fixture.hpp"

namespace corvane {
namespace {

using xva_test::reference;

TEST(SharedSteps, RequestListsAndPositions) {
    std::vector<MarketModelRequest> requests;
    // The three calls append to the same list, so a request's position follows the order of the
    // calls: discount 0, forward 1, spot 2.
    script_discount_requests({{MarketIndex::Tag::SOFR, reference()}}, requests);
    script_forward_requests({ForwardRequest{MarketIndex::Tag::ESTR, reference(), reference(), reference().add_days(90)}},
                            requests);
    script_spot_requests({{MarketIndex::equity("X"), reference()}}, requests);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests[0].discount && !requests[0].forward && !requests[0].spot);
    EXPECT_TRUE(requests[1].forward && !requests[1].discount);
    EXPECT_TRUE(requests[2].spot && !requests[2].fx_currency);

    const Date d1 = reference();
    const Date d2 = reference().add_days(1);
    const std::vector<Date> request_dates{Date::null(), d2, d1};
    using Positions = std::vector<std::vector<std::size_t>>;
    // Without the date filter each date lists all three requests, whatever their own dates are.
    EXPECT_EQ(requests_by_date(3, request_dates, {d1, d2}, false), (Positions{{0, 1, 2}, {0, 1, 2}}));
    // With the filter a request is listed only at its own date, but one with a null date is listed
    // at both: request 0 appears twice, request 2 (d1) under the first date and request 1 (d2)
    // under the second.
    EXPECT_EQ(requests_by_date(3, request_dates, {d1, d2}, true), (Positions{{0, 2}, {0, 1}}));
}

TEST(SharedSteps, TapeInputsAndRunningTotals) {
    // Sets the state the next checks rely on: with recording off, even a sum of two numbers gets
    // no node.
    stop_recording();
    EXPECT_TRUE(to_ad_constants({}).empty());
    EXPECT_FALSE(to_ad_constants({1.0})[0].has_node());
    const DualFwd plain = add_to_optional_total(DualFwd(1.0), DualFwd(2.0));
    EXPECT_EQ(plain.v(), 3.0);
    EXPECT_FALSE(plain.has_node());

    start_recording();
    // The count is taken as a baseline, not assumed to be zero; making constants while recording
    // must leave it unchanged.
    const std::size_t empty = tape_node_count();
    const std::vector<DualFwd> constants = to_ad_constants({1.0, 2.0});
    EXPECT_FALSE(constants[0].has_node() || constants[1].has_node());
    EXPECT_EQ(tape_node_count(), empty);
    const std::vector<DualFwd> inputs{DualFwd::variable(1.0), DualFwd::variable(2.0)};
    const std::size_t before = tape_node_count();
    // An empty total takes over the first addend itself, node included, instead of adding it to
    // zero, which would cost a node. Only the second addend records one, hence before + 1.
    const DualFwd first = add_to_optional_total(std::nullopt, inputs[0]);
    EXPECT_EQ(first.node(), inputs[0].node());
    EXPECT_EQ(tape_node_count(), before);
    const DualFwd sum = add_to_optional_total(first, inputs[1]);
    EXPECT_EQ(sum.v(), 3.0);
    EXPECT_EQ(tape_node_count(), before + 1);

    Leg<double> leg;
    EXPECT_FALSE(leg_descriptor_market_index(leg));
    // With both indices set, the discount index wins over the market index; with neither set, as
    // above, there is no index.
    leg.discount_index = MarketIndex::Tag::SOFR;
    leg.market_index = MarketIndex::Tag::ESTR;
    EXPECT_EQ(leg_descriptor_market_index(leg), MarketIndex(MarketIndex::Tag::SOFR));

    const Cashflow<DualFwd> fixed = cashflow_to_active(FixedRateCoupon<double>{CouponRate<double>{0.05}, 2.0,
                                                                                 reference(), reference(), reference()});
    // Contract terms stay constants while the tape records.
    EXPECT_FALSE(std::get<FixedRateCoupon<DualFwd>>(fixed).rate.rate.has_node());
    EXPECT_EQ(std::get<FixedRateCoupon<DualFwd>>(fixed).rate.rate.v(), 0.05);
    // An absent fixing must stay absent through the conversion, not become a zero; the copy below
    // with 0.031 shows that a known one comes through as a constant.
    const OptionEmbeddedCoupon<double> capped{std::nullopt, PayoffExpression::underlying(), MarketIndex::Tag::SOFR,
                                              1.0, 0.001, reference(), reference(), reference()};
    const auto active = std::get<OptionEmbeddedCoupon<DualFwd>>(cashflow_to_active(capped));
    EXPECT_FALSE(active.fixing);
    EXPECT_EQ(active.spread.v(), 0.001);
    EXPECT_FALSE(active.spread.has_node());
    OptionEmbeddedCoupon<double> fixed_capped = capped;
    fixed_capped.fixing = 0.031;
    const auto seasoned = std::get<OptionEmbeddedCoupon<DualFwd>>(cashflow_to_active(fixed_capped));
    ASSERT_TRUE(seasoned.fixing);
    EXPECT_EQ(seasoned.fixing->v(), 0.031);
    EXPECT_FALSE(seasoned.fixing->has_node());
    EXPECT_EQ(std::get<Redemption>(cashflow_to_active(Redemption{5.0, reference()})).amount, 5.0);
    clear_tape();
    stop_recording();
}

TEST(SigmaSchedules, CalibratedSigmasFollowTheirQuotes) {
    const MarketIndex sofr = MarketIndex::Tag::SOFR;
    const MarketIndex term = MarketIndex::Tag::TermSOFR3m;
    const PricingEnvironment env =
        xva_test::environment({xva_test::CurveSpec{sofr}, xva_test::CurveSpec{term, 0.02}});
    XvaEngine engine = build_xva_engine(env, XvaEngineConfig{{xva_test::fixed_model(sofr, 0.05, 0.01),
                                                              LgmModelConfig{term, std::nullopt, std::nullopt, sofr}},
                                                             {},
                                                             1,
                                                             1,
                                                             Frequency::Annual})
                          .take();
    // A reference into the engine, so the schedule and sensitivities set here are what
    // build_sigma_schedules reads.
    LgmModelParameters& parameters = engine.model_parameters.at(sofr);
    parameters.sigma_schedule = {{0.0, 0.01}, {1.0, 0.012}, {2.0, 0.015}};
    // The second sigma also moves with the first quote, as a bootstrapped one does.
    parameters.calibration_sensitivities =
        std::vector<SigmaSensitivity>{{"VOL.1Y", 0.2, 0.5, {}}, {"VOL.2Y", 0.25, 0.3, {-0.1}}};

    // Recording starts before the curve states and sigmas are built, since the backward sweep
    // below needs the sigmas to have nodes.
    start_recording();
    std::vector<CurveState> states;
    for (const auto& [index, snapshot] : engine.curve_snapshots) {
        states.push_back({index, build_model_discount_state(snapshot).take()});
    }
    std::vector<LabelledInput> inputs;
    LgmModelDescription description(Currency::USD, sofr, reference(), DayCounter::Actual365);
    ASSERT_TRUE(build_sigma_schedules(engine, states, inputs, description).ok());
    const LgmMarketModel model(description);
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].label, "VOL.1Y");
    const auto& schedule = model.rate_model_at(sofr).sigma_schedule();
    // Three schedule entries and two sensitivities went in; two entries come out, the second
    // keeping its value of 0.012.
    ASSERT_EQ(schedule.size(), 2u);
    EXPECT_EQ(schedule[1].second.v(), 0.012);
    // The derived curve shares the very sigma variables of its driver.
    EXPECT_EQ(model.rate_model_at(term).sigma_schedule()[1].second.node(), schedule[1].second.node());
    EXPECT_EQ(model.state_index(term), sofr);
    // Sweeping back from the second sigma gives its derivative to each quote: 0.3 to its own,
    // VOL.2Y, and -0.1 to the earlier VOL.1Y, just as the sensitivities state.
    ASSERT_TRUE(backward_from_node(schedule[1].second.node()).ok());
    EXPECT_DOUBLE_EQ(inputs[1].value.adjoint().value(), 0.3);
    EXPECT_DOUBLE_EQ(inputs[0].value.adjoint().value(), -0.1);
    clear_tape();
    stop_recording();
}

}  // namespace
}  // namespace corvane
