/*
 * Checks the store of past index fixings: replacing and finding values, the order of dates and
 * indices, and reading for a valuation. Adding accepts every number in these cases, and the rules
 * on sign and finiteness apply only when a valuation reads one. The lookups differ in how they
 * report a gap: fixing() returns an error, while find() and find_for_valuation() return an empty
 * optional.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "fixings/fixing_store.hpp"
#include "indices/fxpair.hpp"

namespace corvane {

namespace {

using Tag = MarketIndex::Tag;

TEST(FixingStore, AddReplacesAndLooksUpByExactDate) {
    FixingStore store;
    const Date d = Date::from_ymd(2025, 1, 2);
    store.add(Tag::SOFR, d, 0.0431);
    store.add(Tag::SOFR, d, 0.0432);
    EXPECT_EQ(*store.fixing(Tag::SOFR, d), 0.0432);
    // No earlier fixing is carried forward to the next day. The error tells a known index without
    // that date from an index that is not stored at all.
    EXPECT_EQ(store.fixing(Tag::SOFR, d.add_days(1)).error().to_string(),
              "Not found error: Fixings of index SOFR for date 2025-01-03 not found in fixings data.");
    EXPECT_EQ(store.fixing(Tag::ESTR, d).error().to_string(),
              "Not found error: Index ESTR not found in fixings data.");
    EXPECT_EQ(store.find(Tag::SOFR, d), 0.0432);
    EXPECT_FALSE(store.find(Tag::ESTR, d).has_value());
}

// Dates are added in reverse to show that a series sorts itself, while the indices stay in the
// order in which they first appeared.
TEST(FixingStore, SeriesAreDateOrderedAndIndicesKeepFirstAddedOrder) {
    FixingStore store;
    store.add(MarketIndex::equity("ACME"), Date::from_ymd(2025, 1, 3), 2.0);
    store.add(MarketIndex::equity("ACME"), Date::from_ymd(2025, 1, 2), 1.0);
    // Asking for the series of an unknown index creates an empty one, which takes its place in the
    // order before ESTR.
    store.series(Tag::SONIA);
    store.add(Tag::ESTR, Date::from_ymd(2025, 1, 2), 0.03);
    // Two dereferences: the first opens the result, the second follows the pointer it holds.
    const FixingSeries& acme = **store.fixings_for(MarketIndex::equity("ACME"));
    EXPECT_EQ(acme.begin()->first, Date::from_ymd(2025, 1, 2));
    EXPECT_TRUE((*store.fixings_for(Tag::SONIA))->empty());
    ASSERT_EQ(store.values().size(), 3u);
    EXPECT_EQ(store.values()[1].first, MarketIndex(Tag::SONIA));
    EXPECT_EQ(store.values()[2].first, MarketIndex(Tag::ESTR));
}

// The store keeps any value; a valuation reads one through check_fixing: a rate may
// be negative, a price or an exchange rate is above zero, every fixing is finite.
TEST(FixingStore, KeepsEveryValueAndAValuationReadsThemThroughTheRule) {
    const Date d = Date::from_ymd(2025, 1, 2);
    struct Case {
        MarketIndex index;
        double value;
        std::string refusal;  // empty: read
    };
    // The same kind of value is judged by its index: -0.005 is read for the rate ESTR, while -1 is
    // refused for an equity. Zero is refused for an exchange rate, so the bound is strict.
    const Case cases[] = {
        {Tag::ESTR, -0.005, ""},
        {MarketIndex::equity("ACME"), 101.5, ""},
        {MarketIndex::equity("ACME"), -1.0,
         "Invalid value error: fixing of EQ:ACME on 2025-01-02 must be > 0 (a price or an exchange rate), got -1"},
        {MarketIndex::fx_pair(*FxPair::validate(Currency::EUR, Currency::USD)), 0.0,
         "Invalid value error: fixing of FX:EURUSD on 2025-01-02 must be > 0 (a price or an exchange rate), got 0"},
        {Tag::SOFR, std::numeric_limits<double>::infinity(),
         "Invalid value error: fixing of SOFR on 2025-01-02 must be finite, got inf"},
    };
    for (const Case& c : cases) {
        FixingStore store;
        store.add(c.index, d, c.value);
        // The plain lookup returns even the values that a valuation refuses.
        EXPECT_EQ(*store.fixing(c.index, d), c.value);
        const Result<std::optional<double>> read = store.find_for_valuation(c.index, d);
        EXPECT_EQ(read.ok() ? "" : read.error().to_string(), c.refusal);
        if (read.ok()) EXPECT_EQ(**read, c.value);
        // A date without a fixing is a successful read with nothing in it, even where the stored
        // value of the day before is refused.
        EXPECT_FALSE(store.find_for_valuation(c.index, d.add_days(1))->has_value());
    }
}

}  // namespace
}  // namespace corvane
