/*
 * Parses, prints and hashes market indices, each a tag with a payload that may be a name, an
 * FxPair or a currency with its collateral currency. One table of tag names serves both printing
 * and parsing. Of the two parsers, from_str never reports an error and turns what it does not
 * recognise into an Other index, while the prefixed one reports a malformed pair or collateral
 * text and returns nothing when no prefix matches. The accessors go by the payload's type and the
 * text forms by the tag, so the two must agree.
 */
#include "indices/market_index.hpp"
#include "indices/market_index_text.hpp"

#include <array>

#include "foundation/errors/internal_fault.hpp"
#include "foundation/text/debug_text.hpp"
#include "foundation/text/readable_text.hpp"
#include "indices/rate_index.hpp"
#include "indices/whitespace.hpp"

namespace corvane {
namespace {

// Indexed by the tag's number, so an entry out of step would give the tags after it wrong names.
// The order carries meaning too: the rate indices come first, VIX stands at 22, and the five tags
// that need data follow from 23.
constexpr std::array<std::string_view, 28> tag_names{
    "SOFR",      "SOFRCompounded", "TermSOFR1m", "TermSOFR3m", "TermSOFR6m", "TermSOFR12m",
    "ESTR",      "EURIBOR1m",      "EURIBOR3m",  "EURIBOR6m",  "EURIBOR12m", "SONIA",
    "TONAR",     "TIBOR3m",        "TIBOR6m",    "SARON",      "CORRA",      "AONIA",
    "NZONIA",    "NOWA",           "SWESTR",     "ICP",        "VIX",        "Equity",
    "FxPair",    "Collateral",     "Credit",     "Other"};

// Tags below this bound are complete without a payload; from_str matches only these by name.
constexpr int named_count = MarketIndex::rate_index_count + 1;  // the rate indices and VIX

bool starts_with(std::string_view text, std::string_view prefix) {
    // substr cuts at the end of the text, so a text shorter than the prefix compares unequal
    // instead of throwing.
    return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    // The size is tested first because the unsigned subtraction would wrap for a shorter text and
    // make substr throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Reads the form "Collateral(EUR/USD)", with white space allowed around each code. Any failure
// gives nothing, and from_str then keeps the text as an Other index.
std::optional<MarketIndex> parse_collateral(std::string_view text) {
    constexpr std::string_view prefix = "Collateral(";
    if (!starts_with(text, prefix) || !ends_with(text, ")") || text.size() < prefix.size() + 1) {
        return std::nullopt;
    }
    // "Collateral(EUR/USD)" has 19 bytes and the prefix 11, so the 7 bytes from offset 11 are
    // taken: "EUR/USD".
    std::string_view inner = text.substr(prefix.size(), text.size() - prefix.size() - 1);
    std::size_t slash = inner.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto first = currency_from_str(trim_whitespace(inner.substr(0, slash)));
    auto second = currency_from_str(trim_whitespace(inner.substr(slash + 1)));
    if (!first.ok() || !second.ok()) return std::nullopt;
    return MarketIndex::collateral(*first, *second);
}

}  // namespace

std::string_view market_index_tag_name(MarketIndex::Tag tag) {
    return tag_names[static_cast<std::size_t>(tag)];
}

// Stops a tag such as FxPair from being built without its data, which to_string and debug fetch on
// the strength of the tag alone.
MarketIndex::MarketIndex(Tag tag) : tag_(tag) {
    CORVANE_ASSERT(static_cast<int>(tag) < named_count,
                   "market index variant needs data: " + std::string(market_index_tag_name(tag)));
}

MarketIndex MarketIndex::equity(std::string name) { return {Tag::Equity, std::move(name)}; }
MarketIndex MarketIndex::fx_pair(corvane::FxPair pair) { return {Tag::FxPair, pair}; }
// Unlike an FxPair, the two currencies may be equal: "USD/USD" is accepted.
MarketIndex MarketIndex::collateral(Currency currency, Currency collateral_currency) {
    return {Tag::Collateral, CurrencyPair{currency, collateral_currency}};
}
MarketIndex MarketIndex::credit(std::string name) { return {Tag::Credit, std::move(name)}; }
MarketIndex MarketIndex::other(std::string name) { return {Tag::Other, std::move(name)}; }

// Tries the exact names first, then the forms with data. The prefixes "EQ:", "CREDIT:" and "COLL:"
// are not read here, so "EQ:A" becomes an Other index with that whole text.
MarketIndex MarketIndex::from_str(std::string_view text) {
    for (int i = 0; i < named_count; ++i) {
        if (tag_names[i] == text) return MarketIndex(static_cast<Tag>(i));
    }
    // The same index spelt with the euro sign.
    if (text == "\u20ACSTR") return MarketIndex(Tag::ESTR);
    if (starts_with(text, "FX:")) {
        auto pair = corvane::FxPair::from_str(text.substr(3));
        if (pair.ok()) return fx_pair(*pair);
        // The text is kept with its prefix, so "FX:USDUSD", refused as a pair, is printed
        // unchanged by to_string.
        return other(std::string(text));
    }
    if (starts_with(text, "Credit(") && ends_with(text, ")") && text.size() >= 8) {
        // The prefix takes 7 bytes and the bracket 1: "Credit( A )" has 11, so 3 are taken and
        // trimmed to "A". "Credit()" gives an empty name.
        return credit(std::string(trim_whitespace(text.substr(7, text.size() - 8))));
    }
    if (auto collateral = parse_collateral(text)) return *std::move(collateral);
    return other(std::string(text));
}

// An empty optional means that no prefix matched; an error inside it means that one did but the
// rest could not be read. Names after "EQ:" and "CREDIT:" are taken as they stand, neither trimmed
// nor checked for being empty.
std::optional<Result<MarketIndex>> market_index_from_prefixed_str(std::string_view text) {
    if (starts_with(text, "EQ:")) return Result<MarketIndex>(MarketIndex::equity(std::string(text.substr(3))));
    if (starts_with(text, "CREDIT:")) return Result<MarketIndex>(MarketIndex::credit(std::string(text.substr(7))));
    if (starts_with(text, "FX:")) {
        auto pair = corvane::FxPair::from_str(text.substr(3));
        if (!pair.ok()) return Result<MarketIndex>(pair.error());
        return Result<MarketIndex>(MarketIndex::fx_pair(*pair));
    }
    if (starts_with(text, "COLL:")) {
        const std::string_view codes = text.substr(5);
        const std::size_t slash = codes.find('/');
        if (slash == std::string_view::npos) {
            return Result<MarketIndex>(
                CoreError::invalid_value("Invalid collateral index: '" + readable_text(text) + "'" +
                                         " (expected COLL:<currency>/<collateral currency>)"));
        }
        // currency_from_str trims, so white space around either code is accepted. The first code
        // that fails decides the error.
        auto currency = currency_from_str(codes.substr(0, slash));
        if (!currency.ok()) return Result<MarketIndex>(currency.error());
        auto collateral_currency = currency_from_str(codes.substr(slash + 1));
        if (!collateral_currency.ok()) return Result<MarketIndex>(collateral_currency.error());
        return Result<MarketIndex>(MarketIndex::collateral(*currency, *collateral_currency));
    }
    return std::nullopt;
}

// The view points into this index's own string and must not outlive it. An empty result can mean
// an empty name or a kind without one.
std::string_view MarketIndex::text() const {
    if (const auto* name = std::get_if<std::string>(&payload_)) return *name;
    return {};
}

std::optional<corvane::FxPair> MarketIndex::pair() const {
    if (const auto* pair = std::get_if<corvane::FxPair>(&payload_)) return *pair;
    return std::nullopt;
}

std::optional<std::pair<Currency, Currency>> MarketIndex::collateral_currencies() const {
    if (const auto* pair = std::get_if<CurrencyPair>(&payload_)) return *pair;
    return std::nullopt;
}

Result<const RateIndex*> MarketIndex::to_rate_index() const {
    if (!is_rate_index()) {
        const CoreError error = CoreError::invalid_value("Index is not rate index");
        // Other kinds, such as VIX or Equity, get the short error without the list of names.
        if (tag_ != Tag::Other) return error;
        // An Other index is most often a misspelt name: say so, and list the names.
        std::string names;
        for (int i = 0; i < MarketIndex::rate_index_count; ++i) {
            if (i > 0) names += ", ";
            names += tag_names[i];
        }
        return CoreError::with_detail(
            error, "'" + readable_text(text()) + "' is no known index; the rate indices are " + names);
    }
    return &rate_index_of(tag_);
}

// The prefixes are those market_index_from_prefixed_str reads. An Other text goes out bare, so
// Other "SOFR" prints like the rate index.
std::string MarketIndex::to_string() const {
    switch (tag_) {
        case Tag::Equity:
            return "EQ:" + std::string(text());
        case Tag::FxPair:
            // std::get throws if the payload is of another type, so this relies on the factories
            // pairing tag and payload.
            return "FX:" + std::get<corvane::FxPair>(payload_).to_string();
        case Tag::Collateral: {
            const auto& [currency, collateral] = std::get<CurrencyPair>(payload_);
            return "COLL:" + corvane::to_string(currency) + "/" + corvane::to_string(collateral);
        }
        case Tag::Credit:
            return "CREDIT:" + std::string(text());
        case Tag::Other:
            return std::string(text());
        default:
            return std::string(market_index_tag_name(tag_));
    }
}

// Keeps the tag name around the data, so that Other "SOFR" and the rate index SOFR stay distinct
// here.
std::string MarketIndex::debug() const {
    const std::string_view name = market_index_tag_name(tag_);
    switch (tag_) {
        case Tag::Equity:
        case Tag::Credit:
        case Tag::Other:
            return debug_tuple(name, {debug_string(text())});
        case Tag::FxPair:
            return debug_tuple(name, {std::get<corvane::FxPair>(payload_).debug()});
        case Tag::Collateral: {
            const auto& [currency, collateral] = std::get<CurrencyPair>(payload_);
            return debug_tuple(name, {currency_code(currency), currency_code(collateral)});
        }
        default:
            return std::string(name);
    }
}

// Leaves the tag out: an Equity and a Credit of the same name give the same value, and an index
// without data gives 0.
std::size_t MarketIndex::payload_hash() const {
    if (const auto* name = std::get_if<std::string>(&payload_)) return std::hash<std::string>{}(*name);
    if (const auto* pair = std::get_if<corvane::FxPair>(&payload_)) return std::hash<corvane::FxPair>{}(*pair);
    if (const auto* currencies = std::get_if<CurrencyPair>(&payload_)) {
        // Currency numbers stay below 32, so each ordered pair has its own value: EUR/USD gives 1
        // * 32 + 0 = 32, USD/EUR gives 1.
        return static_cast<std::size_t>(currencies->first) * 32u + static_cast<std::size_t>(currencies->second);
    }
    return 0;
}

std::ostream& operator<<(std::ostream& out, const MarketIndex& index) {
    return out << index.to_string();
}

}  // namespace corvane
