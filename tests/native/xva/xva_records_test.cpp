// CSA terms and XVA engine configurations read from JSON text, and written back.
#include <gtest/gtest.h>

#include <string>

#include "records/descriptions/xva.hpp"
#include "records/documents.hpp"
#include "records/write.hpp"

namespace corvane::records {
namespace {

// Turns a read into one string, either "<read>" or the error message, so that accepted and refused
// documents can share a table and be compared exactly.
template <class T>
std::string outcome(const std::string& document) {
    auto result = read_json_text_document<T>(document);
    return result.ok() ? "<read>" : result.error().message;
}

// A document and the exact text that outcome must return for it.
struct Case {
    std::string document;
    std::string outcome;
};

// The two collateral fields without enclosing braces, so that each document can add its own fields
// and closing brace around them.
const std::string csa = R"("collateral_index": "SOFR", "collateral_currency": "USD")";
const std::string curve =
    R"({"reference_date": "2025-01-02", "dates": ["2026-01-02", "2027-01-04"], "rates": [0.01, 0.012],
        "rate_definition": {"day_counter": "Actual365", "compounding": "Continuous", "frequency": "Annual"},
        "interpolator": "Linear", "enable_extrapolation": true})";

TEST(XvaRecords, CsaTermsDefaultsCurveAndRefusals) {
    // An integer is accepted for the credit spread, a null funding index reads as absent, and the
    // unknown "comment" field is skipped together with its nested values.
    auto terms = read_json_text_document<CsaTerms>("{" + csa +
                                                   R"(, "credit_spread": 1, "recovery": 0.4,
        "comment": [1, {"a": null}], "funding_index": null, "funding_spread_curve": )" + curve + "}");
    ASSERT_TRUE(terms.ok()) << terms.error().to_string();
    EXPECT_FALSE(terms->variation_margin);
    EXPECT_EQ(terms->credit_spread, 1.0);
    EXPECT_EQ(terms->counterparty_threshold, 0.0);
    EXPECT_EQ(terms->funding_spread, 0.0);
    ASSERT_TRUE(terms->funding_spread_curve.has_value());
    EXPECT_EQ(terms->funding_spread_curve->rates(), (std::vector<double>{0.01, 0.012}));
    EXPECT_FALSE(terms->funding_index.has_value());

    // The terms are written and read again, and the curve's dates must survive the trip.
    auto text = to_json_text(*terms);
    ASSERT_TRUE(text.ok());
    auto back = read_json_text_document<CsaTerms>(*text);
    ASSERT_TRUE(back.ok()) << *text;
    EXPECT_EQ(back->funding_spread_curve->dates(), terms->funding_spread_curve->dates());

    // When several fields are missing, the message names one: with only the collateral fields
    // given, credit_spread is reported and recovery is not. A skipped value must still be
    // well-formed JSON, as the unclosed "comment" array shows. funding_spread may be left out but
    // not set to null. In array form, two elements are refused with length 6, because positions
    // three to six have defaults and the seventh, credit_spread, does not; eight elements are
    // enough, and the last four take their defaults.
    const Case cases[] = {
        {"{" + csa + "}", "missing field `credit_spread`"},
        {"{" + csa + R"(, "credit_spread": 0.01})", "missing field `recovery`"},
        {R"({"collateral_index": "SOFR", "credit_spread": 0.01})", "missing field `collateral_currency`"},
        {"{" + csa + R"(, "credit_spread": 0.01, "recovery": 0.4, "comment": [1, 2})", "expected `,` or `]`"},
        {"{" + csa + R"(, "credit_spread": 0.01, "recovery": 0.4, "funding_spread": null})",
         "invalid type: null, expected f64 (field `funding_spread`)"},
        {"{" + csa + R"(, "credit_spread": 0.01, "recovery": 0.4, "variation_margin": 1})",
         "invalid type: integer `1`, expected a boolean (field `variation_margin`)"},
        {"{" + csa + R"(, "credit_spread": 0.01, "recovery": 0.4, "recovery": 0.5})", "duplicate field `recovery`"},
        {"{" + csa + R"(, "credit_spread": 0.01, "recovery": 0.4, "funding_spread_curve": {"reference_date": "2025-01-02",
            "dates": ["2026-01-02"], "rates": [0.01, 0.02], "rate_definition": {"day_counter": "Actual365",
            "compounding": "Continuous", "frequency": "Annual"}, "interpolator": "Linear", "enable_extrapolation": true}})",
         "Invalid value error: Zero curve needs matching non-empty dates and rates"},
        {R"(["SOFR", "USD"])", "invalid length 6, expected struct CsaTerms with 12 elements"},
        {R"(["SOFR", "USD", true, 1000000, 0, 50000, 0.01, 0.4])", "<read>"},
        {R"("SOFR")", "invalid type: string \"SOFR\", expected struct CsaTerms"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome<CsaTerms>(c.document), c.outcome) << c.document;
}

TEST(XvaRecords, EngineConfigurationsAndTheirModels) {
    // Mixes the accepted forms: the first model is an object whose sigma sits in a one-element
    // array, the second is an array with its driver in fourth place. fx_configs is left out and
    // must read as an empty list.
    auto config = read_json_text_document<XvaEngineConfig>(
        R"({"model_configs": [{"market_index": "SOFR", "lambda": 0.03, "parameter_source": {"Fixed": [0.01]}},
                              ["ESTR", null, null, "SOFR"]],
            "n_paths": 2, "seed": 7, "frequency": "Monthly"})");
    ASSERT_TRUE(config.ok()) << config.error().to_string();
    EXPECT_TRUE(config->fx_configs.empty());
    ASSERT_EQ(config->model_configs.size(), 2u);
    EXPECT_EQ(config->model_configs[0].parameter_source->fixed_parameters()->sigma, 0.01);
    EXPECT_EQ(config->model_configs[1].driver, MarketIndex(MarketIndex::Tag::SOFR));

    // Starts with a comma and has no closing brace, so a case can put it after its own fields and
    // still add more before closing.
    const std::string rest = R"(, "n_paths": 10, "seed": 1, "frequency": "Monthly")";
    // Unlike CSA terms, these records refuse unknown fields, and the message gives the path to the
    // nested entry, such as model_configs[0].sigma. A path count of -1 or 1e3 fails while reading,
    // whereas 0 is read. fx_configs may be left out but not set to null. An FX entry of one
    // element is too short, because fx_vol has no default, and one of four elements has trailing
    // characters.
    const Case cases[] = {
        {R"({"seed": 1})", "missing field `model_configs`"},
        {R"({"model_configs": [], "n_paths": 10})", "missing field `seed`"},
        {R"({"model_configs": [])" + rest + R"(, "extra": 1})",
         "unknown field `extra`, expected one of `model_configs`, `fx_configs`, `n_paths`, `seed`, `frequency`"},
        {R"({"model_configs": [], "fx_configs": null)" + rest + "}",
         "invalid type: null, expected a sequence (field `fx_configs`)"},
        {R"({"model_configs": [], "n_paths": 1e3, "seed": 1, "frequency": "Monthly"})",
         "invalid type: floating point `1000.0`, expected usize (field `n_paths`)"},
        {R"({"model_configs": [], "n_paths": -1, "seed": 1, "frequency": "Monthly"})",
         "XvaConfig n_paths must be from 1 to 4294967296 (2**32), got -1 (field `n_paths`)"},
        // Every value is kept as given; the engine build holds them to their ranges.
        {R"({"model_configs": [], "n_paths": 0, "seed": 1, "frequency": "Once"})", "<read>"},
        {R"({"model_configs": [{"market_index": "SOFR", "lambda": -7, "parameter_source": {"Fixed": {"sigma": 80}}}],)"
         R"( "fx_configs": [{"foreign_currency": "EUR", "fx_vol": -0.1, "rho": 2}])" + rest + "}", "<read>"},
        {R"({"model_configs": [{"market_index": "SOFR", "sigma": 0.01}])" + rest + "}",
         "unknown field `sigma`, expected one of `market_index`, `lambda`, `parameter_source`, `driver` "
         "(field `model_configs[0].sigma`)"},
        {R"({"model_configs": [{"market_index": "SOFR", "parameter_source": "Fixed"}])" + rest + "}",
         "invalid type: unit variant, expected newtype variant"},
        {R"({"model_configs": [{"market_index": "SOFR", "driver": "ESTR", "lambda": 0.02}])" + rest + "}", "<read>"},
        {R"({"model_configs": [], "fx_configs": [{"foreign_currency": "EUR", "vol": 0.1}])" + rest + "}",
         "unknown field `vol`, expected one of `foreign_currency`, `fx_vol`, `rho` (field `fx_configs[0].vol`)"},
        {R"({"model_configs": [], "fx_configs": [{"foreign_currency": "EUR"}])" + rest + "}",
         "missing field `fx_vol` (field `fx_configs[0]`)"},
        {R"({"model_configs": [], "fx_configs": [["EUR"]])" + rest + "}",
         "invalid length 1, expected struct FxModelConfig with 3 elements"},
        {R"({"model_configs": [], "fx_configs": [["EUR", 0.1, 0.5, 0]])" + rest + "}", "trailing characters"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome<XvaEngineConfig>(c.document), c.outcome) << c.document;

    // Two elements are enough, since rho, the third, defaults to 0.
    auto fx = read_json_text_document<FxModelConfig>(R"(["EUR", 0.1])");
    ASSERT_TRUE(fx.ok());
    EXPECT_EQ(fx->rho, 0.0);
    // Writing settles on one form whatever was read: the array model comes back as an object,
    // [0.01] becomes a named sigma, absent options are written as null, and the omitted fx_configs
    // appears as an empty list. The comparison is exact, so field order and the lack of spaces
    // count too.
    auto text = to_json_text(*config);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, R"({"model_configs":[{"market_index":"SOFR","lambda":0.03,"parameter_source":{"Fixed":{"sigma":0.01}},"driver":null},)"
                     R"({"market_index":"ESTR","lambda":null,"parameter_source":null,"driver":"SOFR"}],)"
                     R"("fx_configs":[],"n_paths":2,"seed":7,"frequency":"Monthly"})");
}

}  // namespace
}  // namespace corvane::records
