// Records written as compact JSON through their descriptions, and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "foundation/json/json_value.hpp"
#include "records/descriptions/curve_configuration.hpp"
#include "records/descriptions/market_data.hpp"
#include "records/descriptions/rate_definition.hpp"
#include "records/documents.hpp"
#include "records/json_value_sink.hpp"
#include "records/write.hpp"

namespace corvane::records {
namespace {

// Writes records as JSON text or as a value tree and reads them back. The curve helper builds a
// configuration from an index and quotes and leaves day counter, interpolator and extrapolation at
// their defaults, which the expected texts spell out. Where text is produced it is compared
// exactly before any members are, so a change in key order, number format or enumeration name
// shows up even if the round trip still works. NaN and an unnamed frequency can be written but
// lose their value.
CurveConfiguration curve(MarketIndex index, std::vector<std::string> quotes) {
    // C++ wants designators in declaration order, so quotes comes first here although market_index
    // leads in the written JSON. The two empty optionals leave no key at all in the text.
    CurveConfiguration configuration{.quotes = std::move(quotes),
                                     .calibration_instruments = std::nullopt,
                                     .market_index = std::move(index),
                                     .reference_date = std::nullopt};
    return configuration;
}

TEST(RecordWrite, CurveConfigurationsAsCompactJsonReadBack) {
    struct WriteCase {
        CurveConfiguration configuration;
        std::string text;
    };
    // The rows cover four shapes of index: a bare string, an array of two currencies, an object
    // with base and quote, and a string that needs escapes. The M after \x01 is no hexadecimal
    // digit, so the C++ escape ends there; a letter from A to F would be swallowed by it. The
    // array is not const because one row is changed below.
    WriteCase cases[] = {
        {curve(MarketIndex(MarketIndex::Tag::SOFR), {"OIS_USD_SOFR_1Y"}),
         R"({"market_index":"SOFR","day_counter":"Actual360","interpolator":"LogLinear","enable_extrapolation":true,"quotes":["OIS_USD_SOFR_1Y"]})"},
        {curve(MarketIndex::collateral(Currency::USD, Currency::EUR), {}),
         R"({"market_index":{"Collateral":["USD","EUR"]},"day_counter":"Actual360","interpolator":"LogLinear","enable_extrapolation":true,"quotes":[]})"},
        {curve(MarketIndex::fx_pair(*FxPair::validate(Currency::EUR, Currency::USD)), {"a\"b\\c"}),
         R"({"market_index":{"FxPair":{"base":"EUR","quote":"USD"}},"day_counter":"Actual360","interpolator":"LogLinear","enable_extrapolation":true,"quotes":["a\"b\\c"]})"},
        {curve(MarketIndex::equity("AC\n\x01ME\t"), {"x", "y"}),
         R"({"market_index":{"Equity":"AC\n\u0001ME\t"},"day_counter":"Actual360","interpolator":"LogLinear","enable_extrapolation":true,"quotes":["x","y"]})"},
    };
    // This row alone moves all three settings off their defaults, so a reader that ignored those
    // keys would fail on it. Its text has to change with them, and the index 1 ties these lines to
    // the order of the table.
    cases[1].configuration.day_counter = DayCounter::Business252;
    cases[1].configuration.interpolator = Interpolator::CubicSpline;
    cases[1].configuration.enable_extrapolation = false;
    cases[1].text = R"({"market_index":{"Collateral":["USD","EUR"]},"day_counter":"Business252","interpolator":"CubicSpline","enable_extrapolation":false,"quotes":[]})";

    for (const auto& c : cases) {
        std::string text;
        ASSERT_TRUE(write_curve_configuration_to_json(c.configuration, text).ok());
        EXPECT_EQ(text, c.text);

        // Reading back goes through a parsed value, so the escapes in the quotes and the equity
        // name are undone by the parser before the record reader sees them.
        auto value = json::parse_json_value_json_document(text);
        ASSERT_TRUE(value.ok()) << text;
        auto back = read_curve_configuration_from_json_value(*value);
        ASSERT_TRUE(back.ok()) << back.error().to_string();
        EXPECT_EQ(back->market_index, c.configuration.market_index);
        EXPECT_EQ(back->day_counter, c.configuration.day_counter);
        EXPECT_EQ(back->interpolator, c.configuration.interpolator);
        EXPECT_EQ(back->enable_extrapolation, c.configuration.enable_extrapolation);
        EXPECT_EQ(back->quotes, c.configuration.quotes);
    }
}

TEST(RecordWrite, ValueTreesReadBackOnTheValuePath) {
    CurveConfiguration configuration = curve(MarketIndex::collateral(Currency::GBP, Currency::USD), {"q1", "q2"});
    configuration.interpolator = Interpolator::Linear;
    // Builds the tree without the test handling any text in between.
    auto value = to_json_value(configuration);
    ASSERT_TRUE(value.ok());
    // An absent key gives a null pointer; asserting here stops the test before the next lines
    // dereference it.
    ASSERT_NE(value->find("market_index"), nullptr);
    // The index is an object whose first member is named after the variant and holds the pair,
    // here GBP and USD, hence 2.
    EXPECT_EQ(value->find("market_index")->as_object().front().value.as_array().size(), 2u);
    EXPECT_EQ(value->find("quotes")->found(), "sequence");
    auto back = read_curve_configuration_from_json_value(*value);
    ASSERT_TRUE(back.ok()) << back.error().to_string();
    EXPECT_EQ(back->market_index, configuration.market_index);
    EXPECT_EQ(back->interpolator, Interpolator::Linear);
    EXPECT_EQ(back->quotes, configuration.quotes);
}

TEST(RecordWrite, QuoteStoreRoundTripsThroughText) {
    // The first quote has neither bid nor ask, and both are written as null, unlike the empty
    // optionals of a curve configuration, which are left out. The second quote shows number
    // formats: 1e-7 keeps its exponent and 100.0 its decimal point.
    QuoteStoreRecords records{*Date::parse("2025-11-11"),
                              {{"OIS_USD_SOFR_1Y", 0.0392, std::nullopt, std::nullopt},
                               {"OIS_USD_SOFR_2Y", 0.0375, 1e-7, 100.0}}};
    auto text = to_json_text(records);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text,
              R"({"reference_date":"2025-11-11","quotes":[{"identifier":"OIS_USD_SOFR_1Y","mid":0.0392,"bid":null,"ask":null},)"
              R"({"identifier":"OIS_USD_SOFR_2Y","mid":0.0375,"bid":1e-7,"ask":100.0}]})");
    auto back = parse_quote_store_records_json_document(*text);
    ASSERT_TRUE(back.ok()) << back.error().to_string();
    EXPECT_EQ(back->reference_date, records.reference_date);
    // Asserted rather than expected, because the loop below indexes both elements.
    ASSERT_EQ(back->quotes.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back->quotes[i].identifier, records.quotes[i].identifier);
        // Doubles are compared exactly, so the written digits must restore the very same value.
        EXPECT_EQ(back->quotes[i].mid, records.quotes[i].mid);
        EXPECT_EQ(back->quotes[i].bid, records.quotes[i].bid);
        EXPECT_EQ(back->quotes[i].ask, records.quotes[i].ask);
    }
}

TEST(RecordWrite, NonFiniteFloatsBecomeNullWhichDoesNotReadBack) {
    // JSON has no NaN, so null is written in its place. The rate accepts no null, so the text is
    // refused on reading, at column 39, the last letter of null.
    const FxRateRecord record{Currency::EUR, Currency::USD, std::numeric_limits<double>::quiet_NaN()};
    auto text = to_json_text(record);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, R"({"base":"EUR","quote":"USD","rate":null})");
    auto back = read_json_text_document<FxRateRecord>(*text);
    ASSERT_FALSE(back.ok());
    EXPECT_EQ(back.error().to_string(), "invalid type: null, expected f64 (field `rate`) at line 1 column 39");
}

TEST(RecordWrite, EnumerationNames) {
    const RateDefinition definition{DayCounter::Thirty360US, Compounding::SimpleThenCompounded, Frequency::Once};
    auto text = to_json_text(definition);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, R"({"day_counter":"Thirty360US","compounding":"SimpleThenCompounded","frequency":"Once"})");
    auto back = read_json_text_document<RateDefinition>(*text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, definition);

    // A count that names no frequency is written as NoFrequency.
    auto unnamed = to_json_text(static_cast<Frequency>(5));
    ASSERT_TRUE(unnamed.ok());
    // The enumeration is the whole document here, so the quotes belong to the text. The number 5
    // itself is not kept.
    EXPECT_EQ(*unnamed, "\"NoFrequency\"");
}

}  // namespace
}  // namespace corvane::records
