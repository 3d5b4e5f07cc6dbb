/*
 * Picks the mid, bid or ask of a quote by level; a missing side is never derived from the others,
 * so a bid and an ask alone give no mid.
 */
#include "quotes/quote.hpp"

namespace corvane {

Result<double> Quote::value(Level level) const {
    switch (level) {
        case Level::Mid:
            if (mid) return *mid;
            return CoreError::not_found("No mid quote available");
        case Level::Bid:
            if (bid) return *bid;
            return CoreError::not_found("No bid quote available");
        case Level::Ask:
            if (ask) return *ask;
            return CoreError::not_found("No ask quote available");
    }
    CORVANE_ASSERT(false, "unknown quote level");
    return 0.0;
}

}  // namespace corvane
