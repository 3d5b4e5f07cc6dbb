/*
 * Checks how script code becomes a tree, through parse_script_code() for whole texts and through
 * Parser itself for single steps. parse() returns either the tree text or the error text, so the
 * tables for valid code and for errors have the same shape and one Case type. The error table also
 * passes each message to placed_inside(), which confirms that the reported place exists in the
 * source. The last tests cover argument counts, the parser's cursor and the nesting limit, where
 * the exact tree matters less than whether the code is accepted.
 */
#include "scripting/parsing/parser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <utility>

#include "scripting/parsing/lexer.hpp"
#include "scripting/parsing/scripted_product.hpp"
#include "scripting/tree_text.hpp"

namespace corvane {
namespace {

// The statements of `code` in tree text, or the shown error.
std::string parse(const std::string& code) {
    Result<Node> block = parse_script_code(code);
    if (!block) return block.error().to_string();
    // The helper returns a string, so it can only use a non-fatal check: a root of another kind is
    // reported and the text is still compared.
    EXPECT_EQ(block->kind(), NodeKind::Block);
    return testing::list_text(block->children(), "; ");
}

struct Case {
    std::string code;
    std::string expected;
};

// Whether the last "line L, column C" of `message` names a character of `code`
// (columns count characters; a text without any names line 1, column 1).
bool placed_inside(const std::string& code, const std::string& message) {
    // Static, so the pattern is compiled once and not again for each row of the error table.
    static const std::regex place("line (\\d+), column (\\d+)");
    std::smatch match;
    std::string rest = message;
    std::size_t line = 0, column = 0;
    // Each pass drops the text up to the end of the match, so the numbers left after the loop come
    // from the last place named; an error that quotes another place earlier is still judged by its
    // own. With no place at all, line stays 0, which never equals current, and the result is
    // false.
    while (std::regex_search(rest, match, place)) {
        line = std::stoul(match[1]);
        column = std::stoul(match[2]);
        rest = match.suffix();
    }
    std::size_t current = 1, characters = 0;
    for (const char byte : code) {
        // Reaching the break that ends the wanted line stops the count, so the break itself is not
        // a character of that line. Breaks before it move to the next line and start the count
        // again.
        if (byte == '\n') {
            if (current == line) break;
            ++current;
            characters = 0;
        } else if (current == line && (static_cast<unsigned char>(byte) & 0xC0) != 0x80) {
            // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped, so a letter
            // of two bytes counts once, in step with the lexer's columns.
            ++characters;
        }
    }
    // The text ended before the wanted line was reached, so the place lies outside it.
    if (current != line) return false;
    // An empty line still accepts column 1, which is where an error in an empty text is put.
    return column >= 1 && column <= std::max<std::size_t>(characters, 1);
}

TEST(Parser, Expressions) {
    // A chain of one operator is one flat node, as in Sub(a, b, c). Once + and - mix, the chain
    // becomes an Add whose subtracted terms are wrapped in Negate, but * and / nest instead: a * b
    // / c is Div(Mul(a, b), c). A minus directly before a number becomes part of the number, so -2
    // ** 2 is Pow(-2, 2), and -+3 is Negate(3) because a plus stands between; unary plus leaves no
    // node. Line breaks do not end a statement, and names are case-sensitive, so Exp can be
    // assigned.
    const Case cases[] = {
        {"1 + 2 * 3;", "Add(1, Mul(2, 3))"},
        {"(1 + 2) * 3;", "Mul(Add(1, 2), 3)"},
        {"a - b - c;", "Sub(a, b, c)"},
        {"a / b / c;", "Div(a, b, c)"},
        {"a - b;", "Sub(a, b)"},
        {"a + b - c;", "Add(a, b, Negate(c))"},
        {"a - b + c - d;", "Add(a, Negate(b), c, Negate(d))"},
        {"a * b / c;", "Div(Mul(a, b), c)"},
        {"a and b or c;", "Or(And(a, b), c)"},
        {"2 ** 3 ** 2;", "Pow(2, 3, 2)"},
        {"-2 ** 2;", "Pow(-2, 2)"},
        {"-x ** 2;", "Pow(Negate(x), 2)"},
        {"2 ** -1;", "Pow(2, -1)"},
        {"2 * -x;", "Mul(2, Negate(x))"},
        {"-3; - -3; +-3; -+3; + + x;", "-3; Negate(-3); -3; Negate(3); x"},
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
    // The number in If[n] is the index of the first else statement in the flat child list, where
    // the condition is 0: with x and y assigned in the first body and z in the second, the list is
    // a, x, y, z and n is 3. An empty first body gives 1, and an If without else shows no number.
    // The operators and / or share one level and group from the left, so a or b and c is And(Or(a,
    // b), c). A compound assignment becomes a plain Assign that repeats its target, and x pays 5
    // adds the payment to x.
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
        {"pays 100 on \"2025-01-15\" in \"EUR\";", "Pays(100 on 2025-01-15 in EUR)"},
        {"if c { pays 100; } if c { pays 1 on \"2025-01-15\" } if c { pays 1 in \"GBP\" }",
         "If(c; Pays(100)); If(c; Pays(1 on 2025-01-15)); If(c; Pays(1 in GBP))"},
        {"x = (pays 100);", "Assign(x, Pays(100))"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.code), c.expected) << c.code;
}

TEST(Parser, MarketForms) {
    // The first argument decides how the rest is read. A currency code is priced against USD
    // unless a second currency follows, so its second argument is never a date; another text is
    // kept as an asset name, and its second argument is the date. The match is exact: lower-case
    // eur is an asset, and blanks around AAPL stay in the name.
    const Case cases[] = {
        {"Spot(\"EUR\");", "Spot(EUR/USD)"},
        {"Spot(\"USD\");", "Spot(USD/USD)"},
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
    // A call and its operator build the same node, so pow(2, 3) prints like 2 ** 3. One trailing
    // comma is allowed in arguments and in arrays. Methods and indexes wrap what stands before
    // them, so x.append(1).mean() has the Append inside the Mean, and each further link makes the
    // tree one level deeper.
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

TEST(Parser, Errors) {
    // The column is that of the token the parser had reached, often the one after the faulty part.
    // min(1); reports column 7, the semicolon, because arguments are counted once the call is
    // read, and -true fails at column 10 for the same reason. Bad dates, currencies and day
    // counters are placed at their own string instead. Running out of text names the last
    // character, as in a + at column 3. For cvg the arguments are first checked to be strings,
    // then the dates and then the day counter, so "bad" is reported only when the third argument
    // is a string.
    const Case cases[] = {
        {"exp = 1;", "Parsing error: Error at line 1, column 1: Reserved keyword"},
        {"x = 1; exp = 2;", "Parsing error: Error at line 1, column 8: Reserved keyword"},
        {"\n\nexp = 1;", "Parsing error: Error at line 3, column 1: Reserved keyword"},
        {"max = 1;", "Parsing error: Error at line 1, column 1: Reserved keyword"},
        {"Spot += 1;", "Parsing error: Error at line 1, column 1: Reserved keyword"},
        {"for range in r { }", "Parsing error: Error at line 1, column 5: Reserved keyword"},
        {"if x > 0 then y = 1; end", "Parsing error: Error at line 1, column 10: Expected token OpenCurlyParen, found Then"},
        {"if a { } else if b { }", "Parsing error: Error at line 1, column 15: Expected token OpenCurlyParen, found If"},
        {"x = 1\ny = 2;", "Parsing error: Error at line 2, column 1: Expected token Semicolon, found Identifier(\"y\")"},
        {"x = 1", "Parsing error: Error at line 1, column 5: Expected token Semicolon, found EOF"},
        {"if c { pays 100 }", "Parsing error: Error at line 1, column 17: Expected expression, found CloseCurlyParen"},
        {"pays 100 in \"EUR\" on \"2025-01-15\";", "Parsing error: Error at line 1, column 19: Expected expression, found On"},
        {"a[0] = 1;", "Parsing error: Error at line 1, column 6: Expected token Semicolon, found Assign"},
        {";", "Parsing error: Error at line 1, column 1: Expected expression, found Semicolon"},
        {"if c { } ;", "Parsing error: Error at line 1, column 10: Expected expression, found Semicolon"},
        {"}", "Parsing error: Error at line 1, column 1: Expected expression, found CloseCurlyParen"},
        {"else { }", "Parsing error: Error at line 1, column 1: Expected expression, found Else"},
        {"for i in r { if c {", "Parsing error: Error at line 1, column 19: Unexpected end of input in if body"},
        {"if c { x = 1; } else {", "Parsing error: Error at line 1, column 22: Unexpected end of input in else body"},
        {"for i in r {", "Parsing error: Error at line 1, column 12: Unexpected end of input in for body"},
        {"for 1 in r { }", "Parsing error: Error at line 1, column 5: Expected variable name"},
        {"for i of r { }", "Parsing error: Error at line 1, column 7: Expected 'in' after variable"},
        {"a < b < c;", "Parsing error: Error at line 1, column 7: Expected token Semicolon, found Inferior"},
        {"(a < b < c);", "Parsing error: Error at line 1, column 8: Expected token CloseParen, found Inferior"},
        {"(a == b == c);", "Parsing error: Error at line 1, column 9: Expected token CloseParen, found Equal"},
        {"a +", "Parsing error: Error at line 1, column 3: Unexpected end of expression"},
        {"x = a >", "Parsing error: Error at line 1, column 7: Expected expression, found EOF"},
        {"if a and { }", "Parsing error: Error at line 1, column 10: Expected expression, found OpenCurlyParen"},
        {"not x;", "Parsing error: Error at line 1, column 1: Expected expression, found Not"},
        {"* 2;", "Parsing error: Error at line 1, column 1: Expected expression, found Multiply"},
        {"(a).mean();", "Parsing error: Error at line 1, column 4: Expected token Semicolon, found Dot"},
        {"min(a, b).mean();", "Parsing error: Error at line 1, column 10: Expected token Semicolon, found Dot"},
        {"x = Spot(\"EUR\").mean();", "Parsing error: Error at line 1, column 16: Expected token Semicolon, found Dot"},
        {"Spot(\"EUR\", \"2025-01-15\");", "parsing currency at line 1, column 13: Invalid value error: Invalid currency: '2025-01-15'"},
        {"Spot(\"AAPL\", \"x\");", "parsing date \"x\" (YYYY-MM-DD) at line 1, column 14: Date parsing error: input contains invalid characters"},
        {"Spot(\"AAPL\", \"2025-01-15\", \"x\");", "Parsing error: Error at line 1, column 26: Expected token CloseParen, found Comma"},
        {"Spot(x);", "Parsing error: Error at line 1, column 6: Invalid string, expected string literal"},
        {"Spot \"EUR\";", "Parsing error: Error at line 1, column 6: Expected token OpenParen, found String(\"EUR\")"},
        {"DF(\"x\", 1);", "parsing date \"x\" (YYYY-MM-DD) at line 1, column 4: Date parsing error: input contains invalid characters"},
        {"DF(\"2025-01-15\", 1);", "Parsing error: Error at line 1, column 18: Invalid string, expected string literal"},
        {"RateIndex(\"SOFR\", \"2025-01-15\");", "Parsing error: Error at line 1, column 31: Expected token Comma, found CloseParen"},
        {"RateIndex(\"SOFR\", \"bad\", \"2025-01-15\");", "parsing date \"bad\" (YYYY-MM-DD) at line 1, column 19: Date parsing error: input contains invalid characters"},
        {"pays 1 on \"2025-02-30\";", "parsing date \"2025-02-30\" (YYYY-MM-DD) at line 1, column 11: Date parsing error: input is out of range"},
        {"pays 1 in \"eur\";", "parsing currency at line 1, column 11: Invalid value error: Invalid currency: 'eur'"},
        {"Spot(\" EUR \");", "parsing currency at line 1, column 6: Invalid value error: Invalid currency: ' EUR ' (a "
                             "currency is its code, without white space)"},
        {"pays 1 in \"USD\u2028\";", "parsing currency at line 1, column 11: Invalid value error: Invalid currency: "
                                      "'USD\\u2028' (a currency is its code, without white space)"},
        {"pays 1 on 2;", "Parsing error: Error at line 1, column 11: Invalid string, expected string literal"},
        {"min(1);", "Parsing error: Error at line 1, column 7: Invalid number of arguments: min takes 2 to 100 arguments, found 1"},
        {"max();", "Parsing error: Error at line 1, column 6: Invalid number of arguments: max takes 2 to 100 arguments, found 0"},
        {"exp();", "Parsing error: Error at line 1, column 6: Invalid number of arguments: exp takes 1 argument, found 0"},
        {"exp(1, 2);", "Parsing error: Error at line 1, column 10: Invalid number of arguments: exp takes 1 argument, found 2"},
        {"pow(2);", "Parsing error: Error at line 1, column 7: Invalid number of arguments: pow takes 2 arguments, found 1"},
        {"fif(1, 2, 3);", "Parsing error: Error at line 1, column 13: Invalid number of arguments: fif takes 4 arguments, found 3"},
        {"range(1);", "Parsing error: Error at line 1, column 9: Invalid number of arguments: range takes 2 arguments, found 1"},
        {"cvg(\"2025-01-01\", \"2025-02-01\");", "Parsing error: Error at line 1, column 32: Invalid number of arguments: cvg takes 3 arguments, found 2"},
        {"exp 1;", "Parsing error: Error at line 1, column 5: Expected token OpenParen, found Value(Some(1.0), None)"},
        {"min(1 2);", "Parsing error: Error at line 1, column 7: Expected comma or closing parenthesis"},
        {"[1 2];", "Parsing error: Error at line 1, column 4: Expected comma or closing bracket"},
        {"min(, 1);", "Parsing error: Error at line 1, column 5: Expected expression, found Comma"},
        {"cvg(x, \"2025-01-01\", \"Actual360\");", "Parsing error: Error at line 1, column 34: Invalid argument, expected string"},
        {"cvg(\"2024-13-01\", \"2025-01-01\", \"Actual360\");", "parsing date \"2024-13-01\" (YYYY-MM-DD) at line 1, column 5: Date parsing error: input is out of range"},
        {"cvg(\"2024-01-01\", \"2025-01-01\", \"ACT360\");", "parsing day counter at line 1, column 33: Invalid value error: Invalid day counter: 'ACT360'"},
        {"cvg(\"bad\", \"2025-01-01\", x);", "Parsing error: Error at line 1, column 28: Invalid argument, expected string"},
        {"cvg(\"bad\", \"2025-01-01\", \"ACT\");", "parsing date \"bad\" (YYYY-MM-DD) at line 1, column 5: Date parsing error: input contains invalid characters"},
        {"x.append();", "Parsing error: Error at line 1, column 11: append expects one argument"},
        {"x.append(1, 2);", "Parsing error: Error at line 1, column 15: append expects one argument"},
        {"x.mean(1);", "Parsing error: Error at line 1, column 10: mean expects no arguments"},
        {"x.std(1);", "Parsing error: Error at line 1, column 9: std expects no arguments"},
        {"x.sum();", "Parsing error: Error at line 1, column 8: Unknown method"},
        {"x.(1);", "Parsing error: Error at line 1, column 3: Expected method name"},
        {"x.mean;", "Parsing error: Error at line 1, column 7: Expected token OpenParen, found Semicolon"},
        {"x[1", "Parsing error: Error at line 1, column 3: Expected token CloseBracket, found EOF"},
        // Operands whose tree tells a kind the operation does not take.
        {"v = -true;", "Parsing error: Error at line 1, column 10: 'unary minus' expects a number, found a boolean"},
        {"v = [1, 2] * 2;", "Parsing error: Error at line 1, column 15: '*' expects a number, found an array"},
        {"v = exp([1]);", "Parsing error: Error at line 1, column 13: 'exp' expects a number, found an array"},
        {"v = max(range(1, 2), 3);", "Parsing error: Error at line 1, column 24: 'max' expects a number, found an array"},
        {"v = [1] and 1;", "Parsing error: Error at line 1, column 14: 'and' expects a boolean, found an array"},
        {"v = 1 > \"a\";", "Parsing error: Error at line 1, column 12: '>' expects a number, found a text"},
        {"if 1 { }", "Parsing error: Error at line 1, column 6: 'if' expects a boolean, found a number"},
        {"for i in 5 { }", "Parsing error: Error at line 1, column 12: 'for' expects an array, found a number"},
        // One amount expression per payment; a word where `on` belongs is named.
        {"w = 0; w pays 100 \"EUR\";", "Parsing error: Error at line 1, column 19: 'pays' expects one amount "
                                       "expression, found another one starting with \"EUR\" (an operator missing?)"},
        {"pays a b;", "Parsing error: Error at line 1, column 8: 'pays' expects one amount expression, found another "
                      "one starting with 'b' (an operator missing?)"},
        {"value pays 1 at \"2026-04-02\";", "Parsing error: Error at line 1, column 14: Expected 'on' before the "
                                             "payment date, found 'at'"},
        {"RateIndex(\"SOFR\", \"2025-07-15\", \"2025-01-15\");", "Parsing error: Error at line 1, column 46: "
         "RateIndex(\"SOFR\", \"2025-07-15\", \"2025-01-15\"): the period must end after it starts"},
        {"RateIndex(\"SOFR\", \"2025-01-15\", \"2025-01-15\");", "Parsing error: Error at line 1, column 46: "
         "RateIndex(\"SOFR\", \"2025-01-15\", \"2025-01-15\"): the period must end after it starts"},
        {"v = [1][\"0\"];", "Parsing error: Error at line 1, column 12: 'array index' expects a number, found a text"},
        {"v = [1].mean() + [2];", "Parsing error: Error at line 1, column 21: '+' expects a number, found an array"},
    };
    for (const Case& c : cases) {
        const std::string shown = parse(c.code);
        EXPECT_EQ(shown, c.expected) << c.code;
        // The expected columns are written by hand, so a wrong one could agree with a wrong
        // result. This check is independent of the table and fails if the place is past the end of
        // its line or the text.
        EXPECT_TRUE(placed_inside(c.code, shown)) << c.code << ": " << shown;
    }
}

TEST(Parser, MinMaxArgumentBounds) {
    // Builds a call with count numbered arguments: min with 2 gives min(0, 1); and a count of 0
    // gives empty parentheses.
    auto call = [](const std::string& name, int count) {
        std::string code = name + "(";
        for (int i = 0; i < count; ++i) code += (i ? ", " : "") + std::to_string(i);
        return code + ");";
    };
    for (const std::string name : {"min", "max"}) {
        EXPECT_TRUE(parse_script_code(call(name, 2)).ok());
        EXPECT_TRUE(parse_script_code(call(name, 100)).ok());
        // One below the lower bound, one above the upper bound, and no arguments at all; 2 and 100
        // above are the bounds themselves.
        for (int count : {0, 1, 101}) {
            Result<Node> block = parse_script_code(call(name, count));
            ASSERT_FALSE(block.ok());
            // Only this part of the message is searched for, because the column changes with the
            // length of the call.
            EXPECT_NE(block.error().to_string().find(": Invalid number of arguments"), std::string::npos);
        }
    }
}

TEST(Parser, CursorAndColumns) {
    // The current token's place; past the last token, the text's last character.
    Lexer lexer("x = 1\n  + 2");
    // The scan comes first, since the parser is given both the tokens and the end position that
    // the lexer holds afterwards.
    std::vector<Token> tokens = *lexer.scan_all();
    Parser parser(std::move(tokens), lexer.end_position());
    // Five places for x, =, 1, + and 2. The lexer makes a Newline token after the 1, but the
    // cursor passes over it, so {1, 6} does not appear. The two further {2, 5} entries are reads
    // past the last token, which fall back to the end position.
    const std::pair<std::size_t, std::size_t> places[] = {{1, 1}, {1, 3}, {1, 5}, {2, 3}, {2, 5}, {2, 5}, {2, 5}};
    for (const auto& [line, column] : places) {
        EXPECT_EQ(std::make_pair(parser.line(), parser.column()), std::make_pair(line, column));
        // Called seven times for five visible tokens, so the last calls also check that advancing
        // beyond the end leaves the cursor at Eof.
        parser.advance();
    }
    EXPECT_TRUE(parser.current().is(TokenKind::Eof));

    // This parser gets no end position. The result of tokenize() is dereferenced unchecked, so the
    // text given here has to be one that scans.
    Parser comma(*tokenize(", x"));
    Result<void> expected = comma.expect(Token::of(TokenKind::CloseParen));
    ASSERT_FALSE(expected.ok());
    EXPECT_EQ(expected.error().to_string(),
              "Parsing error: Error at line 1, column 1: Expected token CloseParen, found Comma");
    // A failed expect() must not consume the token, or the caller could no longer name it or try
    // another reading.
    EXPECT_EQ(comma.position(), 0u);

    Parser reserved(*tokenize("Spot"));
    // Spot scans as a plain identifier, so it is the parser and not the lexer that reserves the
    // name. The number below fails earlier, for not being an identifier, and the message prints
    // the expected token with "Any" in place of a name.
    Result<Node> variable = reserved.parse_variable();
    ASSERT_FALSE(variable.ok());
    EXPECT_EQ(variable.error().to_string(), "Parsing error: Error at line 1, column 1: Reserved keyword");
    Parser number(*tokenize("1"));
    EXPECT_EQ(number.parse_variable().error().to_string(),
              "Parsing error: Error at line 1, column 1: Expected token Identifier(\"Any\"), found "
              "Value(Some(1.0), None)");
    EXPECT_EQ(Parser({}).parse_statement().error().to_string(),
              "Parsing error: Error at line 1, column 1: Unexpected end of expression");
}

// Hostile nesting ends in an error, not in a stack overflow or in a tree too
// deep for the passes that walk it; ordinary depths parse.
TEST(Parser, NestingIsBounded) {
    auto repeat = [](const std::string& piece, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += piece;
        return out;
    };
    const std::size_t deep = 20000;
    // The cases reach the limit by different routes. Open brackets and braces are counted by the
    // lexer, which refuses the 200th. A run of minus signs opens no bracket, and repeated
    // .append(1) or [0] close theirs at once, so the bracket depth never passes 1; there the
    // parser has to bound its own recursion and the depth of the tree it builds.
    const std::string hostile[] = {
        "x = " + repeat("(", deep) + "1" + repeat(")", deep) + ";",
        "x = " + repeat("-", deep) + "y;",
        "x = " + repeat("[", deep) + repeat("]", deep) + ";",
        "x = a" + repeat(".append(1)", deep) + ";",
        "x = a" + repeat("[0]", deep) + ";",
        repeat("if c { ", deep) + repeat("} ", deep),
        repeat("for i in r { ", deep) + repeat("} ", deep),
        "pays " + repeat("(", deep) + "1" + repeat(")", deep) + ";",
    };
    for (const std::string& code : hostile) {
        Result<Node> block = parse_script_code(code);
        // Fatal, because error() is read next and exists only when parsing failed.
        ASSERT_FALSE(block.ok()) << code.substr(0, 40);
        const std::string text = block.error().to_string();
        // rfind from position 0 can match only at the start, so this is a prefix test. The column
        // is left open since it differs from case to case, while the line is 1 because none of the
        // texts has a line break.
        EXPECT_EQ(text.rfind("Parsing error: Error at line 1, column "), 0u) << text;
        EXPECT_NE(text.find(": Nesting too deep"), std::string::npos) << text;
    }

    const std::size_t ordinary = 100;
    // What counts is the depth of the tree, not the length of the code. Chains of + and - or of **
    // stay one node, so 20000 links pass. Each change between * and / nests once more, so 300
    // pieces give about 600 levels, and 900 appends give 900; both are meant to fit. The last case
    // opens 100 braces and 2 parentheses, well under the lexer's limit of 200.
    const std::string fine[] = {
        "x = " + repeat("(", ordinary) + "1" + repeat(")", ordinary) + ";",
        "x = 1" + repeat(" + 1", deep) + ";",  // a flat chain is one node, however long
        "x = 1" + repeat(" + 1 - 2", deep) + ";",
        "x = 2" + repeat(" ** 2", deep) + ";",
        "x = 1" + repeat(" * 2 / 3", 300) + ";",
        "x = a" + repeat(".append(1)", 900) + ";",
        repeat("if c { ", ordinary) + "x = -(-(y));" + repeat("} ", ordinary),
    };
    for (const std::string& code : fine) EXPECT_TRUE(parse_script_code(code).ok()) << code.substr(0, 40);
}

}  // namespace
}  // namespace corvane
