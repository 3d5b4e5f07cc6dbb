// Market look-ups Spot, DF and RateIndex, and the payment form `pays`. Their
// arguments are string literals, read as dates ("%Y-%m-%d"), currency codes or
// names; a refused date or currency is reported with the cursor's position.
#include "scripting/parsing/parser.hpp"

#include "core/text/float_text.hpp"

namespace corvane {

Result<Node> Parser::expect_string_literal() {
    if (!current().is(TokenKind::String)) return error("Invalid string, expected string literal");
    std::string text = current().text;
    advance();
    return Node(nodes::String{std::move(text)});
}

namespace {

// A token as the user wrote it, for messages: a name or a number as such, a text
// in double quotes, any other token by its kind.
std::string written_form(const Token& token) {
    if (token.is(TokenKind::Identifier)) return "'" + token.text + "'";
    if (token.is(TokenKind::String)) return "\"" + token.text + "\"";
    if (token.number) return message_float(*token.number);
    return to_string(token);
}

// The text of the String node that expect_string_literal returns.
std::string take_text(Node node) { return std::move(node.as<nodes::String>().text); }

}  // namespace

Result<Node> Parser::parse_spot() {
    CORVANE_TRY(expect(Token::identifier("Spot")));
    advance();
    CORVANE_TRY(expect(Token::of(TokenKind::OpenParen)));
    advance();

    std::string first = take_text(CORVANE_TRY(expect_string_literal()));
    nodes::Spot spot;
    if (Result<Currency> base = currency_from_str(first)) {
        nodes::CurrencyPairUnderlying pair{*base, Currency::USD};
        if (current().is(TokenKind::Comma)) {
            advance();
            std::string second = take_text(CORVANE_TRY(expect_string_literal()));
            pair.quote_currency = CORVANE_TRY(parse_currency_text(second));
            if (current().is(TokenKind::Comma)) {
                advance();
                std::string third = take_text(CORVANE_TRY(expect_string_literal()));
                spot.date = CORVANE_TRY(parse_date_text(third));
            }
        }
        spot.underlying = pair;
    } else {
        if (current().is(TokenKind::Comma)) {
            advance();
            std::string second = take_text(CORVANE_TRY(expect_string_literal()));
            spot.date = CORVANE_TRY(parse_date_text(second));
        }
        spot.underlying = nodes::NamedUnderlying{std::move(first)};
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
    std::string date = take_text(CORVANE_TRY(expect_string_literal()));
    df.date = CORVANE_TRY(parse_date_text(date));
    if (current().is(TokenKind::Comma)) {
        advance();
        df.index_name = take_text(CORVANE_TRY(expect_string_literal()));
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

    std::string index_name = take_text(CORVANE_TRY(expect_string_literal()));
    CORVANE_TRY(expect(Token::of(TokenKind::Comma)));
    advance();
    std::string start = take_text(CORVANE_TRY(expect_string_literal()));
    CORVANE_TRY(expect(Token::of(TokenKind::Comma)));
    advance();
    std::string end = take_text(CORVANE_TRY(expect_string_literal()));
    CORVANE_TRY(expect(Token::of(TokenKind::CloseParen)));
    advance();

    nodes::RateIndex rate;
    rate.index_name = std::move(index_name);
    rate.start_date = CORVANE_TRY(parse_date_text(start));
    rate.end_date = CORVANE_TRY(parse_date_text(end));
    // A rate accrues over a period of at least one day.
    if (!(rate.start_date < rate.end_date)) {
        return error("RateIndex(\"" + rate.index_name + "\", \"" + start + "\", \"" + end +
                     "\"): the period must end after it starts");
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
            return error("Expected 'on' before the payment date, found '" + current().text + "'");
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
        std::string date = take_text(CORVANE_TRY(expect_string_literal()));
        pays.payment_date = CORVANE_TRY(parse_date_text(date));
    }
    if (current().is(TokenKind::In)) {
        advance();
        std::string currency = take_text(CORVANE_TRY(expect_string_literal()));
        pays.currency = CORVANE_TRY(parse_currency_text(currency));
    }
    return Node(std::move(pays));
}

}  // namespace corvane
