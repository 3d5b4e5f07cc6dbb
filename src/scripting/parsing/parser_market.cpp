// Market look-ups Spot, DF and RateIndex, and the payment form `pays`. Their
// arguments are string literals, read as dates ("%Y-%m-%d"), currency codes or
// names; a refused date or currency is reported with the cursor's position.
#include "scripting/parsing/parser.hpp"

#include "foundation/text/float_text.hpp"
#include "foundation/text/readable_text.hpp"

namespace corvane {

Result<Node> Parser::expect_string_literal() {
    StringLiteral literal = CORVANE_TRY(string_literal());
    return Node(nodes::String{std::move(literal.text)});
}

Result<Parser::StringLiteral> Parser::string_literal() {
    if (!current().is(TokenKind::String)) return error("Invalid string, expected string literal");
    StringLiteral literal{current().text, current().position};
    advance();
    return literal;
}

namespace {

// A token as the user wrote it, for messages: a name or a number as such, a text
// in double quotes, any other token by its kind.
std::string written_form(const Token& token) {
    if (token.is(TokenKind::Identifier)) return "'" + readable_text(token.text) + "'";
    if (token.is(TokenKind::String)) return "\"" + readable_text(token.text) + "\"";
    if (token.number) return message_float(*token.number);
    return to_string(token);
}

}  // namespace

Result<Node> Parser::parse_spot() {
    CORVANE_TRY(expect(Token::identifier("Spot")));
    advance();
    CORVANE_TRY(expect(Token::of(TokenKind::OpenParen)));
    advance();

    StringLiteral first = CORVANE_TRY(string_literal());
    nodes::Spot spot;
    // A currency code, padded or not, names a currency pair: a padded one is refused.
    if (currency_from_str(first.text)) {
        nodes::CurrencyPairUnderlying pair{CORVANE_TRY(parse_currency_text(first)), Currency::USD};
        if (current().is(TokenKind::Comma)) {
            advance();
            const StringLiteral second = CORVANE_TRY(string_literal());
            pair.quote_currency = CORVANE_TRY(parse_currency_text(second));
            if (current().is(TokenKind::Comma)) {
                advance();
                const StringLiteral third = CORVANE_TRY(string_literal());
                spot.date = CORVANE_TRY(parse_date_text(third));
            }
        }
        spot.underlying = pair;
    } else {
        if (current().is(TokenKind::Comma)) {
            advance();
            const StringLiteral second = CORVANE_TRY(string_literal());
            spot.date = CORVANE_TRY(parse_date_text(second));
        }
        spot.underlying = nodes::NamedUnderlying{std::move(first.text)};
    }
    CORVANE_TRY(expect(Token::of(TokenKind::CloseParen)));
    advance();
    return Node(std::move(spot));
}

Result<Node> Parser::parse_df() {
    CORVANE_TRY(expect(Token::identifier("DF")));
    advance();
    CORVANE_TRY(expect(Token::of(TokenKind::OpenParen)));
    advance();

    nodes::DF df;
    const StringLiteral date = CORVANE_TRY(string_literal());
    df.date = CORVANE_TRY(parse_date_text(date));
    if (current().is(TokenKind::Comma)) {
        advance();
        df.index_name = CORVANE_TRY(string_literal()).text;
    }
    CORVANE_TRY(expect(Token::of(TokenKind::CloseParen)));
    advance();
    return Node(std::move(df));
}

Result<Node> Parser::parse_rate_index() {
    CORVANE_TRY(expect(Token::identifier("RateIndex")));
    advance();
    CORVANE_TRY(expect(Token::of(TokenKind::OpenParen)));
    advance();

    StringLiteral index_name = CORVANE_TRY(string_literal());
    CORVANE_TRY(expect(Token::of(TokenKind::Comma)));
    advance();
    const StringLiteral start = CORVANE_TRY(string_literal());
    CORVANE_TRY(expect(Token::of(TokenKind::Comma)));
    advance();
    const StringLiteral end = CORVANE_TRY(string_literal());
    CORVANE_TRY(expect(Token::of(TokenKind::CloseParen)));
    advance();

    nodes::RateIndex rate;
    rate.index_name = std::move(index_name.text);
    rate.start_date = CORVANE_TRY(parse_date_text(start));
    rate.end_date = CORVANE_TRY(parse_date_text(end));
    // A rate accrues over a period of at least one day.
    if (!(rate.start_date < rate.end_date)) {
        return error("RateIndex(\"" + readable_text(rate.index_name) + "\", \"" + readable_text(start.text) +
                     "\", \"" + readable_text(end.text) + "\"): the period must end after it starts");
    }
    return Node(std::move(rate));
}

Result<Node> Parser::parse_pays() {
    CORVANE_TRY(expect(Token::of(TokenKind::Pays)));
    advance();

    nodes::Pays pays;
    const auto at_stop = [this] {
        const TokenKind kind = current().kind;
        return kind == TokenKind::Eof || kind == TokenKind::Semicolon || kind == TokenKind::On ||
               kind == TokenKind::CloseParen || kind == TokenKind::In;
    };
    // One amount expression. A second one after it is most often a forgotten
    // operator (`pays 100 notional`) or a misspelt `on`, and is refused rather
    // than added to the first.
    if (!at_stop()) {
        pays.children.push_back(CORVANE_TRY(parse_logical()));
        CORVANE_TRY(check_operand(pays.children.back(), "pays", ValueKind::Number));
    }
    if (!at_stop()) {
        const bool before_date = current().is(TokenKind::Identifier) && position_ + 1 < tokens_.size() &&
                                 tokens_[position_ + 1].is(TokenKind::String);
        if (before_date) {
            return error("Expected 'on' before the payment date, found " + written_form(current()));
        }
        // What follows is read as an expression first, so that a token that starts
        // none (a missing semicolon before `}`) keeps its own message.
        const CoreError second = error("'pays' expects one amount expression, found another one starting with " +
                                       written_form(current()) + " (an operator missing?)");
        CORVANE_TRY(parse_logical());
        return second;
    }
    if (current().is(TokenKind::On)) {
        advance();
        const StringLiteral date = CORVANE_TRY(string_literal());
        pays.payment_date = CORVANE_TRY(parse_date_text(date));
    }
    if (current().is(TokenKind::In)) {
        advance();
        const StringLiteral currency = CORVANE_TRY(string_literal());
        pays.currency = CORVANE_TRY(parse_currency_text(currency));
    }
    return Node(std::move(pays));
}

}  // namespace corvane
