/*
 * Converts quote kinds to their display text and identifier words to kinds, both through one
 * constant table whose row numbers are the enum's values.
 */
#include "quotes/quote_kind.hpp"

#include <array>

namespace corvane {

namespace {

// Rows must follow the order of QuoteKind. A row left out at the end would hold empty strings, and
// an empty word would then match it.
struct KindNames {
    std::string_view word;
    std::string_view display;
};

// Indexed by the kind's tag.
constexpr std::array<KindNames, 18> kKindNames{{
    {"FixedRateDeposit", "FixedRateDeposit"},
    {"FixedRateBond", "FixedRateBond"},
    {"BasisSwap", "BasisSwap"},
    {"OIS", "OIS"},
    {"Swap", "Swap"},
    {"EquityCall", "EquityCall"},
    {"EquityPut", "EquityPut"},
    {"FxCall", "FxCall"},
    {"FxPut", "FxPut"},
    {"FixFloatCrossCurrencySwap", "FixFloatCrossCurrencySwap"},
    {"FloatFloatCrossCurrencySwap", "FloatFloatCrossCurrencySwap"},
    {"FxForward", "FxForward"},
    {"Future", "Future"},
    {"ConvexityAdjustment", "ConvexityAdjustment"},
    {"CapletFloorlet", "CapletFloorlet"},
    {"Swaption", "EuropeanSwaption"},
    {"CapFloor", "CapFloor"},
    {"Cds", "Cds"},
}};

}  // namespace

std::string_view to_string(QuoteKind kind) { return kKindNames[static_cast<std::size_t>(kind)].display; }

// "Swaption" matches row 15 and gives QuoteKind::Swaption; "EuropeanSwaption" is display text only
// and finds nothing.
std::optional<QuoteKind> quote_kind_from_word(std::string_view word) {
    for (std::size_t i = 0; i < kKindNames.size(); ++i) {
        if (kKindNames[i].word == word) return static_cast<QuoteKind>(i);
    }
    return std::nullopt;
}

}  // namespace corvane
