/*
 * Checks how the optional pieces that follow the four leading ones of an OIS identifier become
 * instrument terms. Text goes first through parse_quote_identifier and the resulting QuoteFields
 * through Quote::ois_details, so the accepted cases exercise both steps and compare the final
 * details. Refused text must already fail in the first step, and two further cases hand
 * QuoteFields straight to the second step to reach its own refusals. The tests share helpers but
 * no state.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "quotes/quote.hpp"
#include "quotes/quote_identifier.hpp"
#include "time/calendar.hpp"

namespace corvane {
namespace {

// "OIS_USD_SOFR_1Y" with `piece` at optional position `position` (1-based).
std::string ois_with(int position, const std::string& piece) {
    // Position 3 with piece -1 gives OIS_USD_SOFR_1Y___-1, where positions 1 and 2 are empty. The
    // position must be at least 1, since 0 would glue the piece to the tenor.
    return "OIS_USD_SOFR_1Y" + std::string(static_cast<std::size_t>(position), '_') + piece;
}

// Runs both steps for an identifier that is expected to be accepted; expected refusals belong in
// RefusedPieces. ADD_FAILURE is used because the ASSERT macros need a function returning void, and
// the identifier in the message tells which table row failed.
OisQuoteDetails details_of(const std::string& identifier) {
    Result<QuoteFields> fields = parse_quote_identifier(identifier, '_');
    if (!fields.ok()) ADD_FAILURE() << identifier << ": " << fields.error().to_string();
    Result<OisQuoteDetails> details = Quote::ois_details(*fields);
    if (!details.ok()) ADD_FAILURE() << identifier << ": " << details.error().to_string();
    return *details;
}

TEST(OisQuoteDetails, DefaultsByIndex) {
    struct Case {
        const char* identifier;
        std::int32_t settlement_days;
        std::int32_t payment_lag_days;
    };
    // The pair of day counts depends on the index: CORRA gives 1 and 0 where SOFR gives 2 and 2.
    // SOFRCompounded must match SOFR.
    const Case cases[] = {
        {"OIS_USD_SOFR_1Y", 2, 2},    {"OIS_USD_SOFRCompounded_1Y", 2, 2}, {"OIS_GBP_SONIA_1Y", 0, 0},
        {"OIS_CAD_CORRA_1Y", 1, 0},   {"OIS_EUR_ESTR_1Y", 2, 0},
    };
    for (const auto& c : cases) {
        const OisQuoteDetails d = details_of(c.identifier);
        EXPECT_EQ(d.settlement_days, c.settlement_days) << c.identifier;
        EXPECT_EQ(d.payment_lag_days, c.payment_lag_days) << c.identifier;
    }
    // The remaining defaults are checked for SOFR only.
    const OisQuoteDetails d = details_of("OIS_USD_SOFR_1Y");
    EXPECT_EQ(d.fixed_leg_frequency, Frequency::Annual);
    EXPECT_EQ(d.overnight_leg_frequency, Frequency::Annual);
    EXPECT_EQ(d.accrual_convention, BusinessDayConvention::ModifiedFollowing);
    EXPECT_EQ(d.payment_convention, BusinessDayConvention::Following);
    EXPECT_EQ(d.rule, DateGenerationRule::Backward);
    EXPECT_EQ(d.pillar, OisPillar::last_relevant_date());
    EXPECT_EQ(d.averaging, OvernightAveraging::Compound);
    // These test false until a piece supplies them; positions 5, 6, 11 and 14 to 17 do so in the
    // next test.
    EXPECT_FALSE(d.settlement_calendar || d.day_counter || d.end_of_month || d.termination_convention ||
                 d.forward_start || d.first_date || d.next_to_last_date);
}

TEST(OisQuoteDetails, EachPositionSetsItsField) {
    // The pieces Quarterly, empty and 3 fill positions 1 to 3. The empty one leaves the overnight
    // leg at its default but still counts, so 3 lands on settlement days.
    const OisQuoteDetails partial = details_of("OIS_USD_SOFR_1Y_Quarterly__3");
    EXPECT_EQ(partial.fixed_leg_frequency, Frequency::Quarterly);
    EXPECT_EQ(partial.overnight_leg_frequency, Frequency::Annual);
    EXPECT_EQ(partial.settlement_days, 3);

    using Check = std::function<bool(const OisQuoteDetails&)>;
    struct Case {
        int position;
        const char* piece;
        Check check;
    };
    // Position 1 is covered above, so the rows start at 2. Integers may carry a sign, and -0 reads
    // as 0. Position 20 must hold 18446744073709551615, the largest unsigned 64-bit number, which
    // a signed or narrower type would lose. Position 23 takes either a bare word or CustomDate
    // with a date in brackets.
    const Case cases[] = {
        {2, "Monthly", [](auto& d) { return d.overnight_leg_frequency == Frequency::Monthly; }},
        {3, "-0", [](auto& d) { return d.settlement_days == 0; }},
        {4, "+1", [](auto& d) { return d.payment_lag_days == 1; }},
        {5, "Actual365", [](auto& d) { return d.day_counter == DayCounter::Actual365; }},
        {6, "TARGET", [](auto& d) { return d.settlement_calendar == Calendar::target(); }},
        {7, "Japan", [](auto& d) { return d.fixed_leg_calendar == Calendar::japan(); }},
        {8, "WeekendsOnly", [](auto& d) { return d.overnight_leg_calendar == Calendar::weekends_only(); }},
        {9, "NullCalendar", [](auto& d) { return d.payment_calendar == Calendar::null_calendar(); }},
        {10, "Following", [](auto& d) { return d.accrual_convention == BusinessDayConvention::Following; }},
        {11, "Preceding", [](auto& d) { return d.termination_convention == BusinessDayConvention::Preceding; }},
        {12, "Unadjusted", [](auto& d) { return d.payment_convention == BusinessDayConvention::Unadjusted; }},
        {13, "Forward", [](auto& d) { return d.rule == DateGenerationRule::Forward; }},
        {14, "false", [](auto& d) { return d.end_of_month == false; }},
        {15, "3M", [](auto& d) { return d.forward_start == Period(3, TimeUnit::Months); }},
        {16, "2025-03-17", [](auto& d) { return d.first_date == Date::from_ymd(2025, 3, 17); }},
        {17, "2030-03-17", [](auto& d) { return d.next_to_last_date == Date::from_ymd(2030, 3, 17); }},
        {18, "Simple", [](auto& d) { return d.averaging == OvernightAveraging::Simple; }},
        {19, "2", [](auto& d) { return d.lookback_days == 2; }},
        {20, "+5", [](auto& d) { return d.lockout_days == 5u; }},
        {20, "18446744073709551615", [](auto& d) { return d.lockout_days == 18446744073709551615u; }},
        {21, "true", [](auto& d) { return d.observation_shift; }},
        {22, "true", [](auto& d) { return d.compound_spread; }},
        {23, "MaturityDate", [](auto& d) { return d.pillar == OisPillar::maturity_date(); }},
        {23, "CustomDate(2026-03-18)",
         [](auto& d) { return d.pillar == OisPillar::custom_date(Date::from_ymd(2026, 3, 18)); }},
    };
    for (const auto& c : cases) {
        const std::string identifier = ois_with(c.position, c.piece);
        EXPECT_TRUE(c.check(details_of(identifier))) << identifier;
    }
    // Twenty-three empty pieces keep every default.
    EXPECT_EQ(details_of(ois_with(23, "")).settlement_days, 2);
}

TEST(OisQuoteDetails, RefusedPieces) {
    // The identifier is a std::string because ois_with returns a temporary, which a const char*
    // would outlive.
    struct Case {
        std::string identifier;
        std::string shown;
    };
    // Two rows sit one past a limit: 2147483648 for signed 32 bits and 18446744073709551616 for
    // unsigned 64 bits. Field numbers in the messages count optional positions from 1, while piece
    // numbers count all pieces from 0, so Yearly at position 1 is piece 4. Position 24 is refused
    // even when empty, because the count of pieces decides.
    const Case cases[] = {
        {"OIS_USD_SOFR_1Y___-1", "Invalid value error: Invalid OIS optional field 3: -1"},
        {ois_with(3, "2147483648"), "Invalid value error: Invalid OIS optional field 3: 2147483648"},
        {ois_with(4, " 1"), "Invalid value error: Invalid OIS optional field 4:  1"},
        {ois_with(19, "+-1"), "Invalid value error: Invalid OIS optional field 19: +-1"},
        {ois_with(20, "-5"), "Invalid value error: Invalid OIS optional field 20: -5"},
        {ois_with(20, "18446744073709551616"),
         "Invalid value error: Invalid OIS optional field 20: 18446744073709551616"},
        {ois_with(14, "True"), "Invalid value error: Invalid OIS optional field 14: True"},
        {ois_with(18, "simple"), "Invalid value error: Invalid OIS optional field 18: simple"},
        {ois_with(23, "CustomDate(2026-03-18"),
         "Invalid value error: Invalid OIS optional field 23: CustomDate(2026-03-18"},
        {ois_with(23, "Maturity"), "Invalid value error: Invalid OIS optional field 23: Maturity"},
        {ois_with(23, "CustomDate()"), "Date parsing error: premature end of input"},
        {ois_with(23, "CustomDate(2026-13-18)"), "Date parsing error: input is out of range"},
        {ois_with(1, "Yearly"), "Invalid value error: Invalid frequency: 'Yearly'; piece 4, 'Yearly', "
                                "should be a frequency such as Annual, Semiannual or Quarterly"},
        {ois_with(5, "actual360"), "Invalid value error: Invalid day counter: 'actual360'"},
        // The calendar's own refusal, passed on whole.
        {ois_with(6, "target"), Calendar::from_str("target").error().to_string()},
        {ois_with(10, "Modified"), "Invalid value error: Invalid business day convention: 'Modified'"},
        {ois_with(13, "backward"), "Invalid value error: Invalid date generation rule: 'backward'"},
        {ois_with(16, "2025-3-17x"), "Date parsing error: trailing input"},
        {ois_with(24, ""), "Invalid value error: OIS identifier has more than 23 optional fields"},
    };
    for (const auto& c : cases) {
        // The refusal has to come from parsing itself, before ois_details is involved.
        Result<QuoteFields> parsed = parse_quote_identifier(c.identifier, '_');
        ASSERT_FALSE(parsed.ok()) << c.identifier;
        EXPECT_EQ(parsed.error().to_string(), c.shown) << c.identifier;
    }

    // A swap parses well, so only the check of the quote kind in ois_details can refuse it.
    QuoteFields swap = *parse_quote_identifier("Swap_USD_SOFR_1Y", '_');
    EXPECT_EQ(Quote::ois_details(swap).error().to_string(), "Invalid value error: Not an OIS quote");
    QuoteFields no_index = *parse_quote_identifier("OIS_USD_SOFR_1Y", '_');
    // Parsing this identifier sets the index, so it is cleared by hand to reach the error for an
    // unset one.
    no_index.market_index.reset();
    EXPECT_EQ(Quote::ois_details(no_index).error().to_string(), "Value not set error: OIS index");
}

}  // namespace
}  // namespace corvane
