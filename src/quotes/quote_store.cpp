#include "quotes/quote_store.hpp"

#include "quotes/quote_identifier.hpp"

namespace corvane {

Result<QuoteStore> QuoteStore::from_records(const QuoteStoreRecords& records) {
    QuoteStore store(records.reference_date);
    store.quotes_.reserve(records.quotes.size());
    store.positions_.reserve(records.quotes.size());
    for (const QuoteRecord& record : records.quotes) {
        QuoteFields fields = CORVANE_TRY(parse_quote_identifier(record.identifier, '_'));
        store.insert(Quote{std::move(fields), record.mid, record.bid, record.ask});
    }
    return store;
}

std::optional<Quote> QuoteStore::get(std::string_view identifier) const {
    const auto found = positions_.find(identifier);
    if (found == positions_.end()) return std::nullopt;
    return quotes_[found->second];
}

void QuoteStore::insert(Quote quote) {
    const auto [found, added] = positions_.try_emplace(quote.fields.identifier, quotes_.size());
    if (added) quotes_.push_back(std::move(quote));
    else quotes_[found->second] = std::move(quote);
}

}  // namespace corvane
