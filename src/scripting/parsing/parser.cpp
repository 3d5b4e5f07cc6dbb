/*
 * Supplies what the grammar rules stand on: the token cursor, the building of errors, checks on
 * operands and names, and parse_program(), which gathers statements into a Block. Rules look at
 * current(), test it, and move on with advance(). Most errors take their place from current(), so
 * a check has to run before the cursor leaves the offending token; otherwise the position must be
 * saved and passed to wrap_error_at().
 */
#include "scripting/parsing/parser.hpp"

#include <array>

#include "foundation/text/readable_text.hpp"
#include "scripting/parsing/lexer.hpp"
#include "scripting/parsing/parser_nesting.hpp"

namespace corvane {

// The scan refuses no nesting the parser would take: every bracket's content is an
// expression or a statement, each opening a recursion.
static_assert(Parser::recursion_cost * (max_open_brackets + 1) > Parser::max_nesting);

namespace {

// Names no variable, assignment target or loop variable may take.
constexpr std::array<std::string_view, 19> reserved_words = {
    "if",  "else", "and", "or",  "true", "false", "Spot", "RateIndex", "DF",    "pays",
    "exp", "ln",   "pow", "min", "max",  "cvg",   "fif",  "in",        "range",
};

// An empty result means the tree alone cannot tell the kind, and check_operand() then lets the
// operand through.
std::optional<ValueKind> kind_of(const Node& node) {
    switch (node.kind()) {
        case NodeKind::String: return ValueKind::Text;
        case NodeKind::Array:
        case NodeKind::Range: return ValueKind::Array;
        case NodeKind::True:
        case NodeKind::False:
        case NodeKind::Equal:
        case NodeKind::NotEqual:
        case NodeKind::Superior:
        case NodeKind::SuperiorOrEqual:
        case NodeKind::Inferior:
        case NodeKind::InferiorOrEqual:
        case NodeKind::And:
        case NodeKind::Or:
        case NodeKind::Not: return ValueKind::Boolean;
        case NodeKind::Variable:
        case NodeKind::ArrayIndex:
        case NodeKind::Append:
        case NodeKind::Block:
        case NodeKind::Assign:
        case NodeKind::If:
        case NodeKind::For: return std::nullopt;
        // Kinds not listed above count as numbers, so a new node kind that gives something else
        // needs its own case, or valid operands would be refused.
        default: return ValueKind::Number;
    }
}

std::string_view kind_text(ValueKind kind) {
    switch (kind) {
        case ValueKind::Number: return "a number";
        case ValueKind::Boolean: return "a boolean";
        case ValueKind::Text: return "a text";
        // Leaves the switch for the final return, so that every path returns a text.
        case ValueKind::Array: break;
    }
    return "an array";
}

}  // namespace

// The refusal carries the position of the current token, not that of the operand. A comparison
// used where a number is expected gives "expects a number, found a boolean".
Result<void> Parser::check_operand(const Node& operand, std::string_view operation, ValueKind expected) const {
    const std::optional<ValueKind> found = kind_of(operand);
    if (!found || *found == expected) return {};
    return error("'" + std::string(operation) + "' expects " + std::string(kind_text(expected)) + ", found " +
                 std::string(kind_text(*found)));
}

Result<void> Parser::check_operands(const std::vector<Node>& operands, std::string_view operation,
                                    ValueKind expected) const {
    // The first mismatch ends the check; an empty list passes.
    for (const Node& operand : operands) CORVANE_TRY(check_operand(operand, operation, expected));
    return {};
}

Parser::Parser(std::vector<Token> tokens, TextPosition end)
    : tokens_(std::move(tokens)), eof_(Token::of(TokenKind::Eof)) {
    // current() hands out eof_ once the tokens run out, so this position is what errors at the end
    // of the text report.
    eof_.position = end;
}

const Token& Parser::current() const { return position_ < tokens_.size() ? tokens_[position_] : eof_; }

// Line feeds after the token being left are skipped too, so current() is not a Newline after a
// move. position_ may run past the last token, which current() answers with eof_.
void Parser::advance() {
    ++position_;
    while (position_ < tokens_.size() && tokens_[position_].is(TokenKind::Newline)) ++position_;
}

// Only tests the token; the caller still has to call advance() to consume it.
Result<void> Parser::expect(const Token& expected) const {
    if (current() == expected) return {};
    return error_expected(expected, current());
}

CoreError Parser::error(std::string_view message) const {
    return CoreError::parsing("Error at line " + std::to_string(line()) + ", column " +
                              std::to_string(column()) + ": " + std::string(message));
}

CoreError Parser::error_expected(const Token& expected, const Token& found) const {
    return error("Expected token " + to_string(expected) + ", found " + to_string(found));
}

// Reads the position at the time of the call, so it suits a failure whose cause is still the
// current token.
CoreError Parser::wrap_error(CoreError inner, std::string_view context) const {
    return wrap_error_at(std::move(inner), context, current().position);
}

CoreError Parser::wrap_error_at(CoreError inner, std::string_view context, TextPosition at) const {
    return CoreError::with_context(std::move(inner), std::string(context) + " at line " + std::to_string(at.line) +
                                                         ", column " + std::to_string(at.column));
}

Result<void> Parser::check_reserved(std::string_view name) const {
    // The lexer already turns words such as if and true into tokens of their own, so from its
    // output the names caught here are those it leaves as identifiers, such as Spot or min.
    for (std::string_view word : reserved_words) {
        if (word == name) return error("Reserved keyword");
    }
    return {};
}

Result<Node> Parser::parse_variable() {
    if (!current().is(TokenKind::Identifier)) return error_expected(Token::identifier("Any"), current());
    // Copied before advance(), after which current() is the next token. The reserved check also
    // comes first, so that its error points at the name itself.
    std::string name = current().text;
    CORVANE_TRY(check_reserved(name));
    advance();
    return Node(nodes::Variable{std::nullopt, std::move(name), {}});
}

Result<std::string> Parser::string_argument(const Node& node) const {
    if (!node.is<nodes::String>()) return error("Invalid argument, expected string");
    return node.as<nodes::String>().text;
}

Result<Date> Parser::parse_date_text(const StringLiteral& literal) const {
    Result<Date> date = Date::parse_with_format(literal.text, "%Y-%m-%d");
    if (!date) {
        // The saved position of the literal is used because the cursor may have moved past it by
        // now.
        return wrap_error_at(std::move(date).error(),
                             "parsing date \"" + readable_text(literal.text) + "\" (YYYY-MM-DD)", literal.at);
    }
    return date;
}

Result<Currency> Parser::parse_currency_text(const StringLiteral& literal) const {
    Result<Currency> currency = currency_from_code(literal.text);
    if (!currency) return wrap_error_at(std::move(currency).error(), "parsing currency", literal.at);
    return currency;
}

Result<Node> Parser::parse_program() {
    nodes::Block block;
    while (!current().is(TokenKind::Eof)) {
        // Handles line feeds ahead of the first statement, which no advance() has skipped yet. A
        // text of line feeds alone gives an empty Block.
        if (current().is(TokenKind::Newline)) {
            advance();
            continue;
        }
        // parse_statement() has to consume a token or fail, or this loop would not end.
        block.children.push_back(CORVANE_TRY(parse_statement()));
    }
    return Node(std::move(block));
}

}  // namespace corvane
