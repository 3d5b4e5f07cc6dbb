// MarketIndex: what a piece of market data or a floating leg refers to. The key of
// curves, volatility surfaces and cubes, simulations and fixings. Tags 0 to 21 are
// the interest-rate indices, whose conventions are reached through `RateIndex`;
// VIX and the variants with data (equity, FX pair, collateral, credit, other) are
// not rate indices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "indices/fxpair.hpp"

namespace corvane {

class RateIndex;

class MarketIndex {
public:
    enum class Tag : std::uint8_t {
        SOFR,
        SOFRCompounded,
        TermSOFR1m,
        TermSOFR3m,
        TermSOFR6m,
        TermSOFR12m,
        ESTR,
        EURIBOR1m,
        EURIBOR3m,
        EURIBOR6m,
        EURIBOR12m,
        SONIA,
        TONAR,
        TIBOR3m,
        TIBOR6m,
        SARON,
        CORRA,
        AONIA,
        NZONIA,
        NOWA,
        SWESTR,
        ICP,
        VIX,
        Equity,
        FxPair,
        Collateral,
        Credit,
        Other,
    };
    static constexpr int rate_index_count = 22;

    // A variant without data (SOFR ... ICP, VIX); a tag with data is an internal fault.
    MarketIndex(Tag tag);

    static MarketIndex equity(std::string name);
    static MarketIndex fx_pair(corvane::FxPair pair);
    static MarketIndex collateral(Currency currency, Currency collateral_currency);
    static MarketIndex credit(std::string name);
    static MarketIndex other(std::string name);

    // Never fails: an unrecognised text is Other with the whole text.
    static MarketIndex from_str(std::string_view text);

    Tag tag() const { return tag_; }
    bool is_rate_index() const { return static_cast<int>(tag_) < rate_index_count; }

    // The text of Equity, Credit and Other; empty for the other variants.
    std::string_view text() const;
    // The pair of FxPair; std::nullopt for the other variants.
    std::optional<corvane::FxPair> pair() const;
    // (currency, collateral currency) of Collateral; std::nullopt for the others.
    std::optional<std::pair<Currency, Currency>> collateral_currencies() const;

    // The conventions of tags 0 to 21; others fail with InvalidValue
    // "Index is not rate index". The object is a constant with static lifetime.
    Result<const RateIndex*> to_rate_index() const;

    // "SOFR", "EQ:<name>", "FX:USDBRL", "COLL:USD/EUR", "CREDIT:<name>", "<name>".
    std::string to_string() const;
    // The form used inside messages: "SOFR", "Equity(\"ACME\")",
    // "FxPair(FxPair { base: USD, quote: BRL })", "Collateral(USD, EUR)".
    std::string debug() const;

    // Inline, as every look-up of market data by index compares and hashes: the tag
    // fixes the kind of payload, and only the tags with data have one to read.
    friend bool operator==(const MarketIndex& a, const MarketIndex& b) {
        return a.tag_ == b.tag_ && (std::holds_alternative<std::monostate>(a.payload_) || a.payload_ == b.payload_);
    }

    std::size_t hash() const {
        const std::size_t seed = static_cast<std::size_t>(tag_) * 0x9E3779B97F4A7C15ull;
        const std::size_t payload = std::holds_alternative<std::monostate>(payload_) ? 0 : payload_hash();
        return seed ^ (payload + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
    }

private:
    std::size_t payload_hash() const;

    using CurrencyPair = std::pair<Currency, Currency>;
    using Payload = std::variant<std::monostate, std::string, corvane::FxPair, CurrencyPair>;

    MarketIndex(Tag tag, Payload payload) : tag_(tag), payload_(std::move(payload)) {}

    Tag tag_;
    Payload payload_;
};

// "SOFR", "ESTR", ... "VIX", "Equity", "FxPair", "Collateral", "Credit", "Other".
std::string_view market_index_tag_name(MarketIndex::Tag tag);

std::ostream& operator<<(std::ostream& out, const MarketIndex& index);

// FX look-up in a map keyed by MarketIndex: the entry of FxPair(base, quote), else
// the entry of FxPair(quote, base) with `inverted` set; std::nullopt when neither
// exists (or base equals quote).
template <class Map>
struct FxEntry {
    const typename Map::mapped_type* entry;
    bool inverted;
};

template <class Map>
std::optional<FxEntry<Map>> find_fx_entry(const Map& map, Currency base, Currency quote) {
    auto direct = FxPair::validate(base, quote);
    if (!direct.ok()) return std::nullopt;
    if (auto it = map.find(MarketIndex::fx_pair(*direct)); it != map.end()) {
        return FxEntry<Map>{&it->second, false};
    }
    auto inverse = FxPair::validate(quote, base);
    if (auto it = map.find(MarketIndex::fx_pair(*inverse)); it != map.end()) {
        return FxEntry<Map>{&it->second, true};
    }
    return std::nullopt;
}

}  // namespace corvane

template <>
struct std::hash<corvane::MarketIndex> {
    std::size_t operator()(const corvane::MarketIndex& index) const noexcept { return index.hash(); }
};
