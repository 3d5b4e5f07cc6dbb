// The script lexer: turns the code text of one event into tokens. The text is
// decoded once into Unicode scalar values; every look-ahead is an index into them,
// and U+0000 (also what any read past the end sees) marks the end of the text.
// Line and column are counted only when an error is reported.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/errors/result.hpp"
#include "scripting/parsing/token.hpp"

namespace corvane {

class Lexer {
public:
    explicit Lexer(std::string_view code);

    // Every token up to the end, without the final EOF; the first error ends the scan.
    Result<std::vector<Token>> scan_all();
    // One token, after skipping white space (not line feeds) and comments.
    Result<Token> scan_token();

private:
    char32_t peek() const;
    char32_t peek_next() const;
    void advance();
    Token scan_word(char32_t first);
    Result<Token> scan_string();
    Result<Token> scan_number(std::size_t start);
    void skip_comment();
    // Parsing error "{message} at line {}, column {}" for the character at `index`.
    CoreError error_at(std::string_view message, std::size_t index) const;

    std::vector<char32_t> characters_;
    std::size_t position_ = 0;
};

// Tokens of a whole code text, without the final EOF.
Result<std::vector<Token>> tokenize(std::string_view code);

}  // namespace corvane
