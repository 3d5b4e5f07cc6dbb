// Built-in calls (exp, ln, pow, min, max, fif, cvg, range), argument lists, array
// literals and the postfix chain of indexing and append/mean/std.
#include "scripting/parsing/parser.hpp"
#include "scripting/parsing/parser_nesting.hpp"
#include "time/daycounters/day_counter.hpp"

namespace corvane {
namespace {

// Reads the constructs that take a list or follow a value, and builds one node from each.
// parse_primary sends calls and literals here, and hands a finished array or variable to the
// postfix loop. Arguments, elements and indexes are read by parse_logical, so they can hold
// further calls and arrays. An argument list is left with the cursor on its closing parenthesis,
// which the caller must consume. Where operand kinds are checked, that happens before the operands
// are moved into their node.
struct Builtin {
    std::string_view name;
    NodeKind kind;
    std::size_t min_arguments;
    std::size_t max_arguments;
};

// parse_primary holds its own list of these names, and only an identifier on that list is sent to
// this table. A name added here alone would still be read as a variable. Both bounds are
// inclusive.
constexpr Builtin builtins[] = {
    {"exp", NodeKind::Exp, 1, 1},     {"ln", NodeKind::Ln, 1, 1},       {"pow", NodeKind::Pow, 2, 2},
    {"min", NodeKind::Min, 2, 100},   {"max", NodeKind::Max, 2, 100},   {"fif", NodeKind::Fif, 4, 4},
    {"cvg", NodeKind::Cvg, 3, 3},     {"range", NodeKind::Range, 2, 2},
};

}  // namespace

Result<Node> Parser::parse_builtin_call() {
    const Builtin* builtin = nullptr;
    for (const Builtin& b : builtins) {
        if (current().is_identifier(b.name)) builtin = &b;
    }
    if (builtin == nullptr) return error("Expected expression, found " + to_string(current()));
    advance();

    // A string node is built from its text alone, so starts[i] records where argument i begins,
    // for the cvg errors below.
    std::vector<TextPosition> starts;
    std::vector<Node> arguments = CORVANE_TRY(parse_arguments(&starts));
    CORVANE_TRY(expect(Token::of(TokenKind::CloseParen)));
    advance();
    // The count is checked once the list has been read, so a syntax error inside an argument is
    // reported first. pow(1) gives "pow takes 2 arguments, found 1", and min(1) gives "min takes 2
    // to 100 arguments, found 1". The cvg branch relies on this check when it indexes three
    // arguments.
    if (arguments.size() < builtin->min_arguments || arguments.size() > builtin->max_arguments) {
        const std::string takes = builtin->min_arguments == builtin->max_arguments
                                      ? std::to_string(builtin->min_arguments)
                                      : std::to_string(builtin->min_arguments) + " to " +
                                            std::to_string(builtin->max_arguments);
        return error("Invalid number of arguments: " + std::string(builtin->name) + " takes " + takes +
                     (builtin->max_arguments == 1 ? " argument" : " arguments") + ", found " +
                     std::to_string(arguments.size()));
    }

    if (builtin->kind == NodeKind::Cvg) {
        // Validated here, parsed again by the evaluator: the node keeps the texts.
        const StringLiteral start{CORVANE_TRY(string_argument(arguments[0])), starts[0]};
        const StringLiteral end{CORVANE_TRY(string_argument(arguments[1])), starts[1]};
        const StringLiteral day_counter{CORVANE_TRY(string_argument(arguments[2])), starts[2]};
        CORVANE_TRY(parse_date_text(start));
        CORVANE_TRY(parse_date_text(end));
        if (Result<DayCounter> dc = day_counter_from_str(day_counter.text); !dc) {
            return wrap_error_at(std::move(dc).error(), "parsing day counter", day_counter.at);
        }
    }

    if (builtin->kind != NodeKind::Cvg) {
        CORVANE_TRY(check_operands(arguments, operation_name(builtin->kind), ValueKind::Number));
    }
    Node node = Node::empty(builtin->kind);
    node.add_children(std::move(arguments));
    return node;
}

// Leaves the cursor on the closing parenthesis. An empty list gives no arguments, and a comma
// before the parenthesis is accepted: (1, 2,) yields two, because the loop condition sees the
// parenthesis after the comma. When `starts` is given, it gains one position per argument, in the
// same order.
Result<std::vector<Node>> Parser::parse_arguments(std::vector<TextPosition>* starts) {
    CORVANE_TRY(expect(Token::of(TokenKind::OpenParen)));
    advance();
    std::vector<Node> arguments;
    while (!current().is(TokenKind::CloseParen)) {
        if (starts != nullptr) starts->push_back(current().position);
        arguments.push_back(CORVANE_TRY(parse_logical()));
        if (current().is(TokenKind::CloseParen)) break;
        if (!current().is(TokenKind::Comma)) return error("Expected comma or closing parenthesis");
        advance();
    }
    return arguments;
}

// Elements may be of different kinds, as none is checked here. [] gives a node with no children,
// and [1, 2,] one with two.
Result<Node> Parser::parse_array_literal() {
    CORVANE_TRY(expect(Token::of(TokenKind::OpenBracket)));
    advance();
    nodes::Array array;
    while (!current().is(TokenKind::CloseBracket)) {
        array.children.push_back(CORVANE_TRY(parse_logical()));
        if (current().is(TokenKind::CloseBracket)) break;
        if (!current().is(TokenKind::Comma)) return error("Expected comma or closing bracket");
        advance();
    }
    CORVANE_TRY(expect(Token::of(TokenKind::CloseBracket)));
    advance();
    return Node(std::move(array));
}

// Loops instead of recursing, each link taking the previous result as a child: x.append(3)[0]
// becomes an ArrayIndex over an Append of x and 3. A target with no `.` or `[` after it comes back
// unchanged.
Result<Node> Parser::parse_method_call(Node target) {
    // Each link of the chain wraps the target one level deeper.
    NestingGuard nesting(*this);
    while (true) {
        if (current().is(TokenKind::Dot)) {
            CORVANE_TRY(nesting.add(1));
            advance();
            if (!current().is(TokenKind::Identifier)) return error("Expected method name");
            const std::string method = current().text;
            advance();
            std::vector<TextPosition> starts;
    std::vector<Node> arguments = CORVANE_TRY(parse_arguments(&starts));
            CORVANE_TRY(expect(Token::of(TokenKind::CloseParen)));
            advance();
            if (method == "append") {
                if (arguments.size() != 1) return error("append expects one argument");
                nodes::Append append;
                append.children.push_back(std::move(target));
                append.children.push_back(std::move(arguments[0]));
                target = Node(std::move(append));
            } else if (method == "mean") {
                if (!arguments.empty()) return error("mean expects no arguments");
                CORVANE_TRY(check_operand(target, "mean", ValueKind::Array));
                nodes::Mean mean;
                mean.children.push_back(std::move(target));
                target = Node(std::move(mean));
            } else if (method == "std") {
                if (!arguments.empty()) return error("std expects no arguments");
                CORVANE_TRY(check_operand(target, "std", ValueKind::Array));
                nodes::Std std_node;
                std_node.children.push_back(std::move(target));
                target = Node(std::move(std_node));
            } else {
                return error("Unknown method");
            }
        } else if (current().is(TokenKind::OpenBracket)) {
            CORVANE_TRY(nesting.add(1));
            advance();
            Node index = CORVANE_TRY(parse_logical());
            CORVANE_TRY(expect(Token::of(TokenKind::CloseBracket)));
            // Both checks must come before the moves below, which take the contents of `index` and
            // `target`.
            CORVANE_TRY(check_operand(target, "array index", ValueKind::Array));
            CORVANE_TRY(check_operand(index, "array index", ValueKind::Number));
            advance();
            // The index sits in its own box and the array is the only child, so code walking the
            // children does not meet the index there.
            nodes::ArrayIndex indexed{{}, Box<Node>(std::move(index))};
            indexed.children.push_back(std::move(target));
            target = Node(std::move(indexed));
        } else {
            return target;
        }
    }
}

}  // namespace corvane
