/*
 * Exercises a store of market quotes from three sides: building it in one go from records,
 * inserting quotes one by one, and reading a single quote by level. The cases look at both the
 * ordered list and the lookup by identifier, so a change that lets the two drift apart shows up
 * here. Building checks identifiers but not levels; levels are judged by a separate check_levels
 * call on a finished store. Expected errors are compared as whole strings, so rewording a message
 * means changing these cases too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "quotes/quote_store.hpp"

namespace corvane {
namespace {

const Date kReference = Date::from_ymd(2025, 1, 15);

// Supplies the common reference date so that a case lists just its records. ADD_FAILURE is used
// because the ASSERT macros return void and cannot stand in a function that returns a value.
QuoteStore store_of(std::vector<QuoteRecord> records) {
    Result<QuoteStore> store = QuoteStore::from_records({kReference, std::move(records)});
    if (!store.ok()) ADD_FAILURE() << store.error().to_string();
    return std::move(store).take();
}

TEST(QuoteStore, BuildsFromRecords) {
    const QuoteStore empty = store_of({});
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.reference_date(), kReference);

    // A later duplicate replaces the earlier one in place; keys are byte-exact.
    const QuoteStore store = store_of({
        {"OIS_USD_SOFR_1Y", 0.04, std::nullopt, std::nullopt},
        {"Swap_USD_sofr_5Y", 0.03, std::nullopt, std::nullopt},
        {"Swap_USD_SOFR_5Y", 0.035, std::nullopt, std::nullopt},
        {"OIS_USD_SOFR_1Y", std::nullopt, 0.041, 0.043},
    });
    // Four records leave three entries: the fourth has the identifier of the first, while sofr and
    // SOFR differ in case and count as two keys.
    ASSERT_EQ(store.size(), 3u);
    EXPECT_EQ(store.quotes()[0].identifier(), "OIS_USD_SOFR_1Y");
    EXPECT_EQ(store.quotes()[1].identifier(), "Swap_USD_sofr_5Y");
    const std::optional<Quote> ois = store.get("OIS_USD_SOFR_1Y");
    ASSERT_TRUE(ois.has_value());
    EXPECT_EQ(ois->fields.kind, QuoteKind::OIS);
    // The replacing record had no mid, so the 0.04 of the first record must be gone; the levels of
    // the two are not merged.
    EXPECT_FALSE(ois->mid.has_value());
    EXPECT_EQ(ois->bid, 0.041);
    // The lower-case sofr does not fail the parse; it gives MarketIndex::other with the text as
    // written.
    EXPECT_EQ(store.get("Swap_USD_sofr_5Y")->fields.market_index, MarketIndex::other("sofr"));
    EXPECT_FALSE(store.get("OIS_USD_SOFR_2Y").has_value());
    // This second lookup follows the same byte-exact rule: the key differs from a stored one in
    // the case of its first segment alone.
    EXPECT_FALSE(store.quote("ois_USD_SOFR_1Y").has_value());

    // One bad identifier, even the last, fails the whole build with the parser's error,
    // named with its position.
    Result<QuoteStore> bad = QuoteStore::from_records(
        {kReference, {{"OIS_USD_SOFR_1Y", 0.04, {}, {}}, {"OIS_USD", 0.04, {}, {}}}});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().to_string(),
              "Quote identifier 'OIS_USD' at position 1 of the store does not parse: Invalid value error: "
              "Identifier has fewer than 3 parts: OIS_USD");
}

// Levels are stored as given; check_levels refuses, for a market, the first that is
// not finite (in the store's order), then an outright forward at or below zero.
TEST(QuoteStore, KeepsEveryLevelAndChecksThemForAMarket) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<QuoteRecord> records;
        std::string refusal;  // empty: accepted
    };
    // The accepted row has a bid of -1 and an ask of 2 around a mid of 0.04, so for an OIS quote
    // neither the sign nor the spread between levels is judged. The sign rule is tried on the
    // forward quoted as an outright price.
    const Case cases[] = {
        {{{"OIS_USD_SOFR_1Y", 0.04, -1.0, 2.0}}, ""},
        {{{"OIS_USD_SOFR_1Y", 0.04, {}, {}}, {"OIS_USD_SOFR_2Y", nan, {}, {}}},
         "Invalid value error: Quote OIS_USD_SOFR_2Y: mid must be finite, got NaN"},
        {{{"OIS_USD_SOFR_1Y", 0.04, -std::numeric_limits<double>::infinity(), {}}},
         "Invalid value error: Quote OIS_USD_SOFR_1Y: bid must be finite, got -inf"},
        {{{"FxForward_EURUSD_1Y_AnchorOutrightPrice", -1.1, {}, {}}},
         "Invalid value error: Quote FxForward_EURUSD_1Y_AnchorOutrightPrice: mid must be a positive outright "
         "forward price, got -1.1; if it is forward points give it as FxForward_EURUSD_1Y_AnchorForwardPoints, else "
         "give the outright forward itself, a positive number"},
    };
    for (const Case& c : cases) {
        const QuoteStore store = store_of(c.records);
        ASSERT_EQ(store.size(), c.records.size());
        const std::optional<double> last = store.quotes().back().mid;
        // NaN is not equal to itself, so a stored NaN is recognised with isnan and other mids by
        // exact equality. The last record of each case has a mid, which the dereference relies on.
        EXPECT_TRUE(std::isnan(*c.records.back().mid) ? std::isnan(*last) : *last == *c.records.back().mid);
        const Result<void> checked = store.check_levels();
        // An accepted store maps to the empty string, so one comparison covers both outcomes and
        // an unexpected refusal prints its text.
        EXPECT_EQ(checked.ok() ? "" : checked.error().to_string(), c.refusal);
    }
}

// Many quotes, some repeated, built from kept and from moved records and inserted
// one by one (the table grows as it goes); a copy is a store of its own.
TEST(QuoteStore, FindsEveryQuoteOfALargeStore) {
    QuoteStoreRecords records{kReference, {}};
    // 300 records share 200 identifiers: i and i + 200 give the same tenor for i below 100. The 1M
    // quote comes from i = 0 with 0.0 and again from i = 200 with 2.0.
    for (int i = 0; i < 300; ++i) {
        records.quotes.push_back(
            {"OIS_USD_SOFR_" + std::to_string(i % 200 + 1) + "M", 0.01 * i, std::nullopt, std::nullopt});
    }
    const QuoteStore kept = QuoteStore::from_records(records).value();
    EXPECT_EQ(records.quotes[299].identifier, "OIS_USD_SOFR_100M");
    QuoteStore inserted;
    // Repeated identifiers are inserted twice here, so 300 inserts must still end in 200 entries.
    // This loop has to run before the next statement moves records.quotes away.
    for (const QuoteRecord& record : records.quotes) inserted.insert(*kept.get(record.identifier));
    const QuoteStore built = store_of(std::move(records.quotes));
    const QuoteStore* stores[] = {&kept, &built, &inserted};
    for (const QuoteStore* store : stores) {
        ASSERT_EQ(store->size(), 200u);
        for (int i = 0; i < 200; ++i) {
            const std::string identifier = "OIS_USD_SOFR_" + std::to_string(i + 1) + "M";
            // A replaced quote keeps the place where its identifier first appeared, so position i
            // holds tenor i + 1 for all three ways of building.
            EXPECT_EQ(store->quotes()[i].identifier(), identifier);
            const std::optional<Quote> quote = store->get(identifier);
            ASSERT_TRUE(quote.has_value()) << identifier;
            // For i below 100 the later record wins: 1M holds 0.01 * 200, while 101M, seen once,
            // holds 0.01 * 100.
            EXPECT_EQ(quote->mid, 0.01 * (i < 100 ? i + 200 : i)) << identifier;
        }
        EXPECT_FALSE(store->get("OIS_USD_SOFR_201M").has_value());
    }

    // One insert below adds an identifier (200 to 201) and the other replaces the 1M quote. The
    // source store must show neither change.
    QuoteStore copy = built;
    copy.insert(*store_of({{"Swap_USD_SOFR_5Y", 0.03, std::nullopt, std::nullopt}}).get("Swap_USD_SOFR_5Y"));
    copy.insert(*store_of({{"OIS_USD_SOFR_1M", 0.5, std::nullopt, std::nullopt}}).get("OIS_USD_SOFR_1M"));
    EXPECT_EQ(copy.size(), 201u);
    EXPECT_EQ(copy.get("OIS_USD_SOFR_1M")->mid, 0.5);
    EXPECT_EQ(built.size(), 200u);
    EXPECT_FALSE(built.get("Swap_USD_SOFR_5Y").has_value());
    EXPECT_EQ(built.get("OIS_USD_SOFR_1M")->mid, 0.01 * 200);
    EXPECT_FALSE(QuoteStore().get("OIS_USD_SOFR_1M").has_value());
}

TEST(QuoteStore, InsertReplacesWholeQuote) {
    QuoteStore store = store_of({{"OIS_USD_SOFR_1Y", 0.04, 0.039, 0.041}});
    // This is a copy, so the edits below reach the store only through insert.
    Quote replacement = *store.get("OIS_USD_SOFR_1Y");
    replacement.mid = 0.05;
    replacement.bid.reset();
    store.insert(replacement);
    const Quote stored = *store.get("OIS_USD_SOFR_1Y");
    EXPECT_EQ(stored.mid, 0.05);
    EXPECT_FALSE(stored.bid.has_value());
    EXPECT_EQ(store.size(), 1u);
}

// A level that is absent gives a not-found error naming it, with no fallback to a level that is
// present. A mid of 0.0 counts as present.
TEST(Quote, ValueByLevel) {
    struct Case {
        std::optional<double> mid, bid, ask;
        Level level;
        std::optional<double> value;
        const char* shown;
    };
    const Case cases[] = {
        {std::nullopt, 0.02, std::nullopt, Level::Bid, 0.02, ""},
        {std::nullopt, 0.02, std::nullopt, Level::Mid, std::nullopt, "Not found error: No mid quote available"},
        {0.0, std::nullopt, std::nullopt, Level::Mid, 0.0, ""},
        {0.01, 0.02, std::nullopt, Level::Ask, std::nullopt, "Not found error: No ask quote available"},
        {0.01, std::nullopt, 0.03, Level::Bid, std::nullopt, "Not found error: No bid quote available"},
        {0.01, 0.02, 0.03, Level::Ask, 0.03, ""},
    };
    for (const auto& c : cases) {
        const Quote quote{QuoteFields{}, c.mid, c.bid, c.ask};
        Result<double> value = quote.value(c.level);
        // Tests whether a value is expected, not whether it is non-zero, so the 0.0 row takes the
        // success branch.
        if (c.value) {
            ASSERT_TRUE(value.ok());
            EXPECT_EQ(*value, *c.value);
        } else {
            ASSERT_FALSE(value.ok());
            EXPECT_EQ(value.error().to_string(), c.shown);
        }
    }
}

}  // namespace
}  // namespace corvane
