#include "instruments/instrument_type.hpp"

#include <array>
#include <string>

namespace corvane {

namespace {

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

Result<InstrumentType> instrument_type_from_str(std::string_view text) {
    for (std::size_t i = 0; i < instrument_type_names.size(); ++i) {
        if (instrument_type_names[i] == text) return static_cast<InstrumentType>(i);
    }
    return CoreError::invalid_value("Invalid instrument type: " + std::string(text));
}

std::ostream& operator<<(std::ostream& out, InstrumentType type) { return out << name(type); }

}  // namespace corvane
