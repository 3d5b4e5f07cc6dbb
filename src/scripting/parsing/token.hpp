// Token: one lexical token of the product scripting language, with the line and
// column of its first character, which the parser's errors report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace corvane {

// In this order; the names are the printed names (Eof prints as "EOF").
enum class TokenKind : std::uint8_t {
    Value,
    Identifier,
    String,
    Plus,
    PlusAssign,
    Minus,
    MinusAssign,
    Multiply,
    MultiplyAssign,
    Divide,
    DivideAssign,
    Assign,
    Equal,
    NotEqual,
    And,
    Or,
    Not,
    Pays,
    On,
    In,
    Superior,
    Inferior,
    SuperiorOrEqual,
    InferiorOrEqual,
    OpenParen,
    CloseParen,
    OpenCurlyParen,
    CloseCurlyParen,
    OpenBracket,
    CloseBracket,
    If,
    Then,
    Else,
    End,
    Comma,
    Dot,
    Power,
    For,
    Semicolon,
    Newline,
    Eof,
};

std::string_view name(TokenKind kind);

// A place in a code text: line and column from 1, the column counted in characters.
struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 1;
};

struct Token {
    TokenKind kind = TokenKind::Eof;
    // Value: a number literal has `number`, true/false have `boolean`.
    std::optional<double> number;
    std::optional<bool> boolean;
    // Identifier and String: the word or the literal's text.
    std::string text;
    // Where its first character stands; not part of equality.
    TextPosition position;

    static Token of(TokenKind kind) { return Token{kind, std::nullopt, std::nullopt, {}, {}}; }
    static Token number_value(double v) { return Token{TokenKind::Value, v, std::nullopt, {}, {}}; }
    static Token bool_value(bool b) { return Token{TokenKind::Value, std::nullopt, b, {}, {}}; }
    static Token identifier(std::string t) {
        return Token{TokenKind::Identifier, std::nullopt, std::nullopt, std::move(t), {}};
    }
    static Token string(std::string t) {
        return Token{TokenKind::String, std::nullopt, std::nullopt, std::move(t), {}};
    }

    bool is(TokenKind k) const { return kind == k; }
    bool is_identifier(std::string_view t) const { return kind == TokenKind::Identifier && text == t; }

    // Same kind; for Value both payloads equal (a NaN equals nothing); for
    // Identifier and String the texts byte for byte.
    friend bool operator==(const Token& a, const Token& b);
};

// The printed form used in parse errors:
// Plus, Identifier("rate"), String("a\"b"), Value(Some(1.0), None), EOF.
std::string to_string(const Token& token);
std::ostream& operator<<(std::ostream& out, const Token& token);

}  // namespace corvane
