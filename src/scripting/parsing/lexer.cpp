/*
 * Turns script text into tokens in one forward pass over decoded characters. tokenize() checks the
 * byte size, builds a Lexer and runs scan_all(), which calls scan_token() until it gives Eof or an
 * error. scan_token() skips blanks and comments and notes where the token begins; scan_token_at()
 * then consumes one character and either picks a token from it or hands over to the string, number
 * or word scanner. Those scanners share one cursor and move it through advance(), which alone
 * keeps the line, the line start and the last position in step with it.
 */
#include "scripting/parsing/lexer.hpp"

#include <charconv>
#include <cstdlib>
#include <string>

#include "foundation/text/readable_text.hpp"
#include "scripting/parsing/unicode_classes.hpp"

namespace corvane {
namespace {

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// A NUL is refused wherever it stands (a string literal or a comment included):
// the text is read whole, never cut at it.
constexpr std::string_view nul_message = "code holds a NUL character (U+0000)";

enum class NumberForm { Valid, Malformed, OutOfRange };

// Decimal digits with an optional point, to the nearest double. A run whose value
// is beyond the range of a double (or so small that it would round to zero) is
// refused rather than read as an infinity or a zero.
NumberForm convert_number(const std::string& run, double& value) {
    const char* begin = run.data();
    const char* end = begin + run.size();
    auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::fixed);
    // from_chars can succeed on a mere prefix, so where it stopped is tested first: for 1.2.3 it
    // reads 1.2, stops at the second point and leaves ec clear.
    if (ptr != end) return NumberForm::Malformed;
    if (ec == std::errc::result_out_of_range) return NumberForm::OutOfRange;
    return ec == std::errc() ? NumberForm::Valid : NumberForm::Malformed;
}

// The literal as quoted in a message, by the rule of all outside text.
std::string quoted_literal(const std::string& run) { return "'" + readable_text(run) + "'"; }

}  // namespace

// Positions index decoded characters, not bytes, so a column counts a multi-byte letter once.
Lexer::Lexer(std::string_view code) : characters_(decode_utf8(code)) {}

// U+0000 stands for both the end and a real NUL, so code that must tell them apart compares
// position_ with the size first, as scan_token() and scan_string() do.
char32_t Lexer::peek() const { return position_ < characters_.size() ? characters_[position_] : U'\0'; }

char32_t Lexer::peek_next() const {
    return position_ + 1 < characters_.size() ? characters_[position_ + 1] : U'\0';
}

void Lexer::advance() {
    if (position_ >= characters_.size()) return;
    // Recorded before the move, so last_ names the character being passed; a line feed counts as
    // the last column of the line it ends.
    last_ = TextPosition{line_, position_ - line_start_ + 1};
    if (characters_[position_] == U'\n') {
        ++line_;
        line_start_ = position_ + 1;
    }
    ++position_;
}

CoreError Lexer::error_at(std::string_view message, std::size_t index) const {
    std::size_t line = 1;
    std::size_t column = index + 1;
    for (std::size_t i = 0; i < index && i < characters_.size(); ++i) {
        if (characters_[i] == U'\n') {
            ++line;
            column = index - i;
        }
    }
    return CoreError::parsing(std::string(message) + " at line " + std::to_string(line) + ", column " +
                              std::to_string(column));
}

Result<std::vector<Token>> Lexer::scan_all() {
    std::vector<Token> tokens;
    while (true) {
        Token token = CORVANE_TRY(scan_token());
        if (token.is(TokenKind::Eof)) return tokens;
        tokens.push_back(std::move(token));
    }
}

// Stops on the line feed without consuming it, so a commented line still yields its Newline token.
// It stops on a NUL too, which the next pass of scan_token() then refuses.
void Lexer::skip_comment() {
    while (position_ < characters_.size() && peek() != U'\n' && peek() != U'\0') advance();
}

Result<Token> Lexer::scan_token() {
    while (true) {
        while (position_ < characters_.size() && peek() != U'\n' && is_unicode_white_space(peek())) advance();
        // Tested before the dispatch, so that the U+0000 case in scan_token_at() is reached only
        // by a NUL in the text.
        if (position_ >= characters_.size()) return Token::of(TokenKind::Eof);
        if (peek() == U'#' || (peek() == U'/' && peek_next() == U'/')) {
            skip_comment();
            continue;
        }
        const std::size_t start = position_;
        // Taken before scanning, since a line feed or a string over several lines changes line_
        // and line_start_.
        const TextPosition at{line_, start - line_start_ + 1};
        Result<Token> token = scan_token_at(start);
        if (token) token->position = at;
        return token;
    }
}

Result<Token> Lexer::scan_token_at(std::size_t start) {
    const char32_t c = peek();
    // The cursor passes c before the dispatch, so the scanners begin on the second character and
    // reach the first through start, c or position_ - 1.
    advance();
    // Consumes the next character when it is `next`.
    auto follows = [this](char32_t next) {
        if (peek() != next) return false;
        advance();
        return true;
    };
    switch (c) {
        case U'\0': return error_at(nul_message, start);
        case U'\n': return Token::of(TokenKind::Newline);
        case U'(': return opened(TokenKind::OpenParen, start);
        case U')': return closed(TokenKind::CloseParen);
        case U'{': return opened(TokenKind::OpenCurlyParen, start);
        case U'}': return closed(TokenKind::CloseCurlyParen);
        case U'[': return opened(TokenKind::OpenBracket, start);
        case U']': return closed(TokenKind::CloseBracket);
        case U',': return Token::of(TokenKind::Comma);
        case U'.': return Token::of(TokenKind::Dot);
        case U';': return Token::of(TokenKind::Semicolon);
        case U'+': return Token::of(follows(U'=') ? TokenKind::PlusAssign : TokenKind::Plus);
        case U'-': return Token::of(follows(U'=') ? TokenKind::MinusAssign : TokenKind::Minus);
        case U'*':
            // The second star is tried before the equals sign, so **= reads as Power followed by
            // Assign.
            if (follows(U'*')) return Token::of(TokenKind::Power);
            return Token::of(follows(U'=') ? TokenKind::MultiplyAssign : TokenKind::Multiply);
        // Two slashes do not get here: scan_token() has already skipped them as a comment.
        case U'/': return Token::of(follows(U'=') ? TokenKind::DivideAssign : TokenKind::Divide);
        case U'=': return Token::of(follows(U'=') ? TokenKind::Equal : TokenKind::Assign);
        case U'<': return Token::of(follows(U'=') ? TokenKind::InferiorOrEqual : TokenKind::Inferior);
        case U'>': return Token::of(follows(U'=') ? TokenKind::SuperiorOrEqual : TokenKind::Superior);
        case U'!':
            if (follows(U'=')) return Token::of(TokenKind::NotEqual);
            return error_at("Invalid character: !", start);
        case U'"': return scan_string();
        default: break;
    }
    if (is_ascii_digit(c)) return scan_number(start);
    // An underscore may continue a word but not begin one, so _a is refused at its underscore.
    if (is_ascii_letter(c) || (c > 0x7F && is_unicode_alphabetic(c))) return scan_word(c);
    std::string character;
    append_utf8(character, c);
    return error_at("Invalid character: " + readable_text(character), start);
}

Result<Token> Lexer::opened(TokenKind kind, std::size_t start) {
    // With a limit of 200, the 199th bracket open at once still gives a token and the 200th fails.
    // The bracket is not a line feed, so line_ and line_start_ still describe its line and no
    // recount is needed.
    if (++open_brackets_ < max_open_brackets) return Token::of(kind);
    // Worded as the parser words the nesting bound this check brings forward.
    return CoreError::parsing("Error at line " + std::to_string(line_) + ", column " +
                              std::to_string(start - line_start_ + 1) + ": Nesting too deep");
}

Token Lexer::closed(TokenKind kind) {
    // A stray closing bracket leaves the count at zero. Without the test the unsigned count would
    // wrap, and after two strays the next opening bracket would be refused as too deep. Kinds are
    // not compared, so a ] also counts down a (.
    if (open_brackets_ > 0) --open_brackets_;
    return Token::of(kind);
}

// Characters are taken as they stand up to the next quote: there are no escapes, so a backslash is
// plain text, a quote cannot be part of the string, and a line feed is kept.
Result<Token> Lexer::scan_string() {
    const std::size_t open = position_ - 1;
    std::string text;
    while (true) {
        if (position_ >= characters_.size()) return error_at("Unterminated string literal", open);
        const char32_t c = peek();
        if (c == U'\0') return error_at(nul_message, position_);
        advance();
        if (c == U'"') return Token::string(std::move(text));
        append_utf8(text, c);
    }
}

Result<Token> Lexer::scan_number(std::size_t start) {
    std::string run(1, static_cast<char>(characters_[start]));
    // Takes extra points as well, so that 1.2.3 is refused as one literal instead of being split
    // into 1.2 and further tokens.
    while (is_ascii_digit(peek()) || peek() == U'.') {
        run += static_cast<char>(peek());
        advance();
    }
    // An exponent (1e6, 2.5e-3) would otherwise be read as a number followed by a
    // variable named e6 or e.
    const char32_t after = peek();
    const char32_t next = peek_next();
    // The letter counts as an exponent only when a digit follows it, directly or after one sign.
    // So 1e6 is refused, while 2ex gives the number 2 and then the word ex.
    if ((after == U'e' || after == U'E') &&
        (is_ascii_digit(next) || ((next == U'+' || next == U'-') && position_ + 2 < characters_.size() &&
                                  is_ascii_digit(characters_[position_ + 2])))) {
        return error_at("Invalid numeric literal starting " + quoted_literal(run + static_cast<char>(after)) +
                            ": numbers are written without an exponent (1000000, not 1e6; 0.0025, not 2.5e-3)",
                        start);
    }
    double value = 0.0;
    switch (convert_number(run, value)) {
        case NumberForm::Valid: return Token::number_value(value);
        case NumberForm::OutOfRange:
            return error_at("Invalid numeric literal " + quoted_literal(run) +
                                ": the number does not fit a 64-bit float",
                            start);
        case NumberForm::Malformed: break;
    }
    return error_at("Invalid numeric literal " + quoted_literal(run) + ": invalid float literal", start);
}

// Keywords are compared once the whole run is read, so iffy is an identifier; case matters, so If
// is one too. At the end of the text peek() gives U+0000, which is not alphanumeric and ends the
// loop.
Token Lexer::scan_word(char32_t first) {
    std::string word;
    append_utf8(word, first);
    while (peek() == U'_' || is_unicode_alphanumeric(peek())) {
        append_utf8(word, peek());
        advance();
    }
    if (word == "if") return Token::of(TokenKind::If);
    if (word == "then") return Token::of(TokenKind::Then);
    if (word == "else") return Token::of(TokenKind::Else);
    if (word == "end") return Token::of(TokenKind::End);
    if (word == "and") return Token::of(TokenKind::And);
    if (word == "or") return Token::of(TokenKind::Or);
    if (word == "not") return Token::of(TokenKind::Not);
    if (word == "for") return Token::of(TokenKind::For);
    if (word == "pays") return Token::of(TokenKind::Pays);
    if (word == "on") return Token::of(TokenKind::On);
    if (word == "in") return Token::of(TokenKind::In);
    if (word == "true") return Token::bool_value(true);
    if (word == "false") return Token::bool_value(false);
    return Token::identifier(std::move(word));
}

Result<void> check_code_size(std::string_view code) {
    // The bound is in bytes, not characters, and is inclusive: 4194304 bytes pass and one more is
    // refused.
    if (code.size() <= max_code_bytes) return {};
    return CoreError::parsing("code of " + std::to_string(code.size()) + " bytes is longer than the " +
                              std::to_string(max_code_bytes) + " bytes an event's code may hold");
}

Result<std::vector<Token>> tokenize(std::string_view code) {
    CORVANE_TRY(check_code_size(code));
    // This Lexer is a temporary, so its end_position() is gone on return. A caller that wants it
    // for the Parser has to keep a Lexer of its own and call check_code_size() first, since the
    // constructor decodes without checking the size.
    return Lexer(code).scan_all();
}

}  // namespace corvane

