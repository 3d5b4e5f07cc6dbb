// The built instrument behind a CalibrationInstrument: the plain-number instrument
// of its kind, the quote's value at the level it was built on, and for bonds the
// quote's calibration strategy.
#pragma once

#include <variant>

#include "instruments/fixedincome/fixed_rate_bond.hpp"
#include "instruments/rates/overnight_index_swap.hpp"
#include "instruments/rates/swap.hpp"
#include "quotes/calibration_instrument.hpp"
#include "quotes/quote_enums.hpp"

namespace corvane {

// A bond calibrated either to a quoted price or to a quoted yield.
struct BondCalibration {
    BondCalibrationStrategy strategy = BondCalibrationStrategy::AnchorYield;
    FixedRateBond<double> bond;
};

// The kinds built so far, in the order of CalibrationInstrumentType.
using CalibrationInstrumentVariant =
    std::variant<FixedRateDeposit<double>, BondCalibration, OIS, Swap<double>, BasisSwap<double>>;

struct CalibrationInstrumentData {
    CalibrationInstrumentVariant instrument;
    double quoted_value = 0.0;

    CalibrationInstrumentType type() const;
};

}  // namespace corvane
