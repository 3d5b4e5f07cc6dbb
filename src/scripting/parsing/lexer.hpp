// The script lexer: turns the code text of one event into tokens. The text is
// decoded once into Unicode scalar values; every look-ahead is an index into them,
// and a read past the end sees U+0000. A U+0000 in the text itself is refused.
// Each token carries the line and column of its first character; the end of the
// text is placed on its last character, so that every position lies inside it.
//
// A text is bounded before it is built into tokens and a tree: its size is checked
// before it is decoded (`check_code_size`), and the scan stops at the first bracket
// that opens `max_open_brackets` levels deep ("Error at line L, column C: Nesting
// too deep", as the parser words it), a depth the parser
// refuses anyway (each level it opens spends a recursion of its nesting budget), so
// that deep nesting costs no more than the text up to that bracket.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "foundation/errors/result.hpp"
#include "scripting/parsing/token.hpp"

namespace corvane {

// The bytes an event's code may hold: far beyond any product's code, small enough
// that its tokens and tree stay within a few hundred megabytes.
inline constexpr std::size_t max_code_bytes = std::size_t{1} << 22;
// The bytes the code of all of a product's events may hold in all: the same bound,
// so that a product's tokens and trees together stay within it too.
inline constexpr std::size_t max_product_code_bytes = max_code_bytes;
// Brackets open at once at which the scan stops.
inline constexpr std::size_t max_open_brackets = 200;

// Refuses a code text longer than `max_code_bytes`, naming its size.
Result<void> check_code_size(std::string_view code);

class Lexer {
public:
    explicit Lexer(std::string_view code);

    // Every token up to the end, without the final EOF; the first error ends the scan.
    Result<std::vector<Token>> scan_all();
    // One token, after skipping white space (not line feeds) and comments.
    Result<Token> scan_token();
    // Where a parser reports the end of the text: its last character (line 1,
    // column 1 for an empty text).
    TextPosition end_position() const { return last_; }

private:
    // The token that starts at `start` (white space and comments already skipped).
    Result<Token> scan_token_at(std::size_t start);
    char32_t peek() const;
    char32_t peek_next() const;
    void advance();
    Token scan_word(char32_t first);
    // A bracket's token, counted among the open ones.
    Result<Token> opened(TokenKind kind, std::size_t start);
    Token closed(TokenKind kind);
    Result<Token> scan_string();
    Result<Token> scan_number(std::size_t start);
    void skip_comment();
    // Parsing error "{message} at line {}, column {}" for the character at `index`.
    CoreError error_at(std::string_view message, std::size_t index) const;

    std::vector<char32_t> characters_;
    std::size_t position_ = 0;
    // The line of `position_`, where that line starts, and the place of the last
    // character moved past.
    std::size_t line_ = 1;
    std::size_t line_start_ = 0;
    TextPosition last_;
    std::size_t open_brackets_ = 0;
};

// Tokens of a whole code text, without the final EOF.
Result<std::vector<Token>> tokenize(std::string_view code);

}  // namespace corvane
