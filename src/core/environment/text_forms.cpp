/*
 * Orders market indices by their text and names quote levels.
 */
#include "core/environment/text_forms.hpp"

#include <string>

#include "core/errors/internal_fault.hpp"

namespace corvane {

bool less_by_market_index_text(const MarketIndex& a, const MarketIndex& b) {
    // std::char_traits<char> compares as unsigned char.
    return a.to_string() < b.to_string();
}

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Mid: return "Mid";
        case Level::Bid: return "Bid";
        case Level::Ask: return "Ask";
    }
    // Reached only by a value outside the enumerators, such as a cast integer; a new Level needs
    // its own case above.
    raise_internal_fault("invalid Level");
}

}  // namespace corvane
