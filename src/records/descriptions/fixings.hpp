// The record form of a fixing store: {"values": {"SOFR": {"2025-11-07": 0.0392}}}.
// Index keys are the key texts of market indices ("SOFR", "EQ:ACME", "OTHER:ACME");
// an index given again replaces its whole series, a date given again within a
// series replaces its fixing. Unknown keys are skipped.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "fixings/fixing_store.hpp"
#include "records/codecs.hpp"
#include "records/descriptions/market_index.hpp"

namespace corvane::records {

struct FixingStoreRecord {
    // Indices in first-given order.
    std::vector<std::pair<MarketIndex, FixingSeries>> values;

    FixingStore to_store() const;
    // The record a store is written as: its indices in the byte order of the keys
    // they are written under, as stores list their pairs, so that the written form
    // does not depend on the order in which fixings were added.
    static FixingStoreRecord of_store(const FixingStore& store);
};

using FixingsByIndexCodec = MapCodec<std::vector<std::pair<MarketIndex, FixingSeries>>, MarketIndex, FixingSeries>;

template <>
struct Described<FixingStoreRecord> {
    static constexpr auto description =
        describe<FixingStoreRecord>("FixingStore", UnknownKeys::Skip,
                                    required<FixingsByIndexCodec>("values", &FixingStoreRecord::values));
};

// The document of FixingStore.from_json ("fixings").
RecordResult<FixingStore> parse_fixing_store_json_document(std::string_view text);

}  // namespace corvane::records
