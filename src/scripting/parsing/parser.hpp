// Parser: the recursive-descent parser of one script event, from its tokens to a
// `Block` node. One token of look-ahead (statements also peek one further).
//
// Errors report the line and column of the current token, and past the last token
// those of the text's last character, so that every position lies inside the text.
//
// Nesting is bounded so that hostile code can neither exhaust the stack here nor
// build a tree too deep for the passes that walk it. Out of a budget of
// `max_nesting`, each open recursion (a statement body, a nested expression, a
// unary minus) spends `recursion_cost` (these use several kilobytes of stack in
// the parser) and each operator of a chain or link of a postfix chain spends 1
// (these deepen only the tree). The tree depth stays within about `max_nesting`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors/result.hpp"
#include "scripting/nodes/node.hpp"
#include "scripting/parsing/token.hpp"

namespace corvane {

// The kind of value an expression gives, where its tree alone tells it.
enum class ValueKind : std::uint8_t { Number, Boolean, Text, Array };

class Parser {
public:
    static constexpr std::size_t max_nesting = 1000;
    static constexpr std::size_t recursion_cost = 5;

    // `end` is where the end of the text is reported (Lexer::end_position).
    explicit Parser(std::vector<Token> tokens, TextPosition end = {});

    // The whole event: a Block of its statements.
    Result<Node> parse_program();

    // Statements.
    Result<Node> parse_statement();
    Result<Node> parse_assignment(Node target);
    Result<Node> parse_compound_assignment(Node target);
    Result<Node> parse_for();

    // Market look-ups and payments.
    Result<Node> parse_spot();
    Result<Node> parse_df();
    Result<Node> parse_rate_index();
    Result<Node> parse_pays();
    Result<Node> expect_string_literal();
    // A string literal's text and where it stands, for a refusal of its text.
    struct StringLiteral {
        std::string text;
        TextPosition at;
    };
    Result<StringLiteral> string_literal();

    // Expressions, lowest precedence first.
    Result<Node> parse_logical();
    Result<std::vector<Node>> parse_condition();
    Result<Node> parse_comparison();
    Result<Node> parse_additive();
    Result<Node> parse_multiplicative();
    Result<Node> parse_power();
    Result<Node> parse_primary();

    // Built-in calls, arrays and postfix chains.
    // `starts`, when given, receives where each argument begins.
    Result<std::vector<Node>> parse_arguments(std::vector<TextPosition>* starts = nullptr);
    Result<Node> parse_array_literal();
    Result<Node> parse_method_call(Node target);

    // Cursor and errors.
    const Token& current() const;
    void advance();
    Result<void> expect(const Token& expected) const;
    CoreError error(std::string_view message) const;
    CoreError error_expected(const Token& expected, const Token& found) const;
    CoreError wrap_error(CoreError inner, std::string_view context) const;
    CoreError wrap_error_at(CoreError inner, std::string_view context, TextPosition at) const;
    Result<void> check_reserved(std::string_view name) const;
    Result<Node> parse_variable();
    Result<std::string> string_argument(const Node& node) const;
    // Refuses an operand whose tree tells a kind of value other than `expected`
    // ("'*' expects a number, found an array"); a variable or an element passes,
    // its kind being known only when the script runs.
    Result<void> check_operand(const Node& operand, std::string_view operation, ValueKind expected) const;
    Result<void> check_operands(const std::vector<Node>& operands, std::string_view operation,
                                ValueKind expected) const;

    std::size_t position() const { return position_; }
    std::size_t line() const { return current().position.line; }
    std::size_t column() const { return current().position.column; }

private:
    // Counts levels of nesting for as long as it lives.
    class NestingGuard;

    Result<Node> parse_infix(std::optional<NodeKind> (*operator_of)(TokenKind),
                             Result<Node> (Parser::*next_level)(), bool end_check);
    Result<Node> parse_if();
    Result<Node> parse_builtin_call();
    // A literal's text read as a date or a currency; a refusal points at the literal.
    Result<Date> parse_date_text(const StringLiteral& literal) const;
    Result<Currency> parse_currency_text(const StringLiteral& literal) const;
    // Statements up to and past the closing brace of a body.
    Result<void> parse_body(std::vector<Node>& statements, std::string_view end_message);

    std::vector<Token> tokens_;
    Token eof_;
    std::size_t position_ = 0;
    std::size_t nesting_ = 0;
};

}  // namespace corvane
