/*
 * Reads and writes curve configurations as JSON through the shared record templates, driven by
 * their description.
 */
#include "records/descriptions/curve_configuration.hpp"

#include "records/documents.hpp"

namespace corvane::records {

RecordResult<CurveConfiguration> read_curve_configuration_from_json_value(json::Value& value) {
    return read_from_json_value<CurveConfiguration>(value);
}

RecordResult<std::vector<CurveConfiguration>> read_curve_configuration_list_from_json_value(json::Value& value) {
    return read_list_from_json_value<CurveConfiguration>(value);
}

RecordResult<void> write_curve_configuration_to_json(const CurveConfiguration& configuration, std::string& out) {
    JsonTextSink sink(out);
    // The calibration entries and reference date have no described field, so they are not written
    // and come back empty when read.
    return write_record(configuration, sink);
}

}  // namespace corvane::records
