// Enumeration variants with data on both JSON paths: one value, and fields of
// their own, shown on a small calibration-source-like enumeration.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "foundation/json/json_value.hpp"
#include "records/codecs.hpp"
#include "records/descriptions/market_index.hpp"
#include "records/documents.hpp"

namespace corvane::records {
namespace {

// Reads a small enumeration with three variants through one handwritten codec and compares what
// the text path and the value path make of the same documents. The codec takes the variant name
// first, lets a helper read the content that fits it, and closes the variant last. The fields of
// the struct variant come from a Described specialization, so unknown and absent keys are refused
// as in a record. The paths differ in strictness: text accepts those fields as an array, a value
// does not.
struct SurfaceFields {
    MarketIndex market_index = MarketIndex(MarketIndex::Tag::SOFR);
};

// Source::Surface {market_index} | Source::Scale(f64) | Source::None
struct Source {
    // monostate is the first alternative, so a default-constructed Source already is None and the
    // codec has nothing to store for that variant.
    std::variant<std::monostate, SurfaceFields, double> content;
};

}  // namespace

template <>
struct Described<SurfaceFields> {
    // With a single field, the unknown-key message names it directly and drops the words "one of".
    static constexpr auto description = describe<SurfaceFields>(
        "Source::Surface", UnknownKeys::Refuse, required("market_index", &SurfaceFields::market_index));
};

template <>
struct Codec<Source> {
    // A template over the source, so the same steps serve both paths; where the messages differ,
    // the difference comes from the source and the helpers.
    template <class S>
    static RecordResult<Source> read(S& source) {
        // The order here is the order of names in the unknown-variant message.
        static constexpr std::string_view names[] = {"None", "Surface", "Scale"};
        // Must come first: it yields the name that selects the branch and tells whether content
        // follows.
        const VariantHead head = CORVANE_TRY(source.begin_variant());
        Source result;
        if (head.name == "Surface") {
            // The last argument is the name that text errors show, as in "expected struct variant
            // Source::Surface"; the value path's messages leave it out.
            result.content = CORVANE_TRY(read_struct_variant<SurfaceFields>(source, head, "Source::Surface"));
        } else if (head.name == "Scale") {
            result.content = CORVANE_TRY(read_newtype_variant<double>(source, head));
        } else if (head.name == "None") {
            // None may be a bare string or an object holding null. Content that is there has to be
            // read before the variant can be closed.
            if (head.has_content) {
                CORVANE_TRY(source.begin_variant_content());
                CORVANE_TRY(source.read_unit_content());
            }
        } else {
            return source.error(unknown_variant(head.name, names));
        }
        // Runs once the chosen branch has consumed its content, and gets the head from the start
        // of the variant so that opening and closing match.
        CORVANE_TRY(source.end_variant(head));
        return result;
    }
};

namespace {

struct VariantCase {
    std::string document;
    std::string text_result;   // "<read>" or the error read from text
    std::string value_result;  // "<read>" or the error read through a value
};

TEST(VariantContent, BothPathsApplyTheirOwnRules) {
    // In the Surface objects the content starts at column 13, the place the value path reports
    // even for the unknown x, whose key ends at column 40 in the text. A bare name is refused for
    // a variant with data: "Surface" gives column 9, its closing quote, from text and column 1
    // through a value. The Scale object passes because an integer is accepted for a double.
    const VariantCase cases[] = {
        {R"({"Surface": {"market_index": "ESTR"}})", "<read>", "<read>"},
        {R"({"Surface": ["ESTR"]})", "<read>", "invalid type: sequence, expected struct variant (field `Surface`) at line 1 column 13"},
        {R"("Surface")", "invalid type: unit variant, expected struct variant at line 1 column 9",
         "invalid type: unit variant, expected struct variant at line 1 column 1"},
        {R"({"Surface": 1})", "invalid type: integer `1`, expected struct variant Source::Surface (field `Surface`) at line 1 column 13",
         "invalid type: integer `1`, expected struct variant (field `Surface`) at line 1 column 13"},
        {R"({"Surface": {}})", "missing field `market_index` at line 1 column 14", "missing field `market_index` at line 1 column 13"},
        {R"({"Surface": []})", "invalid length 0, expected struct variant Source::Surface with 1 element at line 1 column 14",
         "invalid type: sequence, expected struct variant (field `Surface`) at line 1 column 13"},
        {R"({"Surface": {"market_index": "ESTR", "x": 1}})",
         "unknown field `x`, expected `market_index` at line 1 column 40", "unknown field `x`, expected `market_index` at line 1 column 13"},
        {R"({"Scale": 2})", "<read>", "<read>"},
        {R"("Scale")", "invalid type: unit variant, expected newtype variant at line 1 column 7",
         "invalid type: unit variant, expected newtype variant at line 1 column 1"},
        {R"({"None": null})", "<read>", "<read>"},
        {R"("Other")", "unknown variant `Other`, expected one of `None`, `Surface`, `Scale` at line 1 column 7",
         "unknown variant `Other`, expected one of `None`, `Surface`, `Scale` at line 1 column 1"},
    };
    for (const auto& c : cases) {
        auto from_text = read_json_text_document<Source>(c.document);
        EXPECT_EQ(from_text.ok() ? "<read>" : from_text.error().to_string(), c.text_result) << c.document;
        auto value = json::parse_json_value_json_document(c.document);
        ASSERT_TRUE(value.ok());
        auto from_value = read_from_json_value<Source>(*value);
        EXPECT_EQ(from_value.ok() ? "<read>" : from_value.error().to_string(), c.value_result) << c.document;
    }
    // The table shows only that the array form is accepted; this looks at what was stored. ESTR
    // differs from the SOFR default, so a field left unread would show.
    auto surface = read_json_text_document<Source>(R"({"Surface": ["ESTR"]})");
    ASSERT_TRUE(surface.ok());
    // std::get throws if another alternative is held, which fails the test.
    EXPECT_EQ(std::get<SurfaceFields>(surface->content).market_index, MarketIndex(MarketIndex::Tag::ESTR));
}

}  // namespace
}  // namespace corvane::records
