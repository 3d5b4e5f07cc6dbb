/*
 * Passes the index's full text through readable_text, for messages only.
 */
#include "indices/shown_index.hpp"

#include "foundation/text/readable_text.hpp"

namespace corvane {

std::string shown_index(const MarketIndex& index) { return readable_text(index.to_string()); }

}  // namespace corvane
