#include "quotes/calibration_instrument.hpp"

#include "instruments/calibration/calibration_instrument_data.hpp"

namespace corvane {

CalibrationInstrument::CalibrationInstrument(CalibrationInstrumentData data)
    : data_(std::make_unique<CalibrationInstrumentData>(std::move(data))) {}
CalibrationInstrument::CalibrationInstrument(const CalibrationInstrument& other)
    : data_(std::make_unique<CalibrationInstrumentData>(*other.data_)) {}
CalibrationInstrument::CalibrationInstrument(CalibrationInstrument&& other) noexcept = default;
CalibrationInstrument& CalibrationInstrument::operator=(const CalibrationInstrument& other) {
    if (this != &other) data_ = std::make_unique<CalibrationInstrumentData>(*other.data_);
    return *this;
}
CalibrationInstrument& CalibrationInstrument::operator=(CalibrationInstrument&& other) noexcept = default;
CalibrationInstrument::~CalibrationInstrument() = default;

CalibrationInstrumentType CalibrationInstrument::type() const { return data_->type; }
double CalibrationInstrument::quoted_value() const { return data_->quoted_value; }

Result<CalibrationInstrument> CalibrationInstrument::from_quote(const Quote&, Date, Level, std::optional<double>) {
    return CoreError::not_implemented("calibration instruments are not built yet");
}

Result<Date> CalibrationInstrument::pillar_date(const Quote&, const CalibrationInstrument& instrument) {
    return instrument.last_date();
}

Result<Date> CalibrationInstrument::last_date() const {
    return CoreError::not_implemented("calibration instruments are not built yet");
}

Result<double> CalibrationInstrument::residual(const CalibrationCurveSet&) const {
    return CoreError::not_implemented("calibration instruments are not built yet");
}

Result<double> CalibrationInstrument::quote_sensitivity(const CalibrationCurveSet&) const {
    return CoreError::not_implemented("calibration instruments are not built yet");
}

std::vector<MarketIndex> CalibrationInstrument::curve_indices(const SingleCurveCSADiscountPolicy&,
                                                              const FixedIncomeDiscountPolicy&) const {
    return {};
}

}  // namespace corvane
