// The JSON reading frame: syntax, its messages and positions, depth, numbers,
// strings and the value tree's key order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "foundation/json/json_value.hpp"

namespace corvane::json {
namespace {

// One malformed document with the complete message expected for it, position included.
struct SyntaxCase {
    std::string text;
    std::string error;  // the shown text of the failure
};

TEST(JsonReader, SyntaxErrorsNameTheFaultAndItsPosition) {
    const SyntaxCase cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n\t", "EOF while parsing a value at line 2 column 1"},
        {"{}x", "trailing characters at line 1 column 3"},
        {"{} \f", "trailing characters at line 1 column 4"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{,}", "key must be a string at line 1 column 2"},
        {"[tru]", "expected ident at line 1 column 5"},
        {"[nul", "EOF while parsing a value at line 1 column 4"},
        {"@", "expected value at line 1 column 1"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"a\\x\"", "invalid escape at line 1 column 4"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\xC3(\"", "invalid unicode code point at line 1 column 3"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"1e400", "number out of range at line 1 column 5"},
        {"{\n  \"a\": [1,\n   2,,]\n}", "expected value at line 3 column 6"},
    };
    for (const auto& c : cases) {
        auto value = parse_json_value_json_document(c.text);
        // The assertion leaves the test when a text parses after all, because the next line reads
        // error(), which needs a failed result.
        ASSERT_FALSE(value.ok()) << c.text;
        EXPECT_EQ(value.error().to_string(), c.error) << c.text;
    }
}

TEST(JsonReader, NestingStopsAt128OpenValues) {
    // Builds depth opening brackets followed by as many closing ones, so nested(2) is "[[]]" and
    // depth is the one thing that can make it fail.
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(parse_json_value_json_document(nested(127)).ok());
    auto too_deep = parse_json_value_json_document(nested(128));
    ASSERT_FALSE(too_deep.ok());
    // The 128th bracket is refused as it opens, hence column 128, although its closing partner
    // follows later in the text.
    EXPECT_EQ(too_deep.error().to_string(), "recursion limit exceeded at line 1 column 128");
    // Far deeper input fails the same way instead of exhausting the stack.
    EXPECT_FALSE(parse_json_value_json_document(std::string(1'000'000, '[')).ok());
}

// A whole number stays an integer while it fits 64 bits: unsigned from zero up, signed below zero.
// Past those ranges, or with a fraction or exponent, it becomes a float, so "48.0" is not the
// integer 48. Underflow gives zero, whereas overflow is an error in the syntax table above.
TEST(JsonReader, NumbersKeepTheirKind) {
    struct NumberCase {
        std::string text;
        Number expected;
    };
    // The rows sit on both sides of each limit. The double nearest to -9223372036854775809 is
    // exactly INT64_MIN, so that row differs from the one before it in kind, not in magnitude.
    const NumberCase cases[] = {
        {"0", Number::from_unsigned(0)},
        {"18446744073709551615", Number::from_unsigned(UINT64_MAX)},
        {"18446744073709551616", Number::from_float(18446744073709551616.0)},
        {"-1", Number::from_signed(-1)},
        {"-9223372036854775808", Number::from_signed(INT64_MIN)},
        {"-9223372036854775809", Number::from_float(-9223372036854775809.0)},
        {"1.5e3", Number::from_float(1500.0)},
        {"48.0", Number::from_float(48.0)},
        {"1E-400", Number::from_float(0.0)},
        {"0.1", Number::from_float(0.1)},
    };
    for (const auto& c : cases) {
        auto value = parse_json_value_json_document(c.text);
        ASSERT_TRUE(value.ok()) << c.text;
        EXPECT_EQ(value->as_number(), c.expected) << c.text;
    }
    // Negative zero is tested apart from the table because -0.0 == 0.0 holds for doubles, so
    // comparing values could not show a lost sign. An integer has no negative zero, hence the
    // float kind.
    auto negative_zero = parse_json_value_json_document("-0");
    ASSERT_TRUE(negative_zero.ok());
    EXPECT_EQ(negative_zero->as_number().kind, Number::Kind::Float);
    EXPECT_TRUE(std::signbit(negative_zero->as_number().float_value));
}

TEST(JsonReader, FloatsAreCorrectlyRounded) {
    // Literals over a spread of digit counts and exponents, against the C library.
    std::uint64_t state = 12345;
    // The lambda advances the captured state by reference. The fixed starting value makes a
    // failing literal come back on the next run.
    const auto next = [&state] {
        // Unsigned arithmetic wraps modulo 2^64, which this generator relies on.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a generator repeat after short periods, so the upper 31 bits are
        // the ones handed out.
        return state >> 33;
    };
    for (int i = 0; i < 2000; ++i) {
        std::string digits = std::to_string(next() % 100000000) + std::to_string(next() % 100000000);
        // Two draws below 100000000 join into 2 to 16 digits, and this cut leaves between 1 and
        // that many.
        digits.resize(1 + next() % digits.size());
        const int point = static_cast<int>(next() % digits.size());
        // point is a valid index, so at least one digit stands before the decimal point. The added
        // 0 guarantees one after it: digits "472" with point 2 and exponent -5 give "472.0e-5".
        // Exponents run from -40 to 39.
        const std::string literal = (i % 3 == 0 ? "-" : "") + digits.substr(0, point + 1) + "." + digits.substr(point + 1) +
                                    "0e" + std::to_string(static_cast<int>(next() % 80) - 40);
        auto value = parse_json_value_json_document(literal);
        ASSERT_TRUE(value.ok()) << literal;
        // The comparison is exact, without a tolerance, so a result that is off by one unit in the
        // last place fails.
        EXPECT_EQ(value->as_number().float_value, std::strtod(literal.c_str(), nullptr)) << literal;
    }
    // This literal reads as the smallest positive subnormal double, where a slip in scaling would
    // give zero.
    auto smallest = parse_json_value_json_document("4.9e-324");
    ASSERT_TRUE(smallest.ok());
    EXPECT_EQ(smallest->as_number().float_value, std::strtod("4.9e-324", nullptr));
}

TEST(JsonReader, StringsResolveEscapes) {
    auto value = parse_json_value_json_document(" \"a\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\uD83D\\uDE00\xC3\xA9\" ");
    ASSERT_TRUE(value.ok()) << value.error().to_string();
    EXPECT_EQ(value->as_string(), "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80\xC3\xA9");
}

TEST(JsonValue, ObjectsKeepTheLastOfEqualKeysInAscendingKeyOrder) {
    auto value = parse_json_value_json_document(R"({"b": 1, "a": [true, null], "b": "x", "B": {}})");
    ASSERT_TRUE(value.ok());
    // Keys are ordered by their bytes, so "B" comes before "a". The later "b" replaces the value 1
    // with "x" and adds no member, which leaves three.
    const auto& members = value->as_object();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].key, "B");
    EXPECT_EQ(members[1].key, "a");
    EXPECT_EQ(members[2].key, "b");
    EXPECT_EQ(members[2].value.as_string(), "x");
    EXPECT_EQ(members[1].value.as_array().size(), 2u);
    EXPECT_TRUE(members[1].value.as_array()[1].is_null());
    ASSERT_NE(value->find("a"), nullptr);
    EXPECT_EQ(value->find("c"), nullptr);
}

TEST(JsonValue, ValuesKeepTheLineAndColumnWhereTheyStart) {
    auto value = parse_json_value_json_document("\n {\"b\": [1,\r\n\t\"x\", {}],\n  \"a\":null}");
    ASSERT_TRUE(value.ok()) << value.error().to_string();
    const auto at = [](const Value& v) { return std::make_pair(v.line(), v.column()); };
    using Position = std::pair<std::uint32_t, std::uint32_t>;
    EXPECT_EQ(at(*value), (Position{2, 2}));
    // The reference points into the tree owned by value, which must outlive it.
    const Value& b = *value->find("b");
    EXPECT_EQ(at(b), (Position{2, 8}));
    EXPECT_EQ(at(b.as_array()[0]), (Position{2, 9}));
    EXPECT_EQ(at(b.as_array()[1]), (Position{3, 2}));  // a tab is one byte
    EXPECT_EQ(at(b.as_array()[2]), (Position{3, 7}));
    EXPECT_EQ(at(*value->find("a")), (Position{4, 7}));
    // Values made otherwise have no position, and positions do not tell values apart.
    const Value made{Value::Array{Value(Number::from_unsigned(1)), Value(std::string("x")),
                                  Value::object(std::vector<Member>{})}};
    // Parsed lines start at 1, so 0, 0 cannot be mistaken for a real place in a text.
    EXPECT_EQ(at(made), (Position{0, 0}));
    EXPECT_EQ(b, made);
}

TEST(JsonValue, FoundTextsNameTheValue) {
    struct FoundCase {
        std::string text;
        std::string found;
    };
    // Floats keep a fraction or exponent so that they cannot be read as integers. Strings are
    // unescaped by the parser and escaped again for the message, which keeps a line break from
    // splitting it. Arrays and objects are named without their content.
    const FoundCase cases[] = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"7", "integer `7`"},
        {"-7", "integer `-7`"},
        {"48.0", "floating point `48.0`"},
        {"1e21", "floating point `1e21`"},
        {"0.00001", "floating point `0.00001`"},
        {"1e-7", "floating point `1e-7`"},
        {R"("a\"b\n")", R"(string "a\"b\n")"},
        {"[]", "sequence"},
        {"{}", "map"},
    };
    for (const auto& c : cases) {
        auto value = parse_json_value_json_document(c.text);
        ASSERT_TRUE(value.ok()) << c.text;
        EXPECT_EQ(value->found(), c.found) << c.text;
    }
}

}  // namespace
}  // namespace corvane::json
