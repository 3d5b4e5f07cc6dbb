#include "environment/text_forms.hpp"

#include <string>

namespace corvane {

bool less_by_market_index_text(const MarketIndex& a, const MarketIndex& b) {
    // std::char_traits<char> compares as unsigned char.
    return a.to_string() < b.to_string();
}

}  // namespace corvane
