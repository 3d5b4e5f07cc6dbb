// Enumerations in records: exact names, the one-key object form, variants with a
// value, and the written forms reading back.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "foundation/json/json_value.hpp"
#include "records/descriptions/enum_names.hpp"
#include "records/descriptions/strike.hpp"
#include "records/documents.hpp"
#include "records/write.hpp"

namespace corvane::records {
namespace {

// One document with the outcome expected from each reader: the shown value on success, the full
// error text on failure.
struct FormCase {
    std::string document;
    std::string text_result;
    std::string value_result;
};

// Reads the document straight from text and again through a parsed JSON value. T must be named by
// the caller, since a function or lambda does not let it be deduced through std::function.
template <class T>
void check_both_paths(const FormCase& c, const std::function<std::string(const T&)>& show) {
    auto from_text = read_json_text_document<T>(c.document);
    EXPECT_EQ(from_text.ok() ? show(*from_text) : from_text.error().to_string(), c.text_result) << c.document;
    auto value = json::parse_json_value_json_document(c.document);
    // A document here must be valid JSON. ASSERT leaves only this helper, so the caller's loop
    // goes on with the next case.
    ASSERT_TRUE(value.ok()) << c.document;
    auto from_value = read_from_json_value<T>(*value);
    EXPECT_EQ(from_value.ok() ? show(*from_value) : from_value.error().to_string(), c.value_result) << c.document;
}

std::string show_strike(const std::optional<Strike>& strike) {
    if (!strike) return "none";
    // Compares the written form rather than field values: a Relative read from the integer 1 shows
    // as 1.0.
    auto text = to_json_text(*strike);
    return *text;
}

TEST(EnumerationForms, StrikeOnBothPaths) {
    // The readers agree on values but place errors differently: the text reader where it has got
    // to, the value reader where the offending value starts. The string "1" under Relative spans
    // columns 14 to 16, which gives 16 and 14; the one-character 0 gives 9 for both. A second key
    // stops the text reader at column 12, the end of null, while the value reader blames the whole
    // map at column 1.
    const FormCase cases[] = {
        {R"("Atm")", R"("Atm")", R"("Atm")"},
        {R"({"Atm": null})", R"("Atm")", R"("Atm")"},
        {R"({"Relative": 1})", R"({"Relative":1.0})", R"({"Relative":1.0})"},
        {R"({"Absolute": 0.005})", R"({"Absolute":0.005})", R"({"Absolute":0.005})"},
        {"null", "none", "none"},
        {R"("Absolute")", "invalid type: unit variant, expected newtype variant at line 1 column 10",
         "invalid type: unit variant, expected newtype variant at line 1 column 1"},
        {R"({"ATM": null})", "unknown variant `ATM`, expected one of `Absolute`, `Atm`, `Relative` at line 1 column 6",
         "unknown variant `ATM`, expected one of `Absolute`, `Atm`, `Relative` at line 1 column 1"},
        {R"({"Relative": "1"})", "invalid type: string \"1\", expected f64 (field `Relative`) at line 1 column 16",
         "invalid type: string \"1\", expected f64 (field `Relative`) at line 1 column 14"},
        {R"({"Atm": 0})", "invalid type: integer `0`, expected unit (field `Atm`) at line 1 column 9",
         "invalid type: integer `0`, expected unit (field `Atm`) at line 1 column 9"},
        {R"({"Atm": null, "Relative": 1})", "expected value at line 1 column 12",
         "invalid value: map, expected map with a single key at line 1 column 1"},
        {"[]", "expected value at line 1 column 1", "invalid type: sequence, expected string or map at line 1 column 1"},
    };
    // Reading an optional lets null mean no strike.
    for (const auto& c : cases) check_both_paths<std::optional<Strike>>(c, show_strike);
}

TEST(EnumerationForms, NamesAreExact) {
    const auto show = [](const Interpolator& i) { return std::string(name_of(i)); };
    // Names are compared without folding case or trimming: the leading space alone makes
    // CubicSpline unknown.
    const FormCase cases[] = {
        {R"("CubicSpline")", "CubicSpline", "CubicSpline"},
        {R"({"Linear": null})", "Linear", "Linear"},
        {R"("cubicspline")",
         "unknown variant `cubicspline`, expected one of `Linear`, `LogLinear`, `CubicSpline` at line 1 column 13",
         "unknown variant `cubicspline`, expected one of `Linear`, `LogLinear`, `CubicSpline` at line 1 column 1"},
        {R"(" CubicSpline")",
         "unknown variant ` CubicSpline`, expected one of `Linear`, `LogLinear`, `CubicSpline` at line 1 column 14",
         "unknown variant ` CubicSpline`, expected one of `Linear`, `LogLinear`, `CubicSpline` at line 1 column 1"},
        {"5", "expected value at line 1 column 1", "invalid type: integer `5`, expected string or map at line 1 column 1"},
        {"{}", "expected value at line 1 column 2", "invalid value: map, expected map with a single key at line 1 column 1"},
    };
    for (const auto& c : cases) check_both_paths<Interpolator>(c, show);

    auto flat = read_json_text_document<ExtrapolationPolicy>(R"("flat")");
    ASSERT_FALSE(flat.ok());
    // message holds the text without the position. With two variants the wording joins them with
    // "or" instead of listing them after "one of".
    EXPECT_EQ(flat.error().message, "unknown variant `flat`, expected `Reject` or `Flat`");
    auto frequency = read_json_text_document<Frequency>(R"("NoFrequency")");
    ASSERT_TRUE(frequency.ok());
    // The underlying number is pinned as well as the name.
    EXPECT_EQ(static_cast<int>(*frequency), -1);
    auto cnh = read_json_text_document<Currency>(R"("CNH")");
    ASSERT_TRUE(cnh.ok());
    EXPECT_EQ(*cnh, Currency::CNH);
}

}  // namespace
}  // namespace corvane::records
