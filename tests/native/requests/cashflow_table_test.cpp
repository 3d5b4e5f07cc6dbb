/*
 * Checks how legs of mixed cashflows are flattened into a column-wise table with one row per
 * cashflow. Each test builds legs from a few shared dates and helpers, calls the table builder
 * with an evaluation date and reads the columns by row index. That date matters to coupons that
 * need a fixing: before payment a missing fixing fails the build, while from the payment date on
 * it only empties the row. An unsupported cashflow type raises an exception instead of returning
 * an error.
 */
#include "requests/cashflow_table_builder.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "foundation/errors/internal_fault.hpp"

namespace corvane {
namespace {

const Date start = Date::from_ymd(2025, 1, 2);
const Date end = Date::from_ymd(2025, 4, 2);  // 90 days later

// The coupon pays on its accrual end. Its 90 days count as 0.25 of a year under Actual360, so a
// notional of 1,000,000 at 5 % pays 12,500.
FixedRateCoupon<DualFwd> fixed_coupon(double notional, double rate, DayCounter day_counter) {
    CouponRate<DualFwd> coupon_rate{DualFwd(rate), Frequency::Annual, Compounding::Simple, day_counter};
    return {coupon_rate, notional, start, end, end};
}

Leg<DualFwd> leg_of(std::vector<Cashflow<DualFwd>> flows, Currency currency = Currency::USD) {
    Leg<DualFwd> leg;
    leg.cashflows = std::move(flows);
    leg.currency = currency;
    return leg;
}

TEST(CashflowTable, OneRowPerCashflowInLegOrder) {
    FloatingRateCoupon<DualFwd> floating(1'000'000.0, DualFwd(0.001), MarketIndex::Tag::SOFR, start, end, end);
    floating.set_fixing(DualFwd(0.04));
    OptionEmbeddedCoupon<DualFwd> embedded{DualFwd(0.03), PayoffExpression::underlying(), MarketIndex::Tag::SONIA,
                                           1'000'000.0, DualFwd(0.0), start, end, end};
    // The empty EUR leg gives no row but still takes index 1, so the GBP rows carry 2. In the
    // first leg the disbursement is stored last though it is paid first, so a table sorted by date
    // would fail.
    const std::vector<Leg<DualFwd>> legs = {
        leg_of({fixed_coupon(1'000'000.0, 0.05, DayCounter::Actual360), Redemption{1'000'000.0, end},
                Disbursement{250'000.0, start}}),
        leg_of({}, Currency::EUR),
        leg_of({floating, embedded, ConstantAmount{-42.0, end}}, Currency::GBP),
    };
    const Result<CashflowTable> built = build_cashflow_table(legs, start);
    ASSERT_TRUE(built.ok()) << built.error().to_string();
    const CashflowTable& table = *built;

    struct Row {
        const char* type;
        double amount;
        std::optional<double> fixing;
        double accrual_period;
        Currency currency;
        std::uint64_t leg_index;
        Date payment_date;
    };
    // The fixing column shows the bare fixing: the floating row has 0.04 while its amount also
    // includes the spread of 0.001. The embedded coupon pays its underlying unchanged, 0.03 x 90 /
    // 365 x 1e6, or about 7,397.26.
    const Row expected[] = {
        {"FixedRateCoupon", 12'500.0, std::nullopt, 0.25, Currency::USD, 0, end},
        {"Redemption", 1'000'000.0, std::nullopt, 0.0, Currency::USD, 0, end},
        {"Disbursement", 250'000.0, std::nullopt, 0.0, Currency::USD, 0, start},
        // (0.04 + 0.001) x 90/360 x 1e6
        {"FloatingRateCoupon", 10'250.0, 0.04, 0.25, Currency::GBP, 2, end},
        // The index counts Actual365; the accrual column always Actual360.
        {"OptionEmbeddedCoupon", 0.03 * 90.0 / 365.0 * 1'000'000.0, 0.03, 0.25, Currency::GBP, 2, end},
        {"ConstantAmount", -42.0, std::nullopt, 0.0, Currency::GBP, 2, end},
    };
    // The loop indexes the expected rows by the table's size, so a longer table must stop the test
    // here.
    ASSERT_EQ(table.size(), std::size(expected));
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table.type[i], expected[i].type);
        ASSERT_TRUE(table.amount[i].has_value());
        EXPECT_NEAR(*table.amount[i], expected[i].amount, 1e-7);
        EXPECT_EQ(table.fixing[i].has_value(), expected[i].fixing.has_value());
        if (expected[i].fixing) { EXPECT_DOUBLE_EQ(*table.fixing[i], *expected[i].fixing); }
        EXPECT_DOUBLE_EQ(table.accrual_period[i], expected[i].accrual_period);
        EXPECT_EQ(table.currency[i], expected[i].currency);
        EXPECT_EQ(table.leg_index[i], expected[i].leg_index);
        EXPECT_EQ(table.payment_date[i], expected[i].payment_date);
        EXPECT_FALSE(table.caplet_strike[i].has_value());
        EXPECT_FALSE(table.floorlet_strike[i].has_value());
    }
}

// The evaluation date lies before the payment date, so the amount is still needed. One such coupon
// refuses the table even though the fixed coupon ahead of it could be shown, and the kind of error
// depends on the coupon's type.
TEST(CashflowTable, CouponWithoutFixingFailsTheWholeTable) {
    const FloatingRateCoupon<DualFwd> floating(1.0, DualFwd(0.0), MarketIndex::Tag::SOFR, start, end, end);
    OptionEmbeddedCoupon<DualFwd> embedded{std::nullopt, PayoffExpression::underlying(), MarketIndex::Tag::SOFR, 1.0,
                                           DualFwd(0.0), start, end, end};
    const struct {
        Cashflow<DualFwd> flow;
        const char* message;
    } cases[] = {
        {floating, "Invalid value error: Fixing not set"},
        {embedded, "Not found error: Fixing not set"},
    };
    for (const auto& row : cases) {
        const std::vector<Leg<DualFwd>> legs = {leg_of({fixed_coupon(1.0, 0.05, DayCounter::Actual360), row.flow})};
        const Result<CashflowTable> built = build_cashflow_table(legs, start);
        ASSERT_FALSE(built.ok());
        EXPECT_EQ(built.error().to_string(), row.message);
    }
}

// A coupon settled by the evaluation date is history: without its fixing the row
// stays, with neither amount nor fixing; with it, the row shows both.
TEST(CashflowTable, SettledCouponWithoutFixingHasEmptyAmount) {
    const FloatingRateCoupon<DualFwd> unknown(1'000'000.0, DualFwd(0.0), MarketIndex::Tag::SOFR, start, end, end);
    FloatingRateCoupon<DualFwd> known = unknown;
    known.set_fixing(DualFwd(0.04));
    const std::vector<Leg<DualFwd>> legs = {leg_of({unknown, known})};
    // The first date is the payment date itself, which pins the boundary: a coupon paid on the
    // evaluation date already counts as settled.
    for (const Date evaluation_date : {end, end.add_days(30)}) {
        const Result<CashflowTable> built = build_cashflow_table(legs, evaluation_date);
        ASSERT_TRUE(built.ok()) << built.error().to_string();
        EXPECT_FALSE(built->amount[0].has_value());
        EXPECT_FALSE(built->fixing[0].has_value());
        EXPECT_EQ(built->payment_date[0], end);
        ASSERT_TRUE(built->amount[1].has_value());
        // The known coupon pays 0.04 x 0.25 x 1,000,000 = 10,000; its neighbour without a fixing
        // does not disturb it.
        EXPECT_NEAR(*built->amount[1], 10'000.0, 1e-7);
    }
}

TEST(CashflowTable, PayoffCouponIsAnInternalFault) {
    const std::vector<Leg<DualFwd>> legs = {
        leg_of({PayoffCoupon{PayoffExpression::underlying(), MarketIndex::Tag::SOFR, 1.0, start, end, end}})};
    // The fault arrives as an exception, not through the returned Result, so a caller that checks
    // only ok() will not see it.
    try {
        (void)build_cashflow_table(legs, start);
        FAIL() << "expected a fault";
    } catch (const InternalFault& fault) {
        EXPECT_STREQ(fault.what(), "not implemented: Cashflow type not supported in cashflows table generation yet");
    }
}

}  // namespace
}  // namespace corvane
