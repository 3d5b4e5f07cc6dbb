// A market index as messages quote it. The text of a built-in index is its name; a
// free-form, equity or credit index carries a name from outside, which a message
// quotes by the one rule of foundation/text/readable_text.hpp (control characters
// escaped, a long name cut with its length said), so that no index makes a message
// longer than a few lines or writes to the user's terminal.
#pragma once

#include <string>

#include "indices/market_index.hpp"

namespace corvane {

// MarketIndex::to_string() as a message shows it: "SOFR", "EQ:ACME", "a\x1bb".
std::string shown_index(const MarketIndex& index);

}  // namespace corvane
