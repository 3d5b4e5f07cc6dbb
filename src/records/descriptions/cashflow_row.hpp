// One row of a cashflow table handed over as plain data (a Python pricer's
// results): texts, floats and the paying leg, stored as given. `cashflow_type` is
// a second key of `type`; other keys are skipped. The record has no JSON form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/codecs.hpp"

namespace corvane {

struct CashflowRow {
    std::string payment_date;  // not parsed
    std::string type;
    std::optional<double> amount;  // None: a settled coupon whose fixing is unknown
    std::optional<double> fixing;
    double accrual_period = 0.0;
    std::string currency;  // not compared with the currency table
    std::optional<double> caplet_strike;
    std::optional<double> floorlet_strike;
    std::uint64_t leg_index = 0;
    friend bool operator==(const CashflowRow&, const CashflowRow&) = default;
};

}  // namespace corvane

namespace corvane::records {

// The amount: from Python data anything that float() accepts (a number, a numeric
// text such as "12.5"); from the other sources a number. Only a native table leaves
// it empty (a settled coupon whose fixing is unknown), written as None.
struct FloatConversionCodec {
    template <class Source>
    static RecordResult<std::optional<double>> read(Source& source) {
        if constexpr (requires { source.read_f64_by_float_conversion(); }) {
            return std::optional(CORVANE_TRY(source.read_f64_by_float_conversion()));
        } else {
            return std::optional(CORVANE_TRY(Codec<double>::read(source)));
        }
    }
    static RecordResult<void> write(const std::optional<double>& value, RecordSink& sink) {
        return Codec<std::optional<double>>::write(value, sink);
    }
};

template <>
struct Described<CashflowRow> {
    static constexpr auto description = describe<CashflowRow>(
        "CashflowRow", UnknownKeys::Skip, required("payment_date", &CashflowRow::payment_date),
        required("type", &CashflowRow::type, Aliases{"cashflow_type", ""}), required<FloatConversionCodec>("amount", &CashflowRow::amount),
        optional("fixing", &CashflowRow::fixing),
        defaulted("accrual_period", &CashflowRow::accrual_period, +[] { return 0.0; }),
        required("currency", &CashflowRow::currency), optional("caplet_strike", &CashflowRow::caplet_strike),
        optional("floorlet_strike", &CashflowRow::floorlet_strike),
        defaulted("leg_index", &CashflowRow::leg_index, +[] { return std::uint64_t{0}; }));
};

}  // namespace corvane::records
