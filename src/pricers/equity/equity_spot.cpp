/*
 * Reads an equity's spot fixing for a date and passes it on only when it is positive.
 */
#include "pricers/equity/equity_spot.hpp"

#include "foundation/text/float_text.hpp"
#include "indices/shown_index.hpp"

namespace corvane {

Result<double> equity_spot(const MarketDataResponse::Slot& response, const MarketIndex& index, Date date) {
    const double spot = CORVANE_TRY(MarketDataResponse::fixing(response, index, date));
    // Negated because every comparison with NaN is false: a test for spot <= 0.0 would let NaN
    // through.
    if (!(spot > 0.0)) {
        return CoreError::invalid_value("Spot fixing of index " + shown_index(index) + " on " + date.to_string() +
                                        " must be positive, got " + message_float(spot));
    }
    return spot;
}

}  // namespace corvane
