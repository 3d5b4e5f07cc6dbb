// Description of ZeroRateCurveData: every field but the pillar labels is required
// (no defaults); unknown keys are skipped. Writers leave `pillar_labels` out when a
// curve has none.
#pragma once

#include <string_view>

#include "rates/yieldtermstructure/zero_rate_curve.hpp"
#include "records/codecs.hpp"
#include "records/descriptions/enum_names.hpp"
#include "records/descriptions/rate_definition.hpp"

namespace corvane::records {

template <>
struct Described<ZeroRateCurveData> {
    static constexpr auto description = describe<ZeroRateCurveData>(
        "ZeroRateCurveData", UnknownKeys::Skip, required("reference_date", &ZeroRateCurveData::reference_date),
        required("dates", &ZeroRateCurveData::dates), required("rates", &ZeroRateCurveData::rates),
        required("rate_definition", &ZeroRateCurveData::rate_definition),
        required("interpolator", &ZeroRateCurveData::interpolator),
        required("enable_extrapolation", &ZeroRateCurveData::enable_extrapolation),
        optional_omitted("pillar_labels", &ZeroRateCurveData::pillar_labels));
};

// The document of ZeroRateTermStructure.from_json ("zero-rate curve"): the record,
// then the curve built from it (its failure has no position), then the end of the
// document.
RecordResult<ZeroRateCurve<double>> parse_zero_rate_curve_data_json_document(std::string_view text);

}  // namespace corvane::records
