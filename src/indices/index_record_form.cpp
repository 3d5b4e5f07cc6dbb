/*
 * Writes an index as JSON text, trying the two kinds that hold a pair of currencies first and
 * choosing by tag for the rest.
 */
#include "indices/index_record_form.hpp"

#include <optional>
#include <string_view>

#include "foundation/text/readable_text.hpp"
#include "indices/currency.hpp"
#include "indices/fxpair.hpp"

namespace corvane {

namespace {

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

std::string index_record_form(const MarketIndex& index) {
    if (const std::optional<FxPair> pair = index.pair())
        return "{\"FxPair\": {\"base\": " + quoted(to_string(pair->base())) + ", \"quote\": " +
               quoted(to_string(pair->quote())) + "}}";
    if (const auto currencies = index.collateral_currencies())
        return "{\"Collateral\": [" + quoted(to_string(currencies->first)) + ", " +
               quoted(to_string(currencies->second)) + "]}";
    switch (index.tag()) {
        // The bare name is used rather than to_string, which would put "EQ:" or "CREDIT:" before
        // it; here the key carries the kind.
        case MarketIndex::Tag::Equity: return "{\"Equity\": " + quoted(readable_text(index.text())) + "}";
        case MarketIndex::Tag::Credit: return "{\"Credit\": " + quoted(readable_text(index.text())) + "}";
        case MarketIndex::Tag::Other: return "{\"Other\": " + quoted(readable_text(index.text())) + "}";
        // Reached by the rate indices and VIX, whose to_string is just the tag name.
        default: return quoted(index.to_string());
    }
}

}  // namespace corvane
