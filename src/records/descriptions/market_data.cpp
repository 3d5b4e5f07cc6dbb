/*
 * Parses the JSON texts of quote stores and FX rate lists into plain records, leaving it to the
 * caller to build the stores.
 */
#include "records/descriptions/market_data.hpp"

#include <string>

#include "records/documents.hpp"

namespace corvane::records {

RecordResult<QuoteStoreRecords> parse_quote_store_records_json_document(std::string_view text) {
    return read_json_text_document<QuoteStoreRecords>(text);
}

RecordResult<std::vector<FxRateRecord>> parse_fx_rate_record_list_json_document(std::string_view text) {
    // The document's top level is the list itself, not an object holding it.
    return read_json_text_document<std::vector<FxRateRecord>>(text);
}

}  // namespace corvane::records
