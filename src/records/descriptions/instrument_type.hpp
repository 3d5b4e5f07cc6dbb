// The names under which records read and write the native instrument kinds, in
// declaration order. These are the native names (FxEuropeanOption, not the Python
// trade class FxOption).
#pragma once

#include <array>
#include <string_view>

#include "instruments/instrument_type.hpp"
#include "records/description.hpp"

namespace corvane::records {

template <>
struct UnitVariants<InstrumentType> {
    static constexpr std::string_view name = "InstrumentType";
    static constexpr std::array<NamedVariant<InstrumentType>, 17> variants{{
        {"FixedRateBond", InstrumentType::FixedRateBond},
        {"SteppedCouponBond", InstrumentType::SteppedCouponBond},
        {"FloatingRateNote", InstrumentType::FloatingRateNote},
        {"FixedRateDeposit", InstrumentType::FixedRateDeposit},
        {"Swap", InstrumentType::Swap},
        {"OIS", InstrumentType::OIS},
        {"BasisSwap", InstrumentType::BasisSwap},
        {"FloatFloatCrossCurrencySwap", InstrumentType::FloatFloatCrossCurrencySwap},
        {"FixFloatCrossCurrencySwap", InstrumentType::FixFloatCrossCurrencySwap},
        {"FxForward", InstrumentType::FxForward},
        {"FxEuropeanOption", InstrumentType::FxEuropeanOption},
        {"EquityEuropeanOption", InstrumentType::EquityEuropeanOption},
        {"CreditDefaultSwap", InstrumentType::CreditDefaultSwap},
        {"CapFloor", InstrumentType::CapFloor},
        {"CapletFloorlet", InstrumentType::CapletFloorlet},
        {"EuropeanSwaption", InstrumentType::EuropeanSwaption},
        {"RateFutures", InstrumentType::RateFutures},
    }};
};

}  // namespace corvane::records
