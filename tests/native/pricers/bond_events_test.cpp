#include <gtest/gtest.h>

#include "bond_test_support.hpp"
#include "pricers/fixedincome/bond_events.hpp"

namespace corvane {
namespace {

using namespace bond_testing;

// Settlement 2025-01-02, Actual365: 2026-01-02 is one year out.
const TimeGridConfiguration monthly{12, 1000, DayCounter::Actual365};

Result<BondEvents<double>> events(const Leg<DualFwd>& leg, std::vector<CallScheduleEntry> calls,
                                  std::vector<std::pair<double, Date>> flows,
                                  TimeGridConfiguration grid = monthly) {
    return build_bond_events<double>(leg, 100.0, calls, flows, reference, grid);
}

TEST(BondEvents, CashflowsLandOnTheirNearestStepNeverStepZero) {
    const Leg<DualFwd> leg = bond_leg({{100.0, ymd(2026, 1, 2)}});
    const BondEvents<double> one = events(leg, {}, {{100.0, ymd(2026, 1, 2)}}).take();
    EXPECT_EQ(one.steps, 12u);
    EXPECT_EQ(one.horizon, 1.0);
    EXPECT_EQ(one.cashflows.back(), 100.0);
    for (const auto& exercise : one.exercises) EXPECT_FALSE(exercise.has_value());

    // Two payments a day apart share step 6; one paid the day after settlement sits on step 1.
    const BondEvents<double> summed = events(leg, {}, {{1.0, ymd(2025, 1, 3)}, {2.0, ymd(2025, 7, 3)},
                                                       {3.0, ymd(2025, 7, 4)}, {100.0, ymd(2026, 1, 2)}})
                                          .take();
    EXPECT_EQ(summed.cashflows[0], 0.0);
    EXPECT_EQ(summed.cashflows[1], 1.0);
    EXPECT_EQ(summed.cashflows[6], 5.0);
    // max_steps caps the grid.
    EXPECT_EQ(events(leg, {}, {{100.0, ymd(2026, 1, 2)}}, {12, 5, DayCounter::Actual365}).take().steps, 5u);
}

TEST(BondEvents, CallWindowsBecomeExerciseAmountsOnTheirSteps) {
    // 100 redeemed at maturity, 50 of it already half a year in.
    const Leg<DualFwd> leg = bond_leg({{50.0, ymd(2025, 7, 3)}, {50.0, ymd(2026, 1, 2)}});
    const std::vector<std::pair<double, Date>> flows{{50.0, ymd(2025, 7, 3)}, {50.0, ymd(2026, 1, 2)}};
    struct Case {
        std::vector<CallScheduleEntry> calls;
        std::vector<std::pair<std::size_t, double>> exercises;  // (step, amount)
    };
    const Case cases[] = {
        // Single call on the settlement date: step 0 only, on the whole principal.
        {{{reference, std::nullopt, 101.0}}, {{0, 101.0}}},
        // Single call on the maturity date: step n - 1, never n.
        {{{ymd(2026, 1, 2), std::nullopt, 100.0}}, {{11, 0.0}}},
        // A window whose end equals its start is a single-date call.
        {{{ymd(2025, 4, 2), ymd(2025, 4, 2), 100.0}}, {{3, 100.0}}},
        // A window across the amortisation: the principal drops after its step.
        {{{ymd(2025, 5, 2), ymd(2025, 9, 1), 102.0}}, {{4, 102.0}, {5, 102.0}, {6, 51.0}, {7, 51.0}}},
        // Windows ending before settlement are ignored, one ending on it counts.
        {{{ymd(2024, 1, 2), ymd(2025, 1, 1), 90.0}, {ymd(2024, 1, 2), reference, 99.0}}, {{0, 99.0}}},
        // Two windows on one step keep the smaller amount.
        {{{ymd(2025, 2, 1), ymd(2025, 3, 4), 103.0}, {ymd(2025, 3, 3), ymd(2025, 4, 2), 101.0}},
         {{1, 103.0}, {2, 101.0}}},
    };
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        // The single call on maturity has no principal after that date.
        if (c == 1) {
            EXPECT_EQ(error_text(events(leg, cases[c].calls, flows)),
                      "Invalid value error: No principal remains at bond exercise step 11");
            continue;
        }
        const BondEvents<double> grid = events(leg, cases[c].calls, flows).take();
        std::vector<std::pair<std::size_t, double>> found;
        for (std::size_t i = 0; i < grid.exercises.size(); ++i) {
            if (grid.exercises[i]) found.emplace_back(i, *grid.exercises[i]);
        }
        EXPECT_EQ(found, cases[c].exercises) << c;
    }
}

TEST(BondEvents, Refusals) {
    const Leg<DualFwd> leg = bond_leg({{100.0, ymd(2025, 7, 3)}});
    EXPECT_EQ(error_text(events(leg, {}, {})), "Invalid value error: Bond has no remaining cashflows");
    EXPECT_EQ(error_text(events(leg, {}, {{100.0, reference}})),
              "Invalid value error: Callable bond maturity must follow settlement");
    // Fully amortised before a window step.
    EXPECT_EQ(error_text(events(leg, {{ymd(2025, 9, 1), ymd(2025, 12, 1), 100.0}},
                                {{1.0, ymd(2025, 7, 3)}, {1.0, ymd(2026, 1, 2)}})),
              "Invalid value error: No principal remains at bond exercise step 8");
}

TEST(BondEvents, GridStepsRoundHalfAwayAndSaturate) {
    struct Case {
        double x;
        std::uint64_t step;
    };
    const Case cases[] = {{2.5, 3}, {2.49, 2}, {-3.0, 0}, {std::nan(""), 0}, {1e30, 18446744073709551615ull}};
    for (const Case& c : cases) EXPECT_EQ(bond_grid_step(c.x), c.step) << c.x;
}

}  // namespace
}  // namespace corvane
