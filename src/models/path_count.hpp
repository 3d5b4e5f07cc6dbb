// The one range of a Monte Carlo path count: an XVA run, a simulation of the pricing
// context and a script valuation all take at most 2^32 paths, a count that a run
// finishes and that every path index, pilot paths after the main ones included,
// holds in 64 bits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/errors/result.hpp"

namespace corvane {

inline constexpr std::uint64_t max_path_count = std::uint64_t{1} << 32;

// "from <lowest> to 4294967296 (2**32)".
std::string path_count_range(std::uint64_t lowest);

// "n_paths must be from <lowest> to 4294967296 (2**32), got <count>", the refusal of
// every count outside the range; `count` is the count's text as given (an argument's
// may be negative or beyond 64 bits). A `requirement` that a caller's own rule words
// leads the range: "n_paths must be positive, from 1 to ...".
std::string path_count_refusal(std::uint64_t lowest, std::string_view count, std::string_view requirement = {});

// InvalidValue "<owner> " + path_count_refusal for a count outside the range.
Result<void> check_path_count(std::string_view owner, std::uint64_t n_paths, std::uint64_t lowest);

}  // namespace corvane
