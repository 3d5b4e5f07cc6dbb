/*
 * Looks a fixing up in two steps: a linear scan of `values_` for the index, then a search by date
 * in that index's map. Lookups differ in how they answer a miss, some with null or none, others
 * with a NotFound error. Values are stored as given; of the lookups here, find_for_valuation alone
 * passes them through check_fixing.
 */
#include "fixings/fixing_store.hpp"

#include <cmath>
#include <string>
#include <string_view>

#include "foundation/text/float_text.hpp"
#include "foundation/text/readable_text.hpp"
#include "indices/shown_index.hpp"

namespace corvane {

// The pointer leads into `values_`, so it holds only until another index is added, which may move
// the series.
const FixingSeries* FixingStore::find(const MarketIndex& index) const {
    for (const auto& [key, series] : values_) {
        if (key == index) return &series;
    }
    return nullptr;
}

std::optional<double> FixingStore::find(const MarketIndex& index, Date date) const {
    const FixingSeries* series = find(index);
    if (series == nullptr) return std::nullopt;
    auto it = series->find(date);
    if (it == series->end()) return std::nullopt;
    return it->second;
}

FixingSeries& FixingStore::series(const MarketIndex& index) {
    for (auto& [key, series] : values_) {
        if (key == index) return series;
    }
    // Appending at the end keeps the first-added order. It may also reallocate, which ends
    // references handed out earlier.
    return values_.emplace_back(index, FixingSeries{}).second;
}

void FixingStore::add(const MarketIndex& index, Date date, double value) { series(index)[date] = value; }

Result<const FixingSeries*> FixingStore::fixings_for(const MarketIndex& index) const {
    const FixingSeries* series = find(index);
    if (series == nullptr) {
        return CoreError::not_found("Index " + readable_text(index.to_string()) + " not found in fixings data.");
    }
    return series;
}

CoreError missing_fixing(const MarketIndex& index, Date date) {
    return CoreError::not_found("Fixings of index " + readable_text(index.to_string()) + " for date " +
                                date.to_string() + " not found in fixings data.");
}

Result<double> FixingStore::fixing(const MarketIndex& index, Date date) const {
    const FixingSeries* series = CORVANE_TRY(fixings_for(index));
    auto it = series->find(date);
    if (it == series->end()) return missing_fixing(index, date);
    return it->second;
}

Result<std::optional<double>> FixingStore::find_for_valuation(const MarketIndex& index, Date date) const {
    const std::optional<double> value = find(index, date);
    // A refusal returns from here as the error, while a missing fixing skips the check and comes
    // back as a success holding none.
    if (value) CORVANE_TRY(check_fixing(index, date, *value));
    return value;
}

Result<void> check_fixing(const MarketIndex& index, Date date, double value) {
    const auto refused = [&](std::string_view range) {
        return CoreError::invalid_value("fixing of " + shown_index(index) + " on " + date.to_string() + " must be " +
                                        std::string(range) + ", got " + message_float(value));
    };
    if (!std::isfinite(value)) return refused("finite");
    // A share's price and an exchange rate are above zero; a rate may be negative.
    const bool price = index.tag() == MarketIndex::Tag::Equity || index.tag() == MarketIndex::Tag::FxPair;
    // Zero is refused too: an equity fixing of 0.0 fails here, whereas a rate of -0.005 passes.
    if (price && !(value > 0.0)) return refused("> 0 (a price or an exchange rate)");
    return {};
}

Result<double> FixingStore::required_fixing(const MarketIndex& index, Date date) const {
    // Uses the quiet `find`, so an absent index and an absent date end in the same message, unlike
    // `fixing`, which reports the index first.
    if (const std::optional<double> value = find(index, date)) return *value;
    return missing_fixing(index, date);
}

}  // namespace corvane
