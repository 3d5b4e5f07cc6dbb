// QuoteKind: what a quote identifier names, selected by the identifier's first
// piece. Each kind has one parser of the remaining pieces.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane {

enum class QuoteKind : std::uint8_t {
    FixedRateDeposit,
    FixedRateBond,
    BasisSwap,
    OIS,
    Swap,
    EquityCall,
    EquityPut,
    FxCall,
    FxPut,
    FixFloatCrossCurrencySwap,
    FloatFloatCrossCurrencySwap,
    FxForward,
    Future,
    ConvexityAdjustment,
    CapletFloorlet,
    Swaption,
    CapFloor,
    Cds,
};

// The kind's text form, used in messages. Swaption shows as "EuropeanSwaption".
std::string_view to_string(QuoteKind kind);

// The kind whose identifier word equals `word` byte for byte, if any.
std::optional<QuoteKind> quote_kind_from_word(std::string_view word);

}  // namespace corvane
