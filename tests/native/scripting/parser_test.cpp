#include "scripting/parsing/parser.hpp"

#include <gtest/gtest.h>

#include <string>

#include "scripting/parsing/lexer.hpp"
#include "scripting/parsing/scripted_product.hpp"
#include "scripting/tree_text.hpp"

namespace corvane {
namespace {

// The statements of `code` in tree text, or the shown error.
std::string parse(const std::string& code) {
    Result<Node> block = parse_script_code(code);
    if (!block) return block.error().to_string();
    EXPECT_EQ(block->kind(), NodeKind::Block);
    return testing::list_text(block->children(), "; ");
}

struct Case {
    std::string code;
    std::string expected;
};

TEST(Parser, Expressions) {
    const Case cases[] = {
        {"1 + 2 * 3;", "Add(1, Mul(2, 3))"},
        {"(1 + 2) * 3;", "Mul(Add(1, 2), 3)"},
        {"a - b - c;", "Sub(Sub(a, b), c)"},
        {"a / b / c;", "Div(Div(a, b), c)"},
        {"2 ** 3 ** 2;", "Pow(Pow(2, 3), 2)"},
        {"-2 ** 2;", "Pow(-2, 2)"},
        {"-x ** 2;", "Pow(Negate(x), 2)"},
        {"2 ** -1;", "Pow(2, -1)"},
        {"2 * -x;", "Mul(2, Negate(x))"},
        {"-3; - -3; +-3; -+3; + + x; -true;", "-3; Negate(-3); -3; Negate(3); x; Negate(True)"},
        {"a and b or c;", "Or(And(a, b), c)"},
        {"x > 1 and y < 2;", "And(Superior(x, 1), Inferior(y, 2))"},
        {"a + b > c * d and e == f;", "And(Superior(Add(a, b), Mul(c, d)), Equal(e, f))"},
        {"a != b; a >= b; a <= b;", "NotEqual(a, b); SuperiorOrEqual(a, b); InferiorOrEqual(a, b)"},
        {"x = 1 +\n 2;", "Assign(x, Add(1, 2))"},
        {"x = a\n - b;", "Assign(x, Sub(a, b))"},
        {"true; false; \"s\"; 0.5;", "True; False; \"s\"; 0.5"},
        {"Exp = 1; Min = EXP;", "Assign(Exp, 1); Assign(Min, EXP)"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.code), c.expected) << c.code;
}

TEST(Parser, Statements) {
    const Case cases[] = {
        {"", ""},
        {"\n\n# only a comment\n", ""},
        {"if x > 0 { y = 1; } else { y = 2; }", "If[2](Superior(x, 0); Assign(y, 1); Assign(y, 2))"},
        {"if a { x = 1; y = 2; } else { z = 3; }", "If[3](a; Assign(x, 1); Assign(y, 2); Assign(z, 3))"},
        {"if x > 0 { }", "If(Superior(x, 0))"},
        {"if c { } else { }", "If[1](c)"},
        {"if a { } else { if b { x = 1; } } y = 2;", "If[1](a; If(b; Assign(x, 1))); Assign(y, 2)"},
        {"if a or b and c { }", "If(And(Or(a, b), c))"},
        {"x pays 5; x += pays 5;", "Assign(x, Add(x, Pays(5))); Assign(x, Add(x, Pays(5)))"},
        {"x *= 2; x -= 1; x /= y;", "Assign(x, Mul(x, 2)); Assign(x, Sub(x, 1)); Assign(x, Div(x, y))"},
        {"for i in range(0, 3) { s += i; }", "For(i in Range(0, 3): Assign(s, Add(s, i)))"},
        {"for i in [1, 2] { }", "For(i in Array(1, 2): )"},
        {"x.append(1); f; a == b;", "Append(x, 1); f; Equal(a, b)"},
        {"x = 1 ;\n y = 2\n;", "Assign(x, 1); Assign(y, 2)"},
        {"pays 100", "Pays(100)"},
        {"pays;", "Pays()"},
        {"pays a b;", "Pays(a, b)"},
        {"pays 100 on \"2025-01-15\" in \"EUR\";", "Pays(100 on 2025-01-15 in EUR)"},
        {"if c { pays 100; } if c { pays 1 on \"2025-01-15\" } if c { pays 1 in \"GBP\" }",
         "If(c; Pays(100)); If(c; Pays(1 on 2025-01-15)); If(c; Pays(1 in GBP))"},
        {"x = (pays 100);", "Assign(x, Pays(100))"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.code), c.expected) << c.code;
}

TEST(Parser, MarketForms) {
    const Case cases[] = {
        {"Spot(\"EUR\");", "Spot(EUR/USD)"},
        {"Spot(\"USD\");", "Spot(USD/USD)"},
        {"Spot(\" EUR \");", "Spot(EUR/USD)"},
        {"Spot(\"eur\");", "Spot('eur')"},
        {"Spot(\" AAPL \");", "Spot(' AAPL ')"},
        {"Spot(\"EUR\", \"GBP\");", "Spot(EUR/GBP)"},
        {"Spot(\"EUR\", \"GBP\", \"2025-01-15\");", "Spot(EUR/GBP @2025-01-15)"},
        {"Spot(\"AAPL\", \"2025-01-15\");", "Spot('AAPL' @2025-01-15)"},
        {"DF(\"2025-06-30\");", "DF(2025-06-30)"},
        {"DF(\"2025-06-30\", \"SOFR\");", "DF(2025-06-30, 'SOFR')"},
        {"RateIndex(\"SOFR\", \"2025-01-15\", \"2025-04-15\");", "RateIndex('SOFR', 2025-01-15, 2025-04-15)"},
        {"x = Spot(\"EUR\") * DF(\"2025-06-30\");", "Assign(x, Mul(Spot(EUR/USD), DF(2025-06-30)))"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.code), c.expected) << c.code;
}

TEST(Parser, BuiltinsArraysAndMethods) {
    const Case cases[] = {
        {"min(1, 2); max(1, 2, 3);", "Min(1, 2); Max(1, 2, 3)"},
        {"exp(x) + ln(y);", "Add(Exp(x), Ln(y))"},
        {"pow(2, 3); range(a, b);", "Pow(2, 3); Range(a, b)"},
        {"fif(x, 1, 0, 0.1);", "Fif(x, 1, 0, 0.1)"},
        {"cvg(\"2025-01-15\", \"2025-07-15\", \"Actual360\");",
         "Cvg(\"2025-01-15\", \"2025-07-15\", \"Actual360\")"},
        {"min(1, 2,);", "Min(1, 2)"},
        {"[1, 2,]; []; [1];", "Array(1, 2); Array(); Array(1)"},
        {"x[i + 1];", "ArrayIndex(x at Add(i, 1))"},
        {"x[1][2];", "ArrayIndex(ArrayIndex(x at 1) at 2)"},
        {"x.append(1).mean(); x.std();", "Mean(Append(x, 1)); Std(x)"},
        {"[1, 2, 3][0];", "ArrayIndex(Array(1, 2, 3) at 0)"},
        {"a = [x.mean(), [y]];", "Assign(a, Array(Mean(x), Array(y)))"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.code), c.expected) << c.code;
}

}  // namespace
}  // namespace corvane
