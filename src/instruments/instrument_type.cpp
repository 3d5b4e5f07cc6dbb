/*
 * Gives each instrument type its text by using the enumerator's value as a position in a fixed
 * array.
 */
#include "instruments/instrument_type.hpp"

#include <array>

namespace corvane {

namespace {

// Entry i must name the enumerator with value i: FxForward is 9, so it stands tenth. Inserting or
// reordering on one side alone shifts the names.
constexpr std::array<std::string_view, instrument_type_count> instrument_type_names = {
    "FixedRateBond",    "SteppedCouponBond",
    "FloatingRateNote", "FixedRateDeposit",
    "Swap",             "OIS",
    "BasisSwap",        "FloatFloatCrossCurrencySwap",
    "FixFloatCrossCurrencySwap", "FxForward",
    "FxEuropeanOption", "EquityEuropeanOption",
    "CreditDefaultSwap", "CapFloor",
    "CapletFloorlet",   "EuropeanSwaption",
    "RateFutures",
};

}  // namespace

std::string_view name(InstrumentType type) { return instrument_type_names[static_cast<std::size_t>(type)]; }

std::ostream& operator<<(std::ostream& out, InstrumentType type) { return out << name(type); }

}  // namespace corvane
