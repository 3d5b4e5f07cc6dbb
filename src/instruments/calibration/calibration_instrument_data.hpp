// The built instrument behind a CalibrationInstrument: the plain-number instrument
// of its kind, the quote's value at the level it was built on, and for bonds and
// FX forwards the quote's calibration strategy; and the builders that make
// calibration instruments from quotes, which the curve bootstrap is handed.
#pragma once

#include <optional>
#include <variant>

#include "instruments/fixedincome/fixed_rate_bond.hpp"
#include "instruments/fx/fx_forward.hpp"
#include "instruments/options/cap_floor.hpp"
#include "instruments/options/european_option.hpp"
#include "instruments/rates/cross_currency_swap.hpp"
#include "instruments/rates/european_swaption.hpp"
#include "instruments/rates/overnight_index_swap.hpp"
#include "instruments/rates/rate_futures.hpp"
#include "instruments/rates/swap.hpp"
#include "quotes/calibration_instrument.hpp"
#include "quotes/level.hpp"
#include "quotes/quote.hpp"
#include "quotes/quote_enums.hpp"

namespace corvane {

// A bond calibrated either to a quoted price or to a quoted yield.
struct BondCalibration {
    BondCalibrationStrategy strategy = BondCalibrationStrategy::AnchorYield;
    FixedRateBond<double> bond;
};

// An FX forward calibrated either to quoted forward points or to a quoted outright.
struct FxForwardCalibration {
    FxForwardCalibrationStrategy strategy = FxForwardCalibrationStrategy::AnchorForwardPoints;
    FxForward forward;
};

// One alternative per instrument record, in the order of CalibrationInstrumentType;
// an option record tells call from put by its option type.
using CalibrationInstrumentVariant =
    std::variant<FixedRateDeposit<double>, BondCalibration, OIS, Swap<double>, BasisSwap<double>, RateFutures,
                 FxForwardCalibration, FixFloatCrossCurrencySwap<double>, FloatFloatCrossCurrencySwap<double>,
                 EquityEuropeanOption, FxEuropeanOption, CapFloor, CapletFloorlet, EuropeanSwaption<double>>;

struct CalibrationInstrumentData {
    CalibrationInstrumentVariant instrument;
    double quoted_value = 0.0;
    // The FX spot a cross-currency quote's domestic leg was given as its notional.
    std::optional<double> domestic_notional_spot;

    CalibrationInstrumentType type() const;
};

// The calibration instrument of a built instrument.
CalibrationInstrument calibration_instrument(CalibrationInstrumentData data);
// The built instrument behind a calibration instrument made by this module.
const CalibrationInstrumentData& calibration_data(const CalibrationInstrument& instrument);

// The instrument of a quote (see CalibrationInstrumentMaker::from_quote).
Result<CalibrationInstrument> calibration_instrument_from_quote(const Quote& quote, Date reference_date, Level level,
                                                                std::optional<double> fx_spot = std::nullopt);
// The FX (equity) option of an FxCall or FxPut (EquityCall or EquityPut) quote,
// expiring at the reference date plus the quote's tenor, with the quote's strike.
Result<CalibrationInstrument> calibration_instrument_from_fx_option_quote(const QuoteFields& fields,
                                                                          Date reference_date, OptionType option_type);
Result<CalibrationInstrument> calibration_instrument_from_equity_option_quote(const QuoteFields& fields,
                                                                              Date reference_date,
                                                                              OptionType option_type);
// The date at which the instrument pins its curve: its last date, or for an
// instrument built from an OIS quote the date the quote's pillar setting picks.
Result<Date> calibration_pillar_date(const Quote& quote, const CalibrationInstrument& instrument);

// The builders above, for the curve bootstrap.
CalibrationInstrumentMaker quote_calibration_instruments();

}  // namespace corvane
