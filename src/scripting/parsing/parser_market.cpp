// Market look-ups Spot, DF and RateIndex, and the payment form `pays`. Their
// arguments are string literals, read as dates ("%Y-%m-%d"), currency codes or
// names; a refused date or currency is reported with the cursor's position.
#include "scripting/parsing/parser.hpp"

namespace corvane {

Result<Node> Parser::expect_string_literal() {
    if (!current().is(TokenKind::String)) return error("Invalid string, expected string literal");
    std::string text = current().text;
    advance();
    return Node(nodes::String{std::move(text)});
}

namespace {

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
    return Node(std::move(rate));
}

Result<Node> Parser::parse_pays() {
    CORVANE_TRY(expect(Token::of(TokenKind::Pays)));
    advance();

    nodes::Pays pays;
    // Amounts follow one another with no separator until a stop token.
    while (true) {
        const TokenKind kind = current().kind;
        if (kind == TokenKind::Eof || kind == TokenKind::Semicolon || kind == TokenKind::On ||
            kind == TokenKind::CloseParen || kind == TokenKind::In) {
            break;
        }
        pays.children.push_back(CORVANE_TRY(parse_logical()));
        CORVANE_TRY(check_operand(pays.children.back(), "pays", ValueKind::Number));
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
