// Side: the direction of a leg's or trade's flows for its holder. The numbering is
// the native one (PayShort 0, LongReceive 1); the Python enumeration lists the two
// the other way round and translates.
#pragma once

#include <cstdint>

namespace corvane {

enum class Side : std::uint8_t {
    PayShort = 0,
    LongReceive = 1,
};

// The side of the counterparty's flows: the other leg of a two-leg trade.
constexpr Side other_side(Side side) { return side == Side::PayShort ? Side::LongReceive : Side::PayShort; }

}  // namespace corvane
