/*
 * Turns a built zero-rate curve back into its data record and writes that record, so an optional
 * curve goes out in the described form it is read from.
 */
#include "records/descriptions/xva.hpp"

namespace corvane::records {

ZeroRateCurveData zero_rate_curve_record(const ZeroRateCurve<double>& curve) {
    return ZeroRateCurveData{.reference_date = curve.reference_date(),
                             .dates = curve.dates(),
                             .rates = curve.rates(),
                             .rate_definition = curve.rate_definition(),
                             .interpolator = curve.interpolator(),
                             .enable_extrapolation = curve.enable_extrapolation(),
                             .pillar_labels = curve.pillar_labels()};
}

RecordResult<void> ZeroRateCurveFromDataCodec::write(const std::optional<ZeroRateCurve<double>>& curve,
                                                     RecordSink& sink) {
    // An absent curve becomes null, which the codec's read turns back into an empty optional.
    if (!curve) return sink.null();
    return write_record(zero_rate_curve_record(*curve), sink);
}

}  // namespace corvane::records
