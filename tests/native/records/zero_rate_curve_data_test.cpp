// The zero-rate curve document: the record, the curve built from it, and the dict
// and JSON shape written back.
#include <gtest/gtest.h>

#include <string>

#include "records/descriptions/zero_rate_curve_data.hpp"
#include "records/documents.hpp"
#include "records/write.hpp"

namespace corvane::records {
namespace {

// Reads a zero-rate curve document into a record or straight into a built curve, and writes the
// record back. The shared members come without braces, so each test closes the document itself.
// They include unknown comment keys at the top and inside rate_definition, which reading skips and
// writing does not bring back. Errors follow the order of the steps: fields first, then the build,
// then the check for trailing text.
const std::string curve_members =
    R"("reference_date": "2025-01-02", "dates": ["2026-01-02"], "rates": [3],
       "rate_definition": {"day_counter": "Actual365", "compounding": "Continuous", "frequency": "Annual",
                           "comment": {"any": [1, 2]}},
       "interpolator": "Linear", "enable_extrapolation": true, "comment": {"any": [1, 2]})";

TEST(ZeroRateCurveDocument, ReadsAndBuildsTheCurve) {
    // The newline after the closing brace is accepted, unlike the x after the array in the table
    // below.
    auto curve = parse_zero_rate_curve_data_json_document("{" + curve_members + "}\n");
    ASSERT_TRUE(curve.ok()) << curve.error().to_string();
    EXPECT_EQ(curve->dates().size(), 1u);
    EXPECT_EQ(curve->rates()[0], 3.0);
    EXPECT_FALSE(curve->pillar_labels());
    EXPECT_EQ(curve->rate_definition().day_counter, DayCounter::Actual365);

    struct Case {
        std::string document;
        std::string error;
    };
    // Five array elements are too few but six reach the build, so the seventh, the pillar labels,
    // may be left off; null is accepted there too. Without keys a path is made of indices: [2][0]
    // is the first rate. Empty lists pass as a record and are refused by the build, whereas one
    // date with one rate builds, and then the x at column 101 is reported.
    const Case cases[] = {
        {R"({"reference_date": "2025-01-02"})", "missing field `dates` at line 1 column 32"},
        {R"(["2025-01-02", ["2026-01-02"], [0.03], ["Actual365", "Continuous", "Annual"], "Linear"])",
         "invalid length 5, expected struct ZeroRateCurveData with 7 elements at line 1 column 87"},
        {R"(["2025-01-02", ["2026-01-02"], [true]])", "invalid type: boolean `true`, expected f64 (field `[2][0]`) at line 1 column 36"},
        {R"(["2025-01-02", 5])", "invalid type: integer `5`, expected a sequence (field `[1]`) at line 1 column 16"},
        {R"(["2025-01-02", [], [], ["Actual365"]])",
         "invalid length 1, expected struct RateDefinition with 3 elements at line 1 column 36"},
        // The build runs before the end of the document is checked and has no position.
        {R"(["2025-01-02", [], [], ["Actual365", "Continuous", "Annual"], "Linear", true] x)",
         "Invalid value error: Zero curve needs matching non-empty dates and rates"},
        {R"(["2025-01-02", ["2026-01-02"], [0.03], ["Actual365", "Continuous", "Annual"], "Linear", true, null] x)",
         "trailing characters at line 1 column 101"},
    };
    for (const auto& c : cases) {
        auto result = parse_zero_rate_curve_data_json_document(c.document);
        EXPECT_EQ(result.ok() ? "<read>" : result.error().to_string(), c.error) << c.document;
    }
}

TEST(ZeroRateCurveDocument, WritesPillarLabelsOnlyWhenPresent) {
    // Stops at the record instead of building the curve, since the record is what gets written and
    // changed below.
    auto data = read_json_text_document<ZeroRateCurveData>("{" + curve_members + "}");
    ASSERT_TRUE(data.ok());
    auto text = to_json_text(*data);
    ASSERT_TRUE(text.ok());
    // The integer 3 from the document was stored as a double and comes out as 3.0.
    EXPECT_EQ(*text,
              R"({"reference_date":"2025-01-02","dates":["2026-01-02"],"rates":[3.0],"rate_definition":)"
              R"({"day_counter":"Actual365","compounding":"Continuous","frequency":"Annual"},)"
              R"("interpolator":"Linear","enable_extrapolation":true})");
    // Setting the labels adds a key after all the others, which is why the check below looks only
    // at the end of the text.
    data->pillar_labels = std::vector<std::string>{"1Y"};
    text = to_json_text(*data);
    ASSERT_TRUE(text.ok());
    EXPECT_TRUE(text->ends_with(R"(,"enable_extrapolation":true,"pillar_labels":["1Y"]})")) << *text;
    auto back = read_json_text_document<ZeroRateCurveData>(*text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->pillar_labels, data->pillar_labels);
}

}  // namespace
}  // namespace corvane::records
