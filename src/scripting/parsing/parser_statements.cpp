// Statements: if, for, assignments, compound assignments, payments and
// expression statements. A line break never ends a statement; only `;` and `}` do.
#include "foundation/errors/internal_fault.hpp"
#include "scripting/parsing/parser.hpp"
#include "scripting/parsing/parser_nesting.hpp"

namespace corvane {

// Picks a statement form from the current token and, after an identifier, from the token behind
// it; what matches no form is read as an expression. The assignment methods receive a target
// already parsed and need the cursor on the operator. If and for read their blocks through
// parse_body, which calls back here, so each nested statement spends recursion_cost of the nesting
// budget until its guard is destroyed. Assignments and expressions require a semicolon, while
// blocks end at their brace.
Result<Node> Parser::parse_statement() {
    NestingGuard nesting(*this);
    CORVANE_TRY(nesting.add(recursion_cost));

    const Token& token = current();
    switch (token.kind) {
        case TokenKind::Eof: return error("Unexpected end of expression");
        case TokenKind::Pays: {
            Node pays = CORVANE_TRY(parse_pays());
            // Optional, since a payment may end the code, or stand before `}` once it has an `on`
            // or `in` clause. A bare `pays 100 }` has already failed in parse_pays, which does not
            // stop at a brace.
            if (current().is(TokenKind::Semicolon)) advance();
            return pays;
        }
        case TokenKind::If: return parse_if();
        case TokenKind::For: return parse_for();
        case TokenKind::Identifier:
            if (position_ + 1 < tokens_.size()) {
                // Only an operator directly behind the name makes an assignment. In `x[0] = 1;`
                // the second token is `[`, so the text is read as an expression and then refused,
                // because `=` stands where the semicolon is expected.
                switch (tokens_[position_ + 1].kind) {
                    case TokenKind::PlusAssign:
                    case TokenKind::MinusAssign:
                    case TokenKind::MultiplyAssign:
                    case TokenKind::DivideAssign: {
                        Node target = CORVANE_TRY(parse_variable());
                        return parse_compound_assignment(std::move(target));
                    }
                    case TokenKind::Assign: {
                        Node target = CORVANE_TRY(parse_variable());
                        return parse_assignment(std::move(target));
                    }
                    // `x pays 100;` becomes Assign(x, Add(x, Pays(100))), so the payment is added
                    // to the variable's value.
                    case TokenKind::Pays: {
                        Node target = CORVANE_TRY(parse_variable());
                        Node pays = CORVANE_TRY(parse_pays());
                        if (current().is(TokenKind::Semicolon)) advance();
                        nodes::Add sum;
                        sum.children.push_back(target.clone());
                        sum.children.push_back(std::move(pays));
                        nodes::Assign assign;
                        assign.children.push_back(std::move(target));
                        assign.children.push_back(Node(std::move(sum)));
                        return Node(std::move(assign));
                    }
                    default: break;
                }
            }
            break;
        default: break;
    }

    Node expression = CORVANE_TRY(parse_logical());
    CORVANE_TRY(expect(Token::of(TokenKind::Semicolon)));
    advance();
    return expression;
}

// Needs the cursor just after the opening brace and consumes the closing one. Statements are
// appended to what the vector already holds, which lets parse_if put both branches into one list.
// The end of the code is tested here so that the message names the block, in place of
// parse_statement's general one.
Result<void> Parser::parse_body(std::vector<Node>& statements, std::string_view end_message) {
    while (true) {
        if (current().is(TokenKind::CloseCurlyParen)) {
            advance();
            return {};
        }
        if (current().is(TokenKind::Eof)) return error(end_message);
        statements.push_back(CORVANE_TRY(parse_statement()));
    }
}

Result<Node> Parser::parse_if() {
    CORVANE_TRY(expect(Token::of(TokenKind::If)));
    advance();
    std::vector<Node> condition = CORVANE_TRY(parse_condition());
    CORVANE_TRY(check_operand(condition.front(), "if", ValueKind::Boolean));
    CORVANE_TRY(expect(Token::of(TokenKind::OpenCurlyParen)));
    advance();

    nodes::If node;
    node.children = std::move(condition);
    CORVANE_TRY(parse_body(node.children, "Unexpected end of input in if body"));
    if (current().is(TokenKind::Else)) {
        advance();
        CORVANE_TRY(expect(Token::of(TokenKind::OpenCurlyParen)));
        advance();
        // The children are the condition, then the statements of both branches. With two
        // statements in the first branch, else_start is 1 + 2 = 3, the index of the first else
        // statement; with an empty else block it equals the number of children.
        node.else_start = node.children.size();
        CORVANE_TRY(parse_body(node.children, "Unexpected end of input in else body"));
    }
    return Node(std::move(node));
}

Result<Node> Parser::parse_for() {
    CORVANE_TRY(expect(Token::of(TokenKind::For)));
    advance();
    if (!current().is(TokenKind::Identifier)) return error("Expected variable name");
    CORVANE_TRY(check_reserved(current().text));
    std::string name = current().text;
    advance();
    if (!current().is(TokenKind::In) && !current().is_identifier("in")) {
        return error("Expected 'in' after variable");
    }
    advance();
    Node iterable = CORVANE_TRY(parse_logical());
    CORVANE_TRY(check_operand(iterable, "for", ValueKind::Array));
    CORVANE_TRY(expect(Token::of(TokenKind::OpenCurlyParen)));
    advance();

    std::vector<Node> body;
    CORVANE_TRY(parse_body(body, "Unexpected end of input in for body"));
    return Node(nodes::For{std::nullopt, std::move(name), std::move(body), Box<Node>(std::move(iterable))});
}

Result<Node> Parser::parse_assignment(Node target) {
    CORVANE_TRY(expect(Token::of(TokenKind::Assign)));
    advance();
    Node value = CORVANE_TRY(parse_logical());
    CORVANE_TRY(expect(Token::of(TokenKind::Semicolon)));
    advance();
    nodes::Assign assign;
    assign.children.push_back(std::move(target));
    assign.children.push_back(std::move(value));
    return Node(std::move(assign));
}

// The right side is read whole before the operation is built: `x *= 2 + 3;` gives Assign(x, Mul(x,
// Add(2, 3))).
Result<Node> Parser::parse_compound_assignment(Node target) {
    const TokenKind op = current().kind;
    advance();
    Node value = CORVANE_TRY(parse_logical());
    CORVANE_TRY(expect(Token::of(TokenKind::Semicolon)));
    advance();

    NodeKind kind = NodeKind::Add;
    switch (op) {
        case TokenKind::PlusAssign: kind = NodeKind::Add; break;
        case TokenKind::MinusAssign: kind = NodeKind::Sub; break;
        case TokenKind::MultiplyAssign: kind = NodeKind::Mul; break;
        case TokenKind::DivideAssign: kind = NodeKind::Div; break;
        // parse_statement calls this method only for the four operators above.
        default: raise_internal_fault("internal error: entered unreachable code");
    }
    Node operation = Node::empty(kind);
    // Cloned here because the target itself is moved into the Assign below.
    operation.add_child(target.clone());
    operation.add_child(std::move(value));
    nodes::Assign assign;
    assign.children.push_back(std::move(target));
    assign.children.push_back(std::move(operation));
    return Node(std::move(assign));
}

}  // namespace corvane
