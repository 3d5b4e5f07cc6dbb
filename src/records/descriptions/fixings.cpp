#include "records/descriptions/fixings.hpp"

#include <string>
#include <string_view>

#include "records/documents.hpp"

namespace corvane::records {

FixingStore FixingStoreRecord::to_store() const {
    FixingStore store;
    for (const auto& [index, series] : values) store.series(index) = series;
    return store;
}

RecordResult<FixingStore> parse_fixing_store_json_document(std::string_view text) {
    return CORVANE_TRY(read_json_text_document<FixingStoreRecord>(text)).to_store();
}

}  // namespace corvane::records
