// Reading back the Display text of a market index with data: what
// MarketIndex::to_string prints for an equity, credit, FX pair or collateral index
// ("EQ:ACME", "CREDIT:ACME", "FX:EURUSD", "COLL:EUR/USD") names that same index.
#pragma once

#include <optional>
#include <string_view>

#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"

namespace corvane {

// The index whose text begins with "EQ:", "CREDIT:", "FX:" or "COLL:";
// std::nullopt for a text without one of these prefixes; InvalidValue for a
// malformed FX or collateral pair.
std::optional<Result<MarketIndex>> market_index_from_prefixed_str(std::string_view text);

}  // namespace corvane
