/*
 * Looks up and records index fixings by date, keeping one series per index in a list that is
 * searched linearly. Lookups come in two kinds: the find overloads report absence as a null
 * pointer or an empty optional, while the Result-returning ones turn it into a NotFound error.
 */
#include "quotes/fixings/fixing_store.hpp"

#include <string>

#include "foundation/text/readable_text.hpp"

namespace corvane {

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
    // Reached only when no entry matches, so each index keeps a single series.
    return values_.emplace_back(index, FixingSeries{}).second;
}

// Creates the series on first use; a second value for the same date replaces the first.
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

// An unknown index fails in fixings_for with the message about the index; a known index without
// the date gets missing_fixing.
Result<double> FixingStore::fixing(const MarketIndex& index, Date date) const {
    const FixingSeries* series = CORVANE_TRY(fixings_for(index));
    auto it = series->find(date);
    if (it == series->end()) return missing_fixing(index, date);
    return it->second;
}

// Unlike fixing, answers an unknown index and an unknown date with the same message, which names
// both.
Result<double> FixingStore::required_fixing(const MarketIndex& index, Date date) const {
    if (const std::optional<double> value = find(index, date)) return *value;
    return missing_fixing(index, date);
}

}  // namespace corvane
