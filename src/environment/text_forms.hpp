// Orderings shared by listings of neighbouring code: listings keyed by MarketIndex
// are sorted by the index's display text. Quote levels are named by level_name
// (quotes/level.hpp), included here for the code that names them in messages.
#pragma once

#include <string_view>

#include "indices/market_index.hpp"
#include "quotes/level.hpp"

namespace corvane {

// True when the display text of `a` is strictly less than that of `b`, bytes
// compared as unsigned, a text before every longer text it begins. Different
// indices with equal texts (Other("SOFR") and SOFR) compare equal. The texts are
// formed anew on each call.
bool less_by_market_index_text(const MarketIndex& a, const MarketIndex& b);

// The same rule on two entries that each carry a `market_index`.
template <class Entry>
bool less_by_entry_market_index_text(const Entry& a, const Entry& b) {
    return less_by_market_index_text(a.market_index, b.market_index);
}

}  // namespace corvane
