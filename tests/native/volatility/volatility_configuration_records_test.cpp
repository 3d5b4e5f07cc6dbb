// Volatility surface and cube configurations read from JSON values and text, and
// written back as compact JSON.
#include <gtest/gtest.h>

#include <string>

#include "foundation/json/json_value.hpp"
#include "records/descriptions/volatility_configuration.hpp"
#include "records/documents.hpp"
#include "records/write.hpp"

namespace corvane::records {
namespace {

// Reduces a read to one comparable string. The "parse: " prefix keeps text that is not JSON apart
// from JSON that the record refuses, and the refusal is given as its bare message, without the
// error kind that to_string() puts in front.
template <class T>
std::string outcome(const std::string& document) {
    auto value = json::parse_json_value_json_document(document);
    if (!value.ok()) return "parse: " + value.error().to_string();
    auto result = read_from_json_value<T>(*value);
    return result.ok() ? "<read>" : result.error().message;
}

TEST(VolatilityConfigurationRecord, DefaultsAndRefusalsNameTheirOwnRecord) {
    // Read straight from text, while the table below goes through a parsed JSON value, so both
    // ways in are covered. An empty quotes list is accepted; only a missing or null one is
    // refused.
    auto surface = read_json_text_document<VolatilitySurfaceConfiguration>(R"({"market_index": "SOFR", "quotes": []})");
    ASSERT_TRUE(surface.ok()) << surface.error().to_string();
    EXPECT_EQ(surface->volatility_type, std::nullopt);  // the quotes' type is taken at the build
    EXPECT_EQ(surface->smile_type, SmileType::Strike);
    EXPECT_EQ(surface->extrapolation_policy, ExtrapolationPolicy::Reject);

    // Each document is read as both records. The two expected texts differ only where the message
    // names the struct, which happens for arrays that are too short. Array elements fill the
    // fields in order, and the reported length is the position of the first field that has no
    // default: ["SOFR", "Normal"] lacks smile_type, which has one, and then quotes at position 3,
    // hence "invalid length 3". Four elements are enough, as the policy has a default too.
    const struct {
        std::string document;
        std::string surface;
        std::string cube;
    } cases[] = {
        {R"({"quotes": []})", "missing field `market_index`", "missing field `market_index`"},
        {R"({"market_index": "SOFR"})", "missing field `quotes`", "missing field `quotes`"},
        {R"({"market_index": "SOFR", "quotes": null})", "invalid type: null, expected a sequence (field `quotes`)",
         "invalid type: null, expected a sequence (field `quotes`)"},
        {R"({"market_index": "SOFR", "quotes": [], "volatility_type": null})", "<read>", "<read>"},
        {R"({"market_index": "SOFR", "quotes": [], "volatility_type": 1})",
         "invalid type: integer `1`, expected string or map (field `volatility_type`)",
         "invalid type: integer `1`, expected string or map (field `volatility_type`)"},
        {R"({"market_index": "SOFR", "quotes": [], "smile": "Delta"})",
         "unknown field `smile`, expected one of `market_index`, `volatility_type`, `smile_type`, `quotes`, "
         "`extrapolation_policy`",
         "unknown field `smile`, expected one of `market_index`, `volatility_type`, `smile_type`, `quotes`, "
         "`extrapolation_policy`"},
        {R"({"market_index": "SOFR", "quotes": [], "smile_type": "delta"})",
         "unknown variant `delta`, expected one of `Strike`, `Delta`, `LogMoneyness` (field `smile_type`)",
         "unknown variant `delta`, expected one of `Strike`, `Delta`, `LogMoneyness` (field `smile_type`)"},
        {"[]", "invalid length 0, expected struct VolatilitySurfaceConfiguration with 5 elements",
         "invalid length 0, expected struct VolatilityCubeConfiguration with 5 elements"},
        {R"(["SOFR", "Normal"])", "invalid length 3, expected struct VolatilitySurfaceConfiguration with 5 elements",
         "invalid length 3, expected struct VolatilityCubeConfiguration with 5 elements"},
        {R"(["SOFR", "Normal", "Delta", ["q"]])", "<read>", "<read>"},
        {R"(["SOFR", "Normal", "Delta", ["q"], "Flat", 1])", "invalid length 6, expected fewer elements in array",
         "invalid length 6, expected fewer elements in array"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome<VolatilitySurfaceConfiguration>(c.document), c.surface) << c.document;
        EXPECT_EQ(outcome<VolatilityCubeConfiguration>(c.document), c.cube) << c.document;
    }
}

TEST(VolatilityConfigurationRecord, CompactJsonReadsBack) {
    // Each optional field differs from its default, so one dropped by the writer or ignored by the
    // reader would make the final comparison fail.
    const VolatilityCubeConfiguration cube{MarketIndex::equity("ACME"), VolatilityType::Normal, SmileType::LogMoneyness,
                                           {"a", "b"}, ExtrapolationPolicy::Flat};
    auto text = to_json_text(cube);
    ASSERT_TRUE(text.ok());
    // Compared as exact text, which fixes the order of the keys and the absence of spaces. An
    // equity index is written as a one-entry map, not as a plain string like SOFR.
    EXPECT_EQ(*text, R"({"market_index":{"Equity":"ACME"},"volatility_type":"Normal","smile_type":"LogMoneyness",)"
                     R"("quotes":["a","b"],"extrapolation_policy":"Flat"})");
    auto back = read_json_text_document<VolatilityCubeConfiguration>(*text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, cube);
}

}  // namespace
}  // namespace corvane::records
