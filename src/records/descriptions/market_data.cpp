#include "records/descriptions/market_data.hpp"

#include <cmath>
#include <string>

#include "foundation/text/float_text.hpp"
#include "records/documents.hpp"

namespace corvane::records {

Result<void> check_scenario(Scenario& scenario) {
    if (std::isfinite(scenario.shock)) return {};
    return CoreError::invalid_value("Scenario shock must be finite, got " + message_float(scenario.shock));
}

RecordResult<QuoteStoreRecords> parse_quote_store_records_json_document(std::string_view text) {
    return read_json_text_document<QuoteStoreRecords>(text);
}

RecordResult<std::vector<FxRateRecord>> parse_fx_rate_record_list_json_document(std::string_view text) {
    return read_json_text_document<std::vector<FxRateRecord>>(text);
}

}  // namespace corvane::records
