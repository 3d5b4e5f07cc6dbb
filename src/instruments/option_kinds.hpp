// Directions of the optional instruments: European options, caps and floors,
// caplets and floorlets, and swaptions. Each is numbered in its declaration order.
#pragma once

#include <cstdint>

namespace corvane {

// European option payoff direction (equity and FX options).
enum class OptionType : std::uint8_t {
    Call = 0,
    Put = 1,
};

enum class CapFloorType : std::uint8_t {
    Cap = 0,
    Floor = 1,
};

enum class CapletFloorletType : std::uint8_t {
    Caplet = 0,
    Floorlet = 1,
};

enum class SwaptionType : std::uint8_t {
    Payer = 0,
    Receiver = 1,
};

}  // namespace corvane
