// InstrumentType: the seventeen native instrument kinds. They key the pricer
// configurations and are read and written by name (byte for byte, in this order).
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

namespace corvane {

enum class InstrumentType : std::uint8_t {
    FixedRateBond = 0,
    SteppedCouponBond = 1,
    FloatingRateNote = 2,
    FixedRateDeposit = 3,
    Swap = 4,
    OIS = 5,
    BasisSwap = 6,
    FloatFloatCrossCurrencySwap = 7,
    FixFloatCrossCurrencySwap = 8,
    FxForward = 9,
    FxEuropeanOption = 10,
    EquityEuropeanOption = 11,
    CreditDefaultSwap = 12,
    CapFloor = 13,
    CapletFloorlet = 14,
    EuropeanSwaption = 15,
    RateFutures = 16,
};

inline constexpr int instrument_type_count = 17;

// The variant name, e.g. "FixedRateBond".
std::string_view name(InstrumentType type);

std::ostream& operator<<(std::ostream& out, InstrumentType type);

}  // namespace corvane
