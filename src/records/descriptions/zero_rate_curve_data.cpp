/*
 * Turns a JSON text into a built zero-rate curve, stopping at the first step that fails.
 */
#include "records/descriptions/zero_rate_curve_data.hpp"

#include "records/json_text_source.hpp"

namespace corvane::records {

RecordResult<ZeroRateCurve<double>> parse_zero_rate_curve_data_json_document(std::string_view text) {
    JsonTextSource source(text);
    const ZeroRateCurveData data = CORVANE_TRY(read_record<ZeroRateCurveData>(source));
    auto curve = ZeroRateCurve<double>::from_curve_data(data);
    if (!curve) return RecordError{curve.error().to_string()};
    // Checked after the build, so a text with both unusable curve data and trailing characters
    // reports the builder's error.
    CORVANE_TRY(source.finish_document());
    return std::move(curve).take();
}

}  // namespace corvane::records
