/*
 * Checks the third-Wednesday date functions: recognising such a date, finding the next one, and
 * turning a month letter with a year digit into a date. Malformed codes come back as a failed
 * Result with an exact message, whereas a null reference date throws InternalFault.
 */
#include "time/imm.hpp"

#include <gtest/gtest.h>

#include "foundation/errors/internal_fault.hpp"

namespace corvane {
namespace {

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d); }

TEST(Imm, DatesAndNext) {
    EXPECT_TRUE(is_imm_date(ymd(2025, 3, 19)));
    EXPECT_FALSE(is_imm_date(ymd(2025, 3, 12)));
    EXPECT_FALSE(is_imm_date(ymd(2025, 3, 20)));
    EXPECT_TRUE(is_imm_date(ymd(2025, 4, 16)));  // any month

    struct Case {
        Date reference;
        bool main_cycle;
        Date expected;
    };
    // The result is strictly after the reference: 19 March 2025 is itself an IMM date, yet it
    // yields 18 June. With main_cycle false, the months between the quarterly ones count too, so
    // 17 December leads to 21 January instead of 18 March.
    const Case cases[] = {
        {ymd(2025, 3, 19), true, ymd(2025, 6, 18)},  {ymd(2025, 3, 18), true, ymd(2025, 3, 19)},
        {ymd(2025, 3, 25), false, ymd(2025, 4, 16)}, {ymd(2025, 11, 30), true, ymd(2025, 12, 17)},
        {ymd(2025, 12, 17), true, ymd(2026, 3, 18)}, {ymd(2025, 12, 17), false, ymd(2026, 1, 21)},
    };
    for (const Case& c : cases) EXPECT_EQ(next_imm_date(c.reference, c.main_cycle), c.expected) << c.reference;
    EXPECT_THROW(next_imm_date(Date::null(), true), InternalFault);
}

TEST(Imm, ContractCodes) {
    const Date ref = ymd(2025, 2, 10);
    EXPECT_EQ(imm_date_from_code("H5", ref).value(), ymd(2025, 3, 19));
    EXPECT_EQ(imm_date_from_code("h5", ref).value(), ymd(2025, 3, 19));
    EXPECT_EQ(imm_date_from_code("m7", ref).value(), ymd(2027, 6, 16));
    // The year digit resolves to a date not before the reference. December 2024 has passed by
    // February 2025, so 4 means 2034.
    EXPECT_EQ(imm_date_from_code("Z4", ref).value(), ymd(2034, 12, 20));
    EXPECT_EQ(imm_date_from_code("G5", ref).value(), ymd(2025, 2, 19));
    EXPECT_EQ(imm_date_from_code("H0", ymd(1905, 1, 1)).value(), ymd(1910, 3, 16));

    struct Case {
        const char* code;
        const char* message;
    };
    // The letter is checked before the year, so an empty code reports the month.
    const Case cases[] = {
        {"A5", "Invalid value error: Invalid IMM month letter"},
        {"", "Invalid value error: Invalid IMM month letter"},
        {"H", "Invalid value error: Invalid IMM year number: cannot parse integer from empty string"},
        {"HX", "Invalid value error: Invalid IMM year number: invalid digit found in string"},
        {"H+", "Invalid value error: Invalid IMM year number: invalid digit found in string"},
    };
    for (const Case& c : cases) {
        const Result<Date> r = imm_date_from_code(c.code, ref);
        ASSERT_FALSE(r.ok()) << c.code;
        EXPECT_EQ(r.error().to_string(), c.message) << c.code;
    }
    EXPECT_THROW((void)imm_date_from_code("H5", Date::null()), InternalFault);
}

}  // namespace
}  // namespace corvane
