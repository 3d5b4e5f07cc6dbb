/*
 * Checks how script text is cut into tokens: which tokens come out, how they print, where they
 * stand and which error a bad text gives. Two tables run through lex(), which folds tokens or
 * error into one string, so a wrong success and a wrong failure both show as a plain text
 * difference. The position checks drive a Lexer directly, because they also need the end position
 * it holds after scanning. The Token checks build tokens by hand, which keeps printing and
 * equality apart from scanning.
 */
#include "scripting/parsing/lexer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace corvane {
namespace {

// The printed forms of the tokens of `code`, joined by blanks, or the error text.
std::string lex(const std::string& code) {
    Result<std::vector<Token>> tokens = tokenize(code);
    if (!tokens) return tokens.error().to_string();
    std::string out;
    // The blank goes in front of a token only once out holds text, so an empty script gives an
    // empty string and a single token gets no leading blank.
    for (const Token& token : *tokens) out += (out.empty() ? "" : " ") + to_string(token);
    return out;
}

TEST(Lexer, Tokens) {
    struct Case {
        std::string code;
        std::string tokens;
    };
    // Operators take the longest form that exists: no token joins ** and =, so **= splits into
    // Power and Assign. A number needs a digit before its point but none after it, so .5 is a Dot
    // and then 5.0, while 3. is 3.0. A comment stops before its line break, which still yields
    // Newline. The case with wide blanks is written as adjacent literals because a hex escape
    // takes in the hex digits after it, and b or c would become part of it.
    const Case cases[] = {
        {"", ""},
        {" \t  ", ""},
        {"\n", "Newline"},
        {"x=1", "Identifier(\"x\") Assign Value(Some(1.0), None)"},
        {"a != b", "Identifier(\"a\") NotEqual Identifier(\"b\")"},
        {"+ += - -= * *= / /= = == < <= > >=",
         "Plus PlusAssign Minus MinusAssign Multiply MultiplyAssign Divide DivideAssign Assign Equal Inferior "
         "InferiorOrEqual Superior SuperiorOrEqual"},
        {"**=", "Power Assign"},
        {"(){}[],.;", "OpenParen CloseParen OpenCurlyParen CloseCurlyParen OpenBracket CloseBracket Comma Dot Semicolon"},
        {"if then else end and or not for pays on in",
         "If Then Else End And Or Not For Pays On In"},
        {"true false True IF Spot exp",
         "Value(None, Some(true)) Value(None, Some(false)) Identifier(\"True\") Identifier(\"IF\") "
         "Identifier(\"Spot\") Identifier(\"exp\")"},
        {"3.", "Value(Some(3.0), None)"},
        {".5", "Dot Value(Some(5.0), None)"},
        {"1e", "Value(Some(1.0), None) Identifier(\"e\")"},  // no digit after e: no exponent
        {"0.25 007", "Value(Some(0.25), None) Value(Some(7.0), None)"},
        {"x_1 \xC3\xBFx x\xC2\xB2", "Identifier(\"x_1\") Identifier(\"\xC3\xBFx\") Identifier(\"x\xC2\xB2\")"},
        {"a # note\nb", "Identifier(\"a\") Newline Identifier(\"b\")"},
        {"a // note\nb", "Identifier(\"a\") Newline Identifier(\"b\")"},
        {"\"a#b//c\"", "String(\"a#b//c\")"},
        {"\"a\\nb\"", "String(\"a\\\\nb\")"},  // a backslash is an ordinary character
        {"\"two\nlines\"", "String(\"two\\nlines\")"},
        {"x\r\ny", "Identifier(\"x\") Newline Identifier(\"y\")"},
        {"a\xC2\xA0" "b\xE3\x80\x80" "c", "Identifier(\"a\") Identifier(\"b\") Identifier(\"c\")"},
        {"a # comment", "Identifier(\"a\")"},
    };
    for (const Case& c : cases) EXPECT_EQ(lex(c.code), c.tokens) << c.code;
}

TEST(Lexer, Errors) {
    struct Case {
        std::string code;
        std::string error;
    };
    // Texts with a NUL pass their length, since a std::string built from the bare literal would
    // end there. Bracket depth is shared by the three kinds: 150 opened, 100 closed and 150 opened
    // reach 150 - 100 + 150 = 200 at column 400, and the mixed case meets its 200th opener at
    // column 4 + 200 = 204. Numbers are quoted up to 400 characters: 400 nines appear whole, but
    // 0. with 400 zeros and a 1 is 403 long, so only 0. and 398 zeros are shown.
    const Case cases[] = {
        {"a ! b", "Parsing error: Invalid character: ! at line 1, column 3"},
        {"1.2.3", "Parsing error: Invalid numeric literal '1.2.3': invalid float literal at line 1, column 1"},
        {"x = 1..", "Parsing error: Invalid numeric literal '1..': invalid float literal at line 1, column 5"},
        {"_x", "Parsing error: Invalid character: _ at line 1, column 1"},
        {"\xC2\xB2", "Parsing error: Invalid character: \xC2\xB2 at line 1, column 1"},
        {"a ^ 2", "Parsing error: Invalid character: ^ at line 1, column 3"},
        {"\"ab", "Parsing error: Unterminated string literal at line 1, column 1"},
        // A NUL is refused where it stands, never read as the end of the text.
        {std::string("a\0 ?", 4), "Parsing error: code holds a NUL character (U+0000) at line 1, column 2"},
        {std::string("x \"a\0b\"", 7), "Parsing error: code holds a NUL character (U+0000) at line 1, column 5"},
        {std::string("a # x\0\nb", 9), "Parsing error: code holds a NUL character (U+0000) at line 1, column 6"},
        {"ab\n  ?", "Parsing error: Invalid character: ? at line 2, column 3"},
        {"\t?", "Parsing error: Invalid character: ? at line 1, column 2"},
        {"\"a\nb\" ?", "Parsing error: Invalid character: ? at line 2, column 4"},
        {"x\r\n$", "Parsing error: Invalid character: $ at line 2, column 1"},
        {"\xC3\xA9\xC3\xA9 %", "Parsing error: Invalid character: % at line 1, column 4"},  // columns count characters
        {"a \xFF", "Parsing error: Invalid character: \xEF\xBF\xBD at line 1, column 3"},  // ill-formed UTF-8
        // No exponents, and no literal beyond the range of a double.
        {"x = 1e6;", "Parsing error: Invalid numeric literal starting '1e': numbers are written without an exponent "
                     "(1000000, not 1e6; 0.0025, not 2.5e-3) at line 1, column 5"},
        {"2.5e-3", "Parsing error: Invalid numeric literal starting '2.5e': numbers are written without an exponent "
                   "(1000000, not 1e6; 0.0025, not 2.5e-3) at line 1, column 1"},
        {"1E+2", "Parsing error: Invalid numeric literal starting '1E': numbers are written without an exponent "
                 "(1000000, not 1e6; 0.0025, not 2.5e-3) at line 1, column 1"},
        {std::string(400, '9'), "Parsing error: Invalid numeric literal '" + std::string(400, '9') +
                                    "': the number does not fit a 64-bit float at line 1, column 1"},
        {"0." + std::string(400, '0') + "1", "Parsing error: Invalid numeric literal '0." + std::string(398, '0') +
                                                 "... (403 characters)': the number does not fit a 64-bit float at "
                                                 "line 1, column 1"},
        {"x = 1;\x07", "Parsing error: Invalid character: \\x07 at line 1, column 7"},
        {"x = 1;\x1b[2J", "Parsing error: Invalid character: \\x1b at line 1, column 7"},
        // The scan stops at the bracket that opens 200 deep, brackets of every kind counted and
        // closed ones given back; a text past its size is refused before it is read.
        {std::string(200, '('), "Parsing error: Error at line 1, column 200: Nesting too deep"},
        {"x = " + std::string(100, '[') + std::string(99, '{') + "(" + std::string(400000, ')'),
         "Parsing error: Error at line 1, column 204: Nesting too deep"},
        {std::string(150, '(') + std::string(100, ')') + std::string(150, '['),
         "Parsing error: Error at line 1, column 400: Nesting too deep"},
        {std::string(4194305, ' '), "Parsing error: code of 4194305 bytes is longer than the 4194304 bytes an "
                                    "event's code may hold"},
    };
    // The label is cut to 60 bytes because some cases run to megabytes and would flood a failure
    // report.
    for (const Case& c : cases) EXPECT_EQ(lex(c.code), c.error) << c.code.substr(0, 60);
    // 199 open brackets is the deepest nesting accepted. The 300 closers exceed the openers by
    // 101, and the next 199 openers must still pass, so a surplus closer must not wrap the depth
    // round to a huge value.
    EXPECT_TRUE(tokenize(std::string(199, '(') + std::string(300, ')') + std::string(199, '[')));
    // Exactly the size limit passes; the table above refuses one byte more.
    EXPECT_TRUE(tokenize(std::string(4194304, ' ')));
}

TEST(Lexer, PositionsLieInsideTheText) {
    struct Case {
        std::string code;
        std::vector<std::pair<std::size_t, std::size_t>> tokens;  // line, column of each token
        std::pair<std::size_t, std::size_t> end;
    };
    const Case cases[] = {
        {"", {}, {1, 1}},
        {"x = 1;\n  if", {{1, 1}, {1, 3}, {1, 5}, {1, 6}, {1, 7}, {2, 3}}, {2, 4}},
        {"\xC3\xA9 \"a\nb\" z", {{1, 1}, {1, 3}, {2, 4}}, {2, 4}},
        {"x # note\n", {{1, 1}, {1, 9}}, {1, 9}},
        {"if ", {{1, 1}}, {1, 3}},
    };
    for (const Case& c : cases) {
        Lexer lexer(c.code);
        Result<std::vector<Token>> tokens = lexer.scan_all();
        ASSERT_TRUE(tokens) << c.code;
        std::vector<std::pair<std::size_t, std::size_t>> positions;
        for (const Token& token : *tokens) positions.emplace_back(token.position.line, token.position.column);
        EXPECT_EQ(positions, c.tokens) << c.code;
        // Read after scan_all() has gone through the text, because the end position belongs to the
        // lexer and is not part of the token list.
        EXPECT_EQ(std::make_pair(lexer.end_position().line, lexer.end_position().column), c.end) << c.code;
    }
}

TEST(Token, PrintedForms) {
    struct Case {
        Token token;
        std::string printed;
    };
    // The string that starts with a NUL needs its length of 3, or it would be built empty. Control
    // characters, the no-break space and the lone combining accent print as escapes, so they can
    // be seen in an error message, while an ordinary accented letter prints as itself.
    const Case cases[] = {
        {Token::of(TokenKind::SuperiorOrEqual), "SuperiorOrEqual"},
        {Token::of(TokenKind::Eof), "EOF"},
        {Token::identifier("rate"), "Identifier(\"rate\")"},
        {Token::string("2025-01-15"), "String(\"2025-01-15\")"},
        {Token::string("q\"b\\s\r\t"), "String(\"q\\\"b\\\\s\\r\\t\")"},
        {Token::string(std::string("\0\x01\x7f", 3)), "String(\"\\0\\u{1}\\u{7f}\")"},
        {Token::string("a\xC2\xA0z\xCC\x81\xC3\xA9"), "String(\"a\\u{a0}z\\u{301}\xC3\xA9\")"},
        {Token::number_value(1.0), "Value(Some(1.0), None)"},
        {Token::number_value(2.5), "Value(Some(2.5), None)"},
        {Token::number_value(1e16), "Value(Some(1e16), None)"},
        {Token::number_value(1.5e-5), "Value(Some(1.5e-5), None)"},
        {Token::number_value(std::numeric_limits<double>::infinity()), "Value(Some(inf), None)"},
        {Token::bool_value(false), "Value(None, Some(false))"},
    };
    for (const Case& c : cases) EXPECT_EQ(to_string(c.token), c.printed);
}

TEST(Token, Equality) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(Token::number_value(1.0), Token::number_value(1.0));
    // NaN differs from itself under IEEE comparison and tokens follow that, so two token lists
    // holding a NaN would not compare equal.
    EXPECT_NE(Token::number_value(nan), Token::number_value(nan));
    EXPECT_NE(Token::number_value(1.0), Token::bool_value(true));
    EXPECT_NE(Token::bool_value(true), Token::bool_value(false));
    EXPECT_EQ(Token::identifier("a"), Token::identifier("a"));
    EXPECT_NE(Token::identifier("a"), Token::string("a"));
    EXPECT_NE(Token::identifier("a"), Token::identifier("A"));
    EXPECT_EQ(Token::of(TokenKind::Comma), Token::of(TokenKind::Comma));
}

}  // namespace
}  // namespace corvane
