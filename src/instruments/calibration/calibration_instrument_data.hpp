// The built instrument behind a CalibrationInstrument: its kind, the quote's value
// at the level it was built on, and the plain-number instrument itself.
#pragma once

#include "quotes/calibration_instrument.hpp"

namespace corvane {

struct CalibrationInstrumentData {
    CalibrationInstrumentType type = CalibrationInstrumentType::FixedRateDeposit;
    double quoted_value = 0.0;
};

}  // namespace corvane
