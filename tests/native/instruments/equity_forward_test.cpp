/*
 * Checks that the equity forward builder names the first term it lacks, and that a complete one
 * carries its terms into the instrument and its descriptor. Both tests start from complete(),
 * which leaves the day counter unset so that the default shows.
 */
#include <gtest/gtest.h>

#include "instruments/equity/equity_forward.hpp"

namespace corvane {
namespace {

MakeEquityForward complete() {
    MakeEquityForward builder = MakeEquityForward().with_identifier("EF1").with_market_index(MarketIndex::equity("ACME"));
    builder.delivery_date = Date::from_ymd(2026, 6, 30);
    builder.strike = 101.5;
    builder.currency = Currency::EUR;
    return builder;
}

TEST(MakeEquityForward, NamesTheFirstMissingField) {
    struct Case {
        const char* expected;
        void (*clear)(MakeEquityForward&);
    };
    // The first row replaces the whole builder, so everything is missing and the identifier must
    // win. The strike row clears the currency as well, which proves that the strike is checked
    // earlier; the other rows clear one field each.
    const Case cases[] = {
        {"Value not set error: Identifier", [](MakeEquityForward& b) { b = MakeEquityForward(); }},
        {"Value not set error: Market index", [](MakeEquityForward& b) { b.market_index.reset(); }},
        {"Value not set error: Delivery date", [](MakeEquityForward& b) { b.delivery_date.reset(); }},
        {"Value not set error: Strike", [](MakeEquityForward& b) { b.strike.reset(), b.currency.reset(); }},
        {"Value not set error: Currency", [](MakeEquityForward& b) { b.currency.reset(); }},
    };
    for (const Case& c : cases) {
        // Built afresh for each case, since the previous one was altered and then moved into
        // build().
        MakeEquityForward builder = complete();
        c.clear(builder);
        const Result<EquityForward> built = std::move(builder).build();
        ASSERT_FALSE(built.ok()) << c.expected;
        EXPECT_EQ(built.error().to_string(), c.expected);
    }
}

TEST(MakeEquityForward, BuildsWithDefaultOrGivenDayCounter) {
    const EquityForward plain = *complete().build();
    EXPECT_EQ(plain.identifier, "EF1");
    EXPECT_EQ(plain.market_index, MarketIndex::equity("ACME"));
    EXPECT_EQ(plain.strike, 101.5);
    EXPECT_EQ(plain.delivery_date, Date::from_ymd(2026, 6, 30));
    EXPECT_EQ(plain.currency, Currency::EUR);
    // Actual360 is the default; the second build below shows that a given day counter replaces it.
    EXPECT_EQ(plain.day_counter, DayCounter::Actual360);
    const InstrumentDescriptorValues descriptor = equity_forward_descriptor(plain);
    EXPECT_EQ(descriptor.asset_class(), AssetClass::Equity);
    EXPECT_EQ(descriptor.market_index(), MarketIndex::equity("ACME"));
    EXPECT_EQ(descriptor.currency(), Currency::EUR);

    MakeEquityForward builder = complete();
    builder.day_counter = DayCounter::Actual365;
    EXPECT_EQ(std::move(builder).build()->day_counter, DayCounter::Actual365);
}

}  // namespace
}  // namespace corvane
