// Level: which side of a quote a consumer turns into a number.
#pragma once

#include <cstdint>

namespace corvane {

enum class Level : std::uint8_t { Mid, Bid, Ask };

}  // namespace corvane
