// SmileType: the meaning of the key axis of a volatility surface or cube. It is
// copied from the configuration into the built objects and reported, never used
// by the look-ups.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane {

enum class SmileType : std::uint8_t {
    Strike = 0,
    Delta = 1,
    LogMoneyness = 2,
};

inline constexpr std::array<std::string_view, 3> smile_type_names = {"Strike", "Delta", "LogMoneyness"};

constexpr std::string_view smile_type_name(SmileType smile) {
    return smile_type_names[static_cast<std::size_t>(smile)];
}

}  // namespace corvane
