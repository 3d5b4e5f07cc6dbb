#include "quotes/quote_store.hpp"

#include <cmath>
#include <string>
#include <type_traits>
#include <utility>

#include "core/text/float_text.hpp"
#include "quotes/quote_identifier.hpp"

namespace corvane {

template <class Records>
Result<QuoteStore> QuoteStore::build(Records&& records) {
    constexpr bool movable = !std::is_const_v<std::remove_reference_t<Records>>;
    QuoteStore store(records.reference_date);
    store.quotes_.reserve(records.quotes.size());
    store.positions_.reserve(records.quotes.size());
    for (std::size_t position = 0; position < records.quotes.size(); ++position) {
        auto& record = records.quotes[position];
        // A NaN or an infinity is no market level: refused here rather than as a curve later.
        const std::pair<const char*, const std::optional<double>*> levels[] = {
            {"mid", &record.mid}, {"bid", &record.bid}, {"ask", &record.ask}};
        for (const auto& [name, level] : levels) {
            if (*level && !std::isfinite(**level)) {
                return CoreError::invalid_value("Quote " + record.identifier + ": " + name + " must be finite, got " +
                                                plain_float(**level));
            }
        }
        Result<QuoteFields> fields = parse_quote_identifier(record.identifier, '_');
        if (!fields) {
            return CoreError::with_context(std::move(fields).error(), "Quote identifier '" + record.identifier +
                                                                          "' at position " + std::to_string(position) +
                                                                          " of the store does not parse");
        }
        Quote quote{std::move(fields).take(), record.mid, record.bid, record.ask};
        if constexpr (movable) store.insert_keyed(std::move(record.identifier), std::move(quote));
        else store.insert(std::move(quote));
    }
    return store;
}

Result<QuoteStore> QuoteStore::from_records(const QuoteStoreRecords& records) { return build(records); }

Result<QuoteStore> QuoteStore::from_records(QuoteStoreRecords&& records) { return build(std::move(records)); }

std::optional<Quote> QuoteStore::get(std::string_view identifier) const {
    const auto found = positions_.find(identifier);
    if (found == positions_.end()) return std::nullopt;
    return quotes_[found->second];
}

void QuoteStore::insert(Quote quote) {
    std::string key = quote.fields.identifier;
    insert_keyed(std::move(key), std::move(quote));
}

void QuoteStore::insert_keyed(std::string key, Quote quote) {
    const auto [found, added] = positions_.try_emplace(std::move(key), quotes_.size());
    if (added) quotes_.push_back(std::move(quote));
    else quotes_[found->second] = std::move(quote);
}

}  // namespace corvane
