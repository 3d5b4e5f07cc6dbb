// Market indices: text forms both ways, equality and hashing, the FX look-up and
// the conventions of the rate indices.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_map>

#include "indices/market_index.hpp"
#include "indices/rate_index.hpp"

namespace corvane {
namespace {

using Tag = MarketIndex::Tag;

// Shortens the tests for pairs known to be valid; a text that does not parse makes value() throw
// instead of giving a pair.
FxPair pair(const char* text) { return FxPair::from_str(text).value(); }

TEST(MarketIndex, NamedIndicesRoundTrip) {
    // The names stand in the order of the Tag enum, since the position in this array is compared
    // with the tag. A new tag placed in between shifts the ones behind it and fails the test.
    const char* names[] = {"SOFR",      "SOFRCompounded", "TermSOFR1m", "TermSOFR3m", "TermSOFR6m",
                           "TermSOFR12m", "ESTR",         "EURIBOR1m",  "EURIBOR3m",  "EURIBOR6m",
                           "EURIBOR12m", "SONIA",         "TONAR",      "TIBOR3m",    "TIBOR6m",
                           "SARON",     "CORRA",          "AONIA",      "NZONIA",     "NOWA",
                           "SWESTR",    "ICP",            "VIX"};
    for (std::size_t tag = 0; tag < std::size(names); ++tag) {
        // from_str returns an index and not a Result, so a misspelt name would not fail here but
        // come back as an Other index; the tag check below catches that.
        const MarketIndex index = MarketIndex::from_str(names[tag]);
        EXPECT_EQ(static_cast<std::size_t>(index.tag()), tag) << names[tag];
        EXPECT_EQ(index.to_string(), names[tag]);
        EXPECT_EQ(index.debug(), names[tag]);
        // The 22 rate indices take the tags 0 to 21. VIX, at 22, is named but carries no rate
        // conventions.
        EXPECT_EQ(index.is_rate_index(), tag < 22);
    }
}

// A text, the index it must parse to and the form that index prints, which may differ from the
// text.
struct ParseCase {
    const char* text;
    MarketIndex expected;
    const char* display;
};

TEST(MarketIndex, Parse) {
    // Text that matches no known form is kept unchanged as an Other index. This includes near
    // misses: a different case, "FX:USDUSD" with equal currencies, or a collateral with one
    // currency. Collateral, unlike an FX pair, accepts the same currency twice. The printed form
    // need not read back: "Credit( ACME )" prints as "CREDIT:ACME", which itself parses as Other.
    const ParseCase cases[] = {
        {"EURIBOR3m", Tag::EURIBOR3m, "EURIBOR3m"},
        {"euribor3m", MarketIndex::other("euribor3m"), "euribor3m"},
        {"EURIBOR3M", MarketIndex::other("EURIBOR3M"), "EURIBOR3M"},
        {"\u20ACSTR", Tag::ESTR, "ESTR"},
        {"FX:USDBRL", MarketIndex::fx_pair(pair("USDBRL")), "FX:USDBRL"},
        {"FX: USDBRL", MarketIndex::fx_pair(pair("USDBRL")), "FX:USDBRL"},
        {"FX:USDUSD", MarketIndex::other("FX:USDUSD"), "FX:USDUSD"},
        {"FX:USD", MarketIndex::other("FX:USD"), "FX:USD"},
        {"FX:", MarketIndex::other("FX:"), "FX:"},
        {"Credit( ACME )", MarketIndex::credit("ACME"), "CREDIT:ACME"},
        {"Credit()", MarketIndex::credit(""), "CREDIT:"},
        {"CREDIT:ACME", MarketIndex::other("CREDIT:ACME"), "CREDIT:ACME"},
        {"Collateral(USD/EUR)", MarketIndex::collateral(Currency::USD, Currency::EUR), "COLL:USD/EUR"},
        {"Collateral( USD / EUR )", MarketIndex::collateral(Currency::USD, Currency::EUR), "COLL:USD/EUR"},
        {"Collateral(USD/USD)", MarketIndex::collateral(Currency::USD, Currency::USD), "COLL:USD/USD"},
        {"Collateral(USD)", MarketIndex::other("Collateral(USD)"), "Collateral(USD)"},
        {"Collateral(usd/EUR)", MarketIndex::other("Collateral(usd/EUR)"), "Collateral(usd/EUR)"},
        {"COLL:USD/EUR", MarketIndex::other("COLL:USD/EUR"), "COLL:USD/EUR"},
        {"EQ:ACME", MarketIndex::other("EQ:ACME"), "EQ:ACME"},
        {"", MarketIndex::other(""), ""},
    };
    for (const auto& c : cases) {
        const MarketIndex index = MarketIndex::from_str(c.text);
        // Equality takes the kind into account, so a text wrongly kept as Other fails here even
        // when it prints the expected form.
        EXPECT_EQ(index, c.expected) << c.text;
        EXPECT_EQ(index.to_string(), c.display) << c.text;
    }
    // An equity made by its factory prints the same text that the table above reads as Other, so
    // printing and parsing it does not give the equity back.
    EXPECT_EQ(MarketIndex::equity("ACME").to_string(), "EQ:ACME");
}

TEST(MarketIndex, DebugForms) {
    // The debug form names the kind and escapes the quote inside the text, so indices that print
    // alike can still be told apart.
    EXPECT_EQ(MarketIndex::equity("AC\"ME").debug(), "Equity(\"AC\\\"ME\")");
    EXPECT_EQ(MarketIndex::fx_pair(pair("USDBRL")).debug(), "FxPair(FxPair { base: USD, quote: BRL })");
    EXPECT_EQ(MarketIndex::collateral(Currency::USD, Currency::EUR).debug(), "Collateral(USD, EUR)");
    EXPECT_EQ(MarketIndex::credit("X").debug(), "Credit(\"X\")");
    EXPECT_EQ(MarketIndex::other("SOFR").debug(), "Other(\"SOFR\")");
}

TEST(MarketIndex, EqualityAndHashing) {
    const MarketIndex other_sofr = MarketIndex::other("SOFR");
    // An Other index holding a known name is not that named index, although both print "SOFR".
    EXPECT_NE(other_sofr, MarketIndex(Tag::SOFR));
    // Going through text loses that difference: the printed name parses to the named index.
    EXPECT_EQ(MarketIndex::from_str(other_sofr.to_string()), MarketIndex(Tag::SOFR));
    // The same text under two kinds makes two different indices, and the order of the currencies
    // in a collateral counts as well.
    EXPECT_NE(MarketIndex::equity("A"), MarketIndex::credit("A"));
    EXPECT_NE(MarketIndex::collateral(Currency::USD, Currency::EUR),
              MarketIndex::collateral(Currency::EUR, Currency::USD));

    std::unordered_map<MarketIndex, int> map;
    map[MarketIndex(Tag::SOFR)] = 1;
    // This key prints like the first one but must get an entry of its own and leave the value 1 in
    // place, hence three entries in the end.
    map[other_sofr] = 2;
    map[MarketIndex::fx_pair(pair("EURUSD"))] = 3;
    EXPECT_EQ(map.size(), 3u);
    // The key is parsed afresh, so the look-up works only if equal indices also have equal hashes.
    EXPECT_EQ(map.at(MarketIndex::from_str("FX:EURUSD")), 3);
    EXPECT_EQ(map.at(MarketIndex::other("SOFR")), 2);
}

TEST(MarketIndex, FxLookUpTriesTheInversePair) {
    // Just the EURUSD direction is stored, so a request for USD to EUR can be met only through the
    // reverse pair.
    std::unordered_map<MarketIndex, int> map{{MarketIndex::fx_pair(pair("EURUSD")), 7}};
    const auto direct = find_fx_entry(map, Currency::EUR, Currency::USD);
    ASSERT_TRUE(direct.has_value());
    // The entry is reached through a pointer, so the map has to stay alive and keep the element
    // while the result is in use.
    EXPECT_EQ(*direct->entry, 7);
    EXPECT_FALSE(direct->inverted);
    const auto inverse = find_fx_entry(map, Currency::USD, Currency::EUR);
    ASSERT_TRUE(inverse.has_value());
    // The flag tells the caller that the value found belongs to the opposite direction; the
    // look-up itself reports this and leaves the use of the value to the caller.
    EXPECT_TRUE(inverse->inverted);
    EXPECT_FALSE(find_fx_entry(map, Currency::USD, Currency::JPY).has_value());
    // Two equal currencies form no valid pair, yet the look-up answers with an empty result and
    // does not throw.
    EXPECT_FALSE(find_fx_entry(map, Currency::USD, Currency::USD).has_value());
    // The temporary map is gone after this statement, so the check looks at whether something was
    // found and keeps no pointer.
    EXPECT_FALSE(find_fx_entry(std::unordered_map<MarketIndex, int>{}, Currency::EUR, Currency::USD));
}

TEST(MarketIndex, NonRateIndicesRefuseConventions) {
    // One index of each kind that has no rate conventions. They share a short message, while an
    // Other index, tested below, also gets a hint with the known names.
    for (const MarketIndex& index :
         {MarketIndex(Tag::VIX), MarketIndex::equity("A"), MarketIndex::fx_pair(pair("EURUSD")),
          MarketIndex::collateral(Currency::USD, Currency::EUR), MarketIndex::credit("A")}) {
        EXPECT_EQ(index.to_rate_index().error().to_string(), "Invalid value error: Index is not rate index")
            << index.debug();
    }
    // An Other index is named as no known index, after the same text.
    EXPECT_EQ(MarketIndex::other("SFOR").to_rate_index().error().to_string(),
              "Invalid value error: Index is not rate index; 'SFOR' is no known index; the rate indices are SOFR, "
              "SOFRCompounded, TermSOFR1m, TermSOFR3m, TermSOFR6m, TermSOFR12m, ESTR, EURIBOR1m, EURIBOR3m, "
              "EURIBOR6m, EURIBOR12m, SONIA, TONAR, TIBOR3m, TIBOR6m, SARON, CORRA, AONIA, NZONIA, NOWA, SWESTR, ICP");
}

// The conventions expected of one rate index. The calendar is compared by name, which includes the
// market in parentheses where there is one.
struct ConventionRow {
    Tag tag;
    Currency currency;
    const char* calendar;
    Frequency frequency;
    DayCounter day_counter;
    std::int32_t auxiliary_int;
    bool overnight;
};

TEST(RateIndex, Conventions) {
    // Each row carries its tag, so the order is free here, unlike in the table of names. Term
    // rates and their overnight relatives can agree in the other columns: TermSOFR3m differs from
    // SOFR only in the last one.
    const ConventionRow rows[] = {
        {Tag::SOFR, Currency::USD, "UnitedStates(Sofr)", Frequency::Annual, DayCounter::Actual360, 1, true},
        {Tag::SOFRCompounded, Currency::USD, "UnitedStates(Sofr)", Frequency::Annual, DayCounter::Actual360, 1, true},
        {Tag::TermSOFR1m, Currency::USD, "UnitedStates(Sofr)", Frequency::Annual, DayCounter::Actual360, 1, false},
        {Tag::TermSOFR3m, Currency::USD, "UnitedStates(Sofr)", Frequency::Annual, DayCounter::Actual360, 1, false},
        {Tag::TermSOFR6m, Currency::USD, "UnitedStates(Sofr)", Frequency::Annual, DayCounter::Actual360, 1, false},
        {Tag::TermSOFR12m, Currency::USD, "UnitedStates(Sofr)", Frequency::Annual, DayCounter::Actual360, 1, false},
        {Tag::ESTR, Currency::EUR, "TARGET", Frequency::Annual, DayCounter::Actual360, 1, true},
        {Tag::EURIBOR1m, Currency::EUR, "TARGET", Frequency::Annual, DayCounter::Actual360, 2, false},
        {Tag::EURIBOR3m, Currency::EUR, "TARGET", Frequency::Annual, DayCounter::Actual360, 2, false},
        {Tag::EURIBOR6m, Currency::EUR, "TARGET", Frequency::Annual, DayCounter::Actual360, 2, false},
        {Tag::EURIBOR12m, Currency::EUR, "TARGET", Frequency::Annual, DayCounter::Actual360, 2, false},
        {Tag::SONIA, Currency::GBP, "UnitedKingdom(Settlement)", Frequency::Annual, DayCounter::Actual365, 0, true},
        {Tag::TONAR, Currency::JPY, "Japan", Frequency::Annual, DayCounter::Actual365, 1, true},
        {Tag::TIBOR3m, Currency::JPY, "WeekendsOnly", Frequency::Semiannual, DayCounter::Actual365, 2, false},
        {Tag::TIBOR6m, Currency::JPY, "WeekendsOnly", Frequency::Semiannual, DayCounter::Actual365, 2, false},
        {Tag::SARON, Currency::CHF, "WeekendsOnly", Frequency::Annual, DayCounter::Actual360, 0, true},
        {Tag::CORRA, Currency::CAD, "WeekendsOnly", Frequency::Annual, DayCounter::Actual365, 0, true},
        {Tag::AONIA, Currency::AUD, "WeekendsOnly", Frequency::Annual, DayCounter::Actual365, 0, true},
        {Tag::NZONIA, Currency::NZD, "WeekendsOnly", Frequency::Annual, DayCounter::Actual365, 0, true},
        {Tag::NOWA, Currency::NOK, "WeekendsOnly", Frequency::Annual, DayCounter::Actual360, 1, true},
        {Tag::SWESTR, Currency::SEK, "WeekendsOnly", Frequency::Annual, DayCounter::Actual360, 1, true},
        {Tag::ICP, Currency::CLP, "NullCalendar", Frequency::Annual, DayCounter::Actual360, 1, true},
    };
    // The count matches the 22 tags that is_rate_index() accepts, so a rate index added there
    // needs a row here.
    ASSERT_EQ(std::size(rows), 22u);
    for (const ConventionRow& row : rows) {
        const MarketIndex index(row.tag);
        // The result holds a pointer, which the test reads and does not free. For a tag without
        // conventions value() would throw and end the test.
        const RateIndex* rate = index.to_rate_index().value();
        EXPECT_EQ(rate->name(), index.to_string());
        // This value is the same for the 22 indices, so it is checked here and has no column in
        // the table.
        EXPECT_EQ(rate->auxiliary_byte(), 2);
        EXPECT_EQ(rate->currency(), row.currency) << index;
        EXPECT_EQ(rate->calendar().name(), row.calendar) << index;
        EXPECT_TRUE(rate->calendar().overrides().empty());
        // Simple compounding is expected throughout, for SOFRCompounded as well; only the day
        // counter and the frequency vary by row.
        EXPECT_EQ(rate->rate_definition(), (RateDefinition{row.day_counter, Compounding::Simple, row.frequency}))
            << index;
        EXPECT_EQ(rate->auxiliary_int(), row.auxiliary_int) << index;
        // The conventions lead back to the index they were reached from, so the two look-ups must
        // agree in both directions.
        EXPECT_EQ(rate->market_index(), index);
        EXPECT_EQ(rate->is_overnight(), row.overnight) << index;
    }
}

// A currency's overnight index, the one a CSA in that currency is remunerated at.
TEST(RateIndex, OvernightIndexOfACurrency) {
    // An empty index means that the currency has no overnight index to offer, as for BRL and ZAR,
    // and that this is a normal answer and not an error. For USD the expected one is SOFR,
    // although SOFRCompounded also counts as overnight in the table above.
    const struct {
        Currency currency;
        std::optional<Tag> index;
    } rows[] = {
        {Currency::USD, Tag::SOFR},  {Currency::EUR, Tag::ESTR},   {Currency::GBP, Tag::SONIA},
        {Currency::JPY, Tag::TONAR}, {Currency::CHF, Tag::SARON},  {Currency::CLP, Tag::ICP},
        {Currency::BRL, std::nullopt}, {Currency::ZAR, std::nullopt},
    };
    for (const auto& row : rows) {
        const std::optional<MarketIndex> found = overnight_index_of(row.currency);
        EXPECT_EQ(found.has_value(), row.index.has_value()) << currency_code(row.currency);
        // Both sides must hold a value before they are read. If just one does, the check above has
        // already reported it.
        if (found && row.index) EXPECT_EQ(*found, MarketIndex(*row.index)) << currency_code(row.currency);
    }
}

}  // namespace
}  // namespace corvane
