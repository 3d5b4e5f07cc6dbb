// FxPair: a directed pair of two different currencies. One unit of the base is
// worth the rate in units of the quote. Built only through the checked factories,
// so base and quote always differ.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"

namespace corvane {

class FxPair {
public:
    // Trims white space, requires six bytes (else "FxPair: expected 6-character ISO
    // pair, got \"<text>\""), then two currency codes that differ.
    static Result<FxPair> from_str(std::string_view text);
    // Fails with InvalidValue "FxPair: base and quote must differ, got <b>/<q>".
    static Result<FxPair> validate(Currency base, Currency quote);

    Currency base() const { return base_; }
    Currency quote() const { return quote_; }

    // The two codes without separator, e.g. "USDBRL".
    std::string to_string() const;
    // The form used inside messages: "FxPair { base: USD, quote: BRL }".
    std::string debug() const;

    friend bool operator==(const FxPair&, const FxPair&) = default;

private:
    FxPair(Currency base, Currency quote) : base_(base), quote_(quote) {}

    Currency base_;
    Currency quote_;
};

std::ostream& operator<<(std::ostream& out, const FxPair& pair);

// The two currencies in the order the market quotes their pair, base first: the one
// earlier in the market's precedence EUR, GBP, AUD, NZD, USD, CAD, CHF leads (EURUSD,
// USDJPY, GBPCHF); two currencies outside that list keep the order given.
std::pair<Currency, Currency> market_quoting_order(Currency first, Currency second);

}  // namespace corvane

template <>
struct std::hash<corvane::FxPair> {
    std::size_t operator()(const corvane::FxPair& pair) const noexcept {
        return static_cast<std::size_t>(pair.base()) * 32u + static_cast<std::size_t>(pair.quote());
    }
};
