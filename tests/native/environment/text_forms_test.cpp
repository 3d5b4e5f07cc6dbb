/*
 * Checks the ordering of market indices by their text form, and the names of the quote levels. The
 * comparators are run through a stable sort, so the tests cover both the byte-wise order of
 * different texts and the kept order of equal ones.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "environment/text_forms.hpp"

namespace corvane {
namespace {

using Tag = MarketIndex::Tag;

std::vector<std::string> sorted_texts(std::vector<MarketIndex> indices) {
    std::stable_sort(indices.begin(), indices.end(), less_by_market_index_text);
    std::vector<std::string> texts;
    for (const MarketIndex& index : indices) texts.push_back(index.to_string());
    return texts;
}

TEST(LessByMarketIndexText, NamedIndicesSortByteWise) {
    std::vector<MarketIndex> indices;
    // Goes from VIX down to 0 so that the input does not start out sorted. A tag numbered above
    // VIX would not be reached.
    for (int tag = static_cast<int>(Tag::VIX); tag >= 0; --tag) indices.emplace_back(static_cast<Tag>(tag));
    // Upper case sorts before lower case, so TONAR precedes TermSOFR12m; a digit sorts before a
    // letter, so EURIBOR12m precedes EURIBOR1m.
    const std::vector<std::string> expected = {
        "AONIA", "CORRA", "ESTR", "EURIBOR12m", "EURIBOR1m", "EURIBOR3m", "EURIBOR6m", "ICP",
        "NOWA", "NZONIA", "SARON", "SOFR", "SOFRCompounded", "SONIA", "SWESTR", "TIBOR3m",
        "TIBOR6m", "TONAR", "TermSOFR12m", "TermSOFR1m", "TermSOFR3m", "TermSOFR6m", "VIX",
    };
    EXPECT_EQ(sorted_texts(indices), expected);
}

TEST(LessByMarketIndexText, IndicesWithDataFallAmongNamedOnesByPrefix) {
    const std::vector<MarketIndex> indices = {
        Tag::ICP,
        MarketIndex::fx_pair(*FxPair::validate(Currency::EUR, Currency::USD)),
        MarketIndex::credit("ABC"),
        Tag::ESTR,
        MarketIndex::equity("ABC"),
        Tag::CORRA,
        MarketIndex::collateral(Currency::USD, Currency::EUR),
        Tag::EURIBOR6m,
    };
    const std::vector<std::string> expected = {"COLL:USD/EUR", "CORRA",     "CREDIT:ABC",  "EQ:ABC",
                                               "ESTR",         "EURIBOR6m", "FX:EURUSD",  "ICP"};
    EXPECT_EQ(sorted_texts(indices), expected);
}

// Indices of different kinds can share one text. Neither is then less than the other, so the
// comparator treats them as equal and leaves their order to the stable sort.
TEST(LessByMarketIndexText, EqualTextsAreEqualAndKeepTheirOrder) {
    const MarketIndex other_sofr = MarketIndex::other("SOFR");
    const MarketIndex sofr = Tag::SOFR;
    EXPECT_FALSE(less_by_market_index_text(other_sofr, sofr));
    EXPECT_FALSE(less_by_market_index_text(sofr, other_sofr));
    EXPECT_FALSE(less_by_market_index_text(MarketIndex::other("EQ:ABC"), MarketIndex::equity("ABC")));

    struct Entry {
        MarketIndex market_index;
        int position;
    };
    // SONIA starts first and must move last, while the two SOFR entries have to stay in the order
    // 1, 2.
    std::vector<Entry> entries = {{Tag::SONIA, 0}, {other_sofr, 1}, {sofr, 2}};
    std::stable_sort(entries.begin(), entries.end(), less_by_entry_market_index_text<Entry>);
    EXPECT_EQ(entries[0].position, 1);
    EXPECT_EQ(entries[1].position, 2);
    EXPECT_EQ(entries[2].position, 0);
}

TEST(LevelName, NamesEachLevel) {
    EXPECT_EQ(level_name(Level::Mid), "Mid");
    EXPECT_EQ(level_name(Level::Bid), "Bid");
    EXPECT_EQ(level_name(Level::Ask), "Ask");
}

}  // namespace
}  // namespace corvane
