#include "records/descriptions/fixings.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "foundation/text/float_text.hpp"
#include "indices/shown_index.hpp"
#include "records/documents.hpp"

namespace corvane::records {

Result<void> check_fixing(const MarketIndex& index, Date date, double value) {
    const auto refused = [&](std::string_view range) {
        return CoreError::invalid_value("fixing of " + shown_index(index) + " on " + date.to_string() + " must be " +
                                        std::string(range) + ", got " + message_float(value));
    };
    if (!std::isfinite(value)) return refused("finite");
    // A share's price and an exchange rate are above zero; a rate may be negative.
    const bool price = index.tag() == MarketIndex::Tag::Equity || index.tag() == MarketIndex::Tag::FxPair;
    if (price && !(value > 0.0)) return refused("> 0 (a price or an exchange rate)");
    return {};
}

Result<void> check_fixings(FixingStoreRecord& record) {
    for (const auto& [index, series] : record.values)
        for (const auto& [date, value] : series) CORVANE_TRY(check_fixing(index, date, value));
    return {};
}

FixingStore FixingStoreRecord::to_store() const {
    FixingStore store;
    for (const auto& [index, series] : values) store.series(index) = series;
    return store;
}

FixingStoreRecord FixingStoreRecord::of_store(const FixingStore& store) {
    std::vector<std::pair<std::string, const std::pair<MarketIndex, FixingSeries>*>> keyed;
    keyed.reserve(store.values().size());
    for (const auto& entry : store.values()) keyed.emplace_back(KeyCodec<MarketIndex>::to_key(entry.first), &entry);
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
