// Description of CurveConfiguration: the market index is required, the rest
// defaults (Actual360, LogLinear, extrapolation on, no quotes); unknown keys are
// refused. The bootstrap's working members (calibration entries, reference date)
// have no key and start empty.
#pragma once

#include "foundation/json/json_value.hpp"
#include "rates/bootstrapping/curve_configuration.hpp"
#include "records/codecs.hpp"
#include "records/descriptions/enum_names.hpp"
#include "records/descriptions/market_index.hpp"

namespace corvane::records {

template <>
struct Described<CurveConfiguration> {
    static constexpr auto description =
        describe<CurveConfiguration>(
            "CurveConfiguration", UnknownKeys::Refuse, required("market_index", &CurveConfiguration::market_index),
            defaulted("day_counter", &CurveConfiguration::day_counter, +[] { return DayCounter::Actual360; }),
            defaulted("interpolator", &CurveConfiguration::interpolator, +[] { return Interpolator::LogLinear; }),
            defaulted("enable_extrapolation", &CurveConfiguration::enable_extrapolation, +[] { return true; }),
            defaulted("quotes", &CurveConfiguration::quotes, +[] { return std::vector<std::string>{}; }))
            .with_blank(+[] {
                return CurveConfiguration{.quotes = {},
                                          .calibration_instruments = std::nullopt,
                                          .market_index = MarketIndex(MarketIndex::Tag::SOFR),
                                          .reference_date = std::nullopt};
            });
};

}  // namespace corvane::records

namespace corvane::records {

RecordResult<CurveConfiguration> read_curve_configuration_from_json_value(json::Value& value);
// The configurations of CurveConfiguration.from_json and from_dict_list.
RecordResult<std::vector<CurveConfiguration>> read_curve_configuration_list_from_json_value(json::Value& value);
// Appends the compact JSON text of `configuration` to `out`.
RecordResult<void> write_curve_configuration_to_json(const CurveConfiguration& configuration, std::string& out);

}  // namespace corvane::records
