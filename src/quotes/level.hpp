// Level: which side of a quote a consumer turns into a number.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane {

enum class Level : std::uint8_t { Mid, Bid, Ask };

// "Mid", "Bid" or "Ask", as messages name the level ("reading Mid quote ...").
std::string_view level_name(Level level);

}  // namespace corvane
