/*
 * Converts fixing stores to and from their record form, a list of index and series pairs, and
 * parses a JSON document into a store by way of that record.
 */
#include "records/descriptions/fixings.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "records/documents.hpp"

namespace corvane::records {

FixingStore FixingStoreRecord::to_store() const {
    FixingStore store;
    // Assigns the whole series, so fixings are not merged by date with any the index already had.
    for (const auto& [index, series] : values) store.series(index) = series;
    return store;
}

FixingStoreRecord FixingStoreRecord::of_store(const FixingStore& store) {
    // Sorting moves only keys and pointers into the store; each series is copied once, at the end.
    std::vector<std::pair<std::string, const std::pair<MarketIndex, FixingSeries>*>> keyed;
    keyed.reserve(store.values().size());
    for (const auto& entry : store.values()) keyed.emplace_back(KeyCodec<MarketIndex>::to_key(entry.first), &entry);
    // Byte order puts "EQ:ACME" before "OTHER:ACME" and that before "SOFR".
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    FixingStoreRecord record;
    record.values.reserve(keyed.size());
    for (const auto& [key, entry] : keyed) record.values.push_back(*entry);
    return record;
}

RecordResult<FixingStore> parse_fixing_store_json_document(std::string_view text) {
    return CORVANE_TRY(read_json_text_document<FixingStoreRecord>(text)).to_store();
}

}  // namespace corvane::records
