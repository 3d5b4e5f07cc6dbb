// The per-kind steps of calibration_instrument_from_quote that live outside its
// dispatching file: the option and volatility kinds. Each checks the quote fields
// its kind needs, in its order (required_term, with the kind's own message), and
// builds the plain-number instrument.
#pragma once

#include <optional>
#include <string>

#include "foundation/errors/result.hpp"
#include "instruments/calibration/calibration_instrument_data.hpp"
#include "instruments/required_term.hpp"
#include "quotes/quote_fields.hpp"
#include "time/date.hpp"

namespace corvane {

// FX (fx = true) or equity option of the given type.
Result<CalibrationInstrumentData> option_from_quote(const QuoteFields& fields, Date reference_date, double value,
                                                    bool fx, OptionType option_type);
Result<CalibrationInstrumentData> caplet_from_quote(const QuoteFields& fields, Date reference_date, double value);
Result<CalibrationInstrumentData> swaption_from_quote(const QuoteFields& fields, Date reference_date, double value);
Result<CalibrationInstrumentData> cap_floor_from_quote(const QuoteFields& fields, Date reference_date, double value);

}  // namespace corvane
