/*
 * Checks day_count and year_fraction together from one table of date pairs, so the whole-day count
 * and the fraction for a convention are pinned side by side. A second test walks a split date
 * through a fixed period to check that business-day counts add up.
 */
#include "time/daycounters/day_counter.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d); }

TEST(DayCounter, CountsAndFractions) {
    using D = DayCounter;
    struct Case {
        DayCounter dc;
        Date start;
        Date end;
        std::int64_t days;
        double fraction;
    };
    // Reversed dates give negative results, but 30/360 is not simply mirrored. From 15 January to
    // 31 March it is 2*30 + (31 - 15) = 76, while the reverse starts on a 31 that counts as 30,
    // giving -60 + (15 - 30) = -75. ActualActual splits at year ends: 184 days of 2023 over 365
    // plus 182 days of 2024 over 366.
    const Case cases[] = {
        {D::Actual360, ymd(2025, 1, 1), ymd(2025, 7, 1), 181, 181.0 / 360},
        {D::Actual360, ymd(2025, 7, 1), ymd(2025, 1, 1), -181, -181.0 / 360},
        {D::Actual365, ymd(2024, 1, 1), ymd(2025, 1, 1), 366, 366.0 / 365},
        {D::Thirty360, ymd(2025, 1, 15), ymd(2025, 3, 31), 76, 76.0 / 360},
        {D::Thirty360, ymd(2025, 3, 31), ymd(2025, 1, 15), -75, -75.0 / 360},
        {D::Thirty360, ymd(2025, 1, 31), ymd(2025, 3, 31), 60, 60.0 / 360},
        {D::Thirty360, ymd(2025, 1, 30), ymd(2025, 3, 31), 60, 60.0 / 360},
        {D::Thirty360, ymd(2025, 2, 28), ymd(2025, 3, 31), 33, 33.0 / 360},
        {D::Thirty360US, ymd(2025, 2, 28), ymd(2025, 3, 31), 31, 31.0 / 360},
        {D::Thirty360US, ymd(2024, 1, 31), ymd(2024, 2, 29), 30, 30.0 / 360},
        {D::Thirty360US, ymd(2024, 2, 28), ymd(2024, 3, 31), 33, 33.0 / 360},
        {D::ActualActual, ymd(2024, 1, 1), ymd(2024, 7, 1), 182, 182.0 / 366},
        {D::ActualActual, ymd(2023, 7, 1), ymd(2024, 7, 1), 366, 184.0 / 365 + 182.0 / 366},
        {D::ActualActual, ymd(2020, 6, 1), ymd(2022, 6, 1), 730, 214.0 / 366 + 1 + 151.0 / 365},
        {D::ActualActual, ymd(2022, 6, 1), ymd(2020, 6, 1), -730, -(214.0 / 366 + 1 + 151.0 / 365)},
        // Business days of the Brazilian settlement calendar in [start, end).
        {D::Business252, ymd(2025, 1, 6), ymd(2025, 1, 6), 0, 0.0},
        {D::Business252, ymd(2025, 1, 6), ymd(2025, 1, 7), 1, 1.0 / 252},
        {D::Business252, ymd(2025, 1, 7), ymd(2025, 1, 6), -1, -1.0 / 252},
        {D::Business252, ymd(2025, 1, 10), ymd(2025, 1, 13), 1, 1.0 / 252},  // over a weekend
        {D::Business252, ymd(2025, 2, 28), ymd(2025, 3, 6), 2, 2.0 / 252},   // over Carnival
        {D::Business252, ymd(2025, 1, 1), ymd(2026, 1, 1), 253, 253.0 / 252},
        {D::Business252, ymd(1890, 1, 1), ymd(1890, 1, 8), 4, 4.0 / 252},   // before any table
    };
    for (const Case& c : cases) {
        EXPECT_EQ(day_count(c.dc, c.start, c.end), c.days) << c.dc << " " << c.start << " " << c.end;
        EXPECT_DOUBLE_EQ(year_fraction(c.dc, c.start, c.end), c.fraction) << c.dc << " " << c.start << " " << c.end;
    }
}

// Splitting a period at any date leaves the business-day count unchanged: the
// half-open count has no double-counted boundary.
TEST(DayCounter, Business252IsAdditive) {
    const Date a = ymd(2024, 12, 20), c = ymd(2025, 3, 10);
    // Both ends are included, so the first and last passes also cover an empty half, where a
    // equals b or b equals c.
    for (Date b = a; b <= c; b = b.add_days(1))
        EXPECT_EQ(day_count(DayCounter::Business252, a, b) + day_count(DayCounter::Business252, b, c),
                  day_count(DayCounter::Business252, a, c))
            << b;
}

}  // namespace
}  // namespace corvane
