/*
 * Checks the text name() gives for each InstrumentType against a table indexed by the enum's
 * integer value, so a new or moved enumerator needs its entry at the same position and the table
 * must cover instrument_type_count values.
 */
#include <gtest/gtest.h>

#include "instruments/instrument_type.hpp"

namespace corvane {
namespace {

TEST(InstrumentType, NamesInDeclarationOrder) {
    const char* names[] = {"FixedRateBond", "SteppedCouponBond", "FloatingRateNote", "FixedRateDeposit",
                           "Swap", "OIS", "BasisSwap", "FloatFloatCrossCurrencySwap",
                           "FixFloatCrossCurrencySwap", "FxForward", "FxEuropeanOption", "EquityEuropeanOption",
                           "CreditDefaultSwap", "CapFloor", "CapletFloorlet", "EuropeanSwaption", "RateFutures"};
    for (int i = 0; i < instrument_type_count; ++i) {
        const auto type = static_cast<InstrumentType>(i);
        EXPECT_EQ(name(type), names[i]);
    }
}

}  // namespace
}  // namespace corvane
