// Expressions, by precedence from lowest: and/or, one comparison, + -, * /, **,
// then the primaries with their prefix + and -. Infix levels group left to right.
#include "scripting/parsing/parser.hpp"
#include "scripting/parsing/parser_nesting.hpp"

namespace corvane {
namespace {

Node binary(NodeKind kind, Node left, Node right) {
    Node node = Node::empty(kind);
    node.add_child(std::move(left));
    node.add_child(std::move(right));
    return node;
}

Node negated(Node term) {
    nodes::Negate negate;
    negate.children.push_back(std::move(term));
    return Node(std::move(negate));
}

// Sub(a, b, c) as Add(a, Negate(b), Negate(c)).
Node negated_terms(Node difference) {
    std::vector<Node>& terms = difference.children();
    nodes::Add sum;
    sum.children.reserve(terms.size());
    for (std::size_t i = 0; i < terms.size(); ++i) {
        sum.children.push_back(i == 0 ? std::move(terms[i]) : negated(std::move(terms[i])));
    }
    return Node(std::move(sum));
}

// The node kind of an infix operator of a level, if the token is one.
std::optional<NodeKind> logical_operator(TokenKind kind) {
    if (kind == TokenKind::And) return NodeKind::And;
    if (kind == TokenKind::Or) return NodeKind::Or;
    return std::nullopt;
}

std::optional<NodeKind> comparison_operator(TokenKind kind) {
    switch (kind) {
        case TokenKind::Equal: return NodeKind::Equal;
        case TokenKind::NotEqual: return NodeKind::NotEqual;
        case TokenKind::Superior: return NodeKind::Superior;
        case TokenKind::Inferior: return NodeKind::Inferior;
        case TokenKind::SuperiorOrEqual: return NodeKind::SuperiorOrEqual;
        case TokenKind::InferiorOrEqual: return NodeKind::InferiorOrEqual;
        default: return std::nullopt;
    }
}

std::optional<NodeKind> additive_operator(TokenKind kind) {
    if (kind == TokenKind::Plus) return NodeKind::Add;
    if (kind == TokenKind::Minus) return NodeKind::Sub;
    return std::nullopt;
}

std::optional<NodeKind> multiplicative_operator(TokenKind kind) {
    if (kind == TokenKind::Multiply) return NodeKind::Mul;
    if (kind == TokenKind::Divide) return NodeKind::Div;
    return std::nullopt;
}

// The kind of operand an infix operator takes.
ValueKind operand_kind(NodeKind kind) {
    return kind == NodeKind::And || kind == NodeKind::Or ? ValueKind::Boolean : ValueKind::Number;
}

std::optional<NodeKind> power_operator(TokenKind kind) {
    if (kind == TokenKind::Power) return NodeKind::Pow;
    return std::nullopt;
}

}  // namespace

// One left-grouping infix level. With `end_check`, an operator directly before
// the end of the code is "Unexpected end of expression"; without it the missing
// operand is reported by the primary level.
//
// A chain of one operator is one node holding every operand, read from the left
// (a - b - c is Sub(a, b, c)), so a long flat chain does not deepen the tree. A
// chain that mixes + and - stays one sum, each subtracted term negated (a + b - c
// is Add(a, b, Negate(c)): the same numbers, since x - y and x + (-y) are equal).
// Any other change of operator wraps the chain built so far one level deeper,
// which spends 1 of the nesting budget.
Result<Node> Parser::parse_infix(std::optional<NodeKind> (*operator_of)(TokenKind),
                                 Result<Node> (Parser::*next_level)(), bool end_check) {
    NestingGuard nesting(*this);
    Node left = CORVANE_TRY((this->*next_level)());
    std::optional<NodeKind> chain;  // the kind of `left` when this loop built it
    while (std::optional<NodeKind> kind = operator_of(current().kind)) {
        advance();
        if (end_check && current().is(TokenKind::Eof)) return error("Unexpected end of expression");
        Node right = CORVANE_TRY((this->*next_level)());
        if (!chain) CORVANE_TRY(check_operand(left, operation_name(*kind), operand_kind(*kind)));
        CORVANE_TRY(check_operand(right, operation_name(*kind), operand_kind(*kind)));
        if (chain == kind) {
            left.add_child(std::move(right));
            continue;
        }
        const bool additive = (*kind == NodeKind::Add || *kind == NodeKind::Sub) &&
                              (chain == NodeKind::Add || chain == NodeKind::Sub);
        if (additive) {
            if (chain == NodeKind::Sub) left = negated_terms(std::move(left));
            left.add_child(*kind == NodeKind::Sub ? negated(std::move(right)) : std::move(right));
            chain = NodeKind::Add;
            continue;
        }
        CORVANE_TRY(nesting.add(1));
        left = binary(*kind, std::move(left), std::move(right));
        chain = kind;
    }
    return left;
}

// Every expression, nested ones included, starts here and opens one recursion.
Result<Node> Parser::parse_logical() {
    NestingGuard nesting(*this);
    CORVANE_TRY(nesting.add(recursion_cost));
    return parse_infix(logical_operator, &Parser::parse_comparison, true);
}

Result<std::vector<Node>> Parser::parse_condition() {
    NestingGuard nesting(*this);
    CORVANE_TRY(nesting.add(recursion_cost));
    std::vector<Node> condition;
    condition.push_back(CORVANE_TRY(parse_infix(logical_operator, &Parser::parse_comparison, false)));
    return condition;
}

Result<Node> Parser::parse_comparison() {
    Node left = CORVANE_TRY(parse_additive());
    std::optional<NodeKind> kind = comparison_operator(current().kind);
    if (!kind) return left;
    NestingGuard nesting(*this);
    CORVANE_TRY(nesting.add(1));
    const std::size_t line = this->line();
    const std::size_t column = this->column();
    advance();
    Node right = CORVANE_TRY(parse_additive());
    CORVANE_TRY(check_operand(left, operation_name(*kind), ValueKind::Number));
    CORVANE_TRY(check_operand(right, operation_name(*kind), ValueKind::Number));
    Node comparison = binary(*kind, std::move(left), std::move(right));
    *comparison.written() = nodes::Written{*kind, line, column};
    return comparison;
}

Result<Node> Parser::parse_additive() {
    return parse_infix(additive_operator, &Parser::parse_multiplicative, true);
}

Result<Node> Parser::parse_multiplicative() {
    return parse_infix(multiplicative_operator, &Parser::parse_power, true);
}

Result<Node> Parser::parse_power() { return parse_infix(power_operator, &Parser::parse_primary, true); }

Result<Node> Parser::parse_primary() {
    while (current().is(TokenKind::Plus)) advance();  // a unary plus builds nothing

    const Token& token = current();
    switch (token.kind) {
        case TokenKind::OpenParen: {
            advance();
            Node inner = CORVANE_TRY(parse_logical());
            CORVANE_TRY(expect(Token::of(TokenKind::CloseParen)));
            advance();
            return inner;
        }
        case TokenKind::Minus: {
            advance();
            if (current().is(TokenKind::Value) && current().number) {
                const double value = *current().number;
                advance();
                return Node(nodes::Constant{-value});
            }
            NestingGuard nesting(*this);
            CORVANE_TRY(nesting.add(recursion_cost));
            Node operand = CORVANE_TRY(parse_primary());
            CORVANE_TRY(check_operand(operand, "unary minus", ValueKind::Number));
            nodes::Negate negate;
            negate.children.push_back(std::move(operand));
            return Node(std::move(negate));
        }
        case TokenKind::OpenBracket: {
            Node array = CORVANE_TRY(parse_array_literal());
            return parse_method_call(std::move(array));
        }
        case TokenKind::Value: {
            const Token value = token;
            advance();
            if (value.boolean) return *value.boolean ? Node(nodes::True{}) : Node(nodes::False{});
            return Node(nodes::Constant{value.number.value_or(0.0)});
        }
        case TokenKind::String: {
            std::string text = token.text;
            advance();
            return Node(nodes::String{std::move(text)});
        }
        case TokenKind::Identifier: {
            const std::string& name = token.text;
            if (name == "exp" || name == "ln" || name == "pow" || name == "min" || name == "max" ||
                name == "fif" || name == "cvg" || name == "range") {
                return parse_builtin_call();
            }
            if (name == "Spot") return parse_spot();
            if (name == "DF") return parse_df();
            if (name == "RateIndex") return parse_rate_index();
            Node variable = CORVANE_TRY(parse_variable());
            return parse_method_call(std::move(variable));
        }
        case TokenKind::Pays: return parse_pays();
        default: return error("Expected expression, found " + to_string(token));
    }
}

}  // namespace corvane
