/*
 * Converts credit curve configurations between parsed JSON and JSON text through the shared record
 * templates, which take the field rules and the recovery check from the record's description.
 */
#include "records/descriptions/credit_curve_configuration.hpp"

#include "records/documents.hpp"

namespace corvane::records {

RecordResult<CreditCurveConfiguration> read_credit_curve_configuration_from_json_value(json::Value& value) {
    // A misspelt key that has a default is skipped as unknown, so the default applies without an
    // error.
    return read_from_json_value<CreditCurveConfiguration>(value);
}

RecordResult<std::vector<CreditCurveConfiguration>> read_credit_curve_configuration_list_from_json_value(
    json::Value& value) {
    return read_list_from_json_value<CreditCurveConfiguration>(value);
}

RecordResult<void> write_credit_curve_configuration_to_json(const CreditCurveConfiguration& configuration,
                                                            std::string& out) {
    JsonTextSink sink(out);
    return write_record(configuration, sink);
}

}  // namespace corvane::records
