// Description of CreditCurveConfiguration: market index, currency, discount index
// and recovery are required; day counter (Actual360), premium frequency
// (Quarterly), interpolator (LogLinear), extrapolation (on) and quotes (none)
// default; unknown keys are skipped. The recovery is checked as a CDS's is.
#pragma once

#include <string>
#include <vector>

#include "foundation/json/json_value.hpp"
#include "rates/bootstrapping/credit_curve_configuration.hpp"
#include "records/codecs.hpp"
#include "records/descriptions/enum_names.hpp"
#include "records/descriptions/market_index.hpp"

namespace corvane::records {

template <>
struct Described<CreditCurveConfiguration> {
    static constexpr auto description =
        describe<CreditCurveConfiguration>(
            "CreditCurveConfiguration", UnknownKeys::Skip,
            required("market_index", &CreditCurveConfiguration::market_index),
            required("currency", &CreditCurveConfiguration::currency),
            required("discount_index", &CreditCurveConfiguration::discount_index),
            required("recovery", &CreditCurveConfiguration::recovery),
            defaulted("day_counter", &CreditCurveConfiguration::day_counter, +[] { return DayCounter::Actual360; }),
            defaulted("premium_frequency", &CreditCurveConfiguration::premium_frequency,
                      +[] { return Frequency::Quarterly; }),
            defaulted("interpolator", &CreditCurveConfiguration::interpolator, +[] { return Interpolator::LogLinear; }),
            defaulted("enable_extrapolation", &CreditCurveConfiguration::enable_extrapolation, +[] { return true; }),
            defaulted("quotes", &CreditCurveConfiguration::quotes, +[] { return std::vector<std::string>{}; }))
            .with_blank(+[] {
                return CreditCurveConfiguration{.market_index = MarketIndex(MarketIndex::Tag::SOFR),
                                                .currency = Currency::USD,
                                                .discount_index = MarketIndex(MarketIndex::Tag::SOFR),
                                                .recovery = 0.0,
                                                .quotes = {}};
            })
            .with_finish(+[](CreditCurveConfiguration& c) {
                return refused_at("recovery", check_credit_curve_recovery(c.recovery));
            });
};

RecordResult<CreditCurveConfiguration> read_credit_curve_configuration_from_json_value(json::Value& value);
// The configurations of CreditCurveConfiguration.from_json and from_dict_list.
RecordResult<std::vector<CreditCurveConfiguration>> read_credit_curve_configuration_list_from_json_value(
    json::Value& value);
// Appends the compact JSON text of `configuration` to `out`.
RecordResult<void> write_credit_curve_configuration_to_json(const CreditCurveConfiguration& configuration,
                                                            std::string& out);

}  // namespace corvane::records
