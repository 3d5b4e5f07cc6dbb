// Credit curve configurations read through a JSON value and written as compact JSON.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "foundation/json/json_value.hpp"
#include "records/descriptions/credit_curve_configuration.hpp"

namespace corvane::records {
namespace {

// Parses the text into a JSON value first and reads the record from that. A syntax error comes
// back through the same result type as a record error.
RecordResult<CreditCurveConfiguration> read(const std::string& document) {
    auto value = json::parse_json_value_json_document(document);
    if (!value.ok()) return std::move(value).error();
    return read_credit_curve_configuration_from_json_value(*value);
}

TEST(CreditCurveConfigurationRecord, ReadsWithDefaultsAndSkipsUnknownKeys) {
    // The integer 0 is accepted for a floating-point field, the nested comment value is skipped
    // whole, and the five keys left out take the defaults checked below.
    auto configuration = read(R"({"market_index": {"Credit": "ACME"}, "currency": "USD", "discount_index": "SOFR",
                                  "recovery": 0, "comment": {"not": ["read"]}})");
    ASSERT_TRUE(configuration.ok()) << configuration.error().to_string();
    EXPECT_EQ(configuration->market_index, MarketIndex::credit("ACME"));
    EXPECT_EQ(configuration->discount_index, MarketIndex(MarketIndex::Tag::SOFR));
    EXPECT_EQ(configuration->recovery, 0.0);
    EXPECT_EQ(configuration->premium_frequency, Frequency::Quarterly);
    EXPECT_EQ(configuration->day_counter, DayCounter::Actual360);
    EXPECT_EQ(configuration->interpolator, Interpolator::LogLinear);
    EXPECT_TRUE(configuration->enable_extrapolation);
    EXPECT_TRUE(configuration->quotes.empty());

    struct Case {
        std::string document;
        std::string error;
    };
    // A missing key is reported at the start of the record and only the first one is named: the
    // first case lacks recovery as well as currency. A wrong type is reported where the value
    // starts, as with "0.4" at column 83. In the array form the field is its zero-based index, so
    // [5] is the sixth element.
    const Case cases[] = {
        {R"({"market_index": "SOFR", "discount_index": "SOFR"})", "missing field `currency` at line 1 column 1"},
        {R"({"market_index": "SOFR", "currency": "USD", "discount_index": "SOFR"})", "missing field `recovery` at line 1 column 1"},
        {R"({"market_index": "SOFR", "currency": "USD", "discount_index": "SOFR", "recovery": "0.4"})",
         "invalid type: string \"0.4\", expected f64 (field `recovery`) at line 1 column 83"},
        {R"(["SOFR", "USD", "SOFR"])", "invalid length 3, expected struct CreditCurveConfiguration with 9 elements at line 1 column 1"},
        {R"(["SOFR", "USD", "SOFR", 0.4, "Actual360", "Quarterly", "LogLinear", true, [], 1])",
         "invalid length 10, expected fewer elements in array at line 1 column 1"},
        {R"(["SOFR", "USD", "SOFR", 0.4, "Actual360", 4])", "invalid type: integer `4`, expected string or map (field `[5]`) at line 1 column 43"},
    };
    for (const auto& c : cases) {
        auto result = read(c.document);
        // An unexpected success yields a marker text that no case expects, so error() is called
        // only on a failure.
        EXPECT_EQ(result.ok() ? "<read>" : result.error().to_string(), c.error) << c.document;
    }
}

TEST(CreditCurveConfigurationRecord, WritesEveryKeyInOrder) {
    // The array order puts the day counter before the premium frequency. The last five values all
    // differ from their defaults, so output built from defaults would not match.
    auto configuration = read(R"(["SOFR", "EUR", "ESTR", 0.4, "Actual365", "Monthly", "Linear", false, ["CDS_1"]])");
    ASSERT_TRUE(configuration.ok()) << configuration.error().to_string();
    std::string text;
    ASSERT_TRUE(write_credit_curve_configuration_to_json(*configuration, text).ok());
    EXPECT_EQ(text,
              R"({"market_index":"SOFR","currency":"EUR","discount_index":"ESTR","recovery":0.4,"day_counter":"Actual365",)"
              R"("premium_frequency":"Monthly","interpolator":"Linear","enable_extrapolation":false,"quotes":["CDS_1"]})");

    // JSON has no NaN, so it is written as null, and the reader refuses null for a number: such a
    // record can be written but not read back.
    configuration->recovery = std::numeric_limits<double>::quiet_NaN();
    text.clear();
    ASSERT_TRUE(write_credit_curve_configuration_to_json(*configuration, text).ok());
    EXPECT_NE(text.find(R"("recovery":null,)"), std::string::npos);
    auto back = read(text);
    ASSERT_FALSE(back.ok());
    EXPECT_EQ(back.error().to_string(), "invalid type: null, expected f64 (field `recovery`) at line 1 column 76");
}

}  // namespace
}  // namespace corvane::records
