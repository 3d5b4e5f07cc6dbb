// Position: a native instrument with the settings its trade adds for pricing —
// the notional, the trade date and the side. Pricers of instruments valued as a
// whole take a Position; legs carry their own side instead.
#pragma once

#include "instruments/side.hpp"
#include "time/date.hpp"

namespace corvane {

template <class Instrument>
struct Position {
    Instrument instrument;
    double notional = 1.0;
    Date trade_date;
    Side side = Side::LongReceive;
};

// +1 for LongReceive, -1 for PayShort.
inline double side_sign(Side side) { return side == Side::PayShort ? -1.0 : 1.0; }

}  // namespace corvane
