// A market index as a configuration writes it, for messages that hand the user a
// record to paste: a rate index by its quoted name ("SOFR"), every other kind in its
// tagged form ({"Other": "NIBOR3M"}, {"Collateral": ["EUR", "USD"]}), so that an
// Other index is never read back as the rate index of its name.
#pragma once

#include <string>

#include "indices/market_index.hpp"

namespace corvane {

std::string index_record_form(const MarketIndex& index);

}  // namespace corvane
