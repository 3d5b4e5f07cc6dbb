#include <gtest/gtest.h>

#include "quotes/fixings/fixing_store.hpp"

namespace corvane {

namespace {

using Tag = MarketIndex::Tag;

TEST(FixingStore, AddReplacesAndLooksUpByExactDate) {
    FixingStore store;
    const Date d = Date::from_ymd(2025, 1, 2);
    store.add(Tag::SOFR, d, 0.0431);
    store.add(Tag::SOFR, d, 0.0432);
    EXPECT_EQ(*store.fixing(Tag::SOFR, d), 0.0432);
    EXPECT_EQ(store.fixing(Tag::SOFR, d.add_days(1)).error().to_string(),
              "Not found error: Fixings of index SOFR for date 2025-01-03 not found in fixings data.");
    EXPECT_EQ(store.fixing(Tag::ESTR, d).error().to_string(),
              "Not found error: Index ESTR not found in fixings data.");
    EXPECT_EQ(store.find(Tag::SOFR, d), 0.0432);
    EXPECT_FALSE(store.find(Tag::ESTR, d).has_value());
}

TEST(FixingStore, SeriesAreDateOrderedAndIndicesKeepFirstAddedOrder) {
    FixingStore store;
    store.add(MarketIndex::equity("ACME"), Date::from_ymd(2025, 1, 3), 2.0);
    store.add(MarketIndex::equity("ACME"), Date::from_ymd(2025, 1, 2), 1.0);
    store.series(Tag::SONIA);
    store.add(Tag::ESTR, Date::from_ymd(2025, 1, 2), 0.03);
    const FixingSeries& acme = **store.fixings_for(MarketIndex::equity("ACME"));
    EXPECT_EQ(acme.begin()->first, Date::from_ymd(2025, 1, 2));
    EXPECT_TRUE((*store.fixings_for(Tag::SONIA))->empty());
    ASSERT_EQ(store.values().size(), 3u);
    EXPECT_EQ(store.values()[1].first, MarketIndex(Tag::SONIA));
    EXPECT_EQ(store.values()[2].first, MarketIndex(Tag::ESTR));
}

}  // namespace
}  // namespace corvane
