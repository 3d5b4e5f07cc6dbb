// The names of the LGM paths' normals, in one place. A path index splits into its
// antithetic sign and its pair, the pair into a Sobol point and a block; inside a
// pair every normal has one 64-bit key, and the pair's row of kept normals one
// place for each. A normal is a function of the model's seed, its pair and its key
// alone, so a path draws the same numbers whichever chunk or thread runs it.
//
// Path p: sign +1 when p is even, -1 when odd; pair p / 2. Pair q: Sobol point
// q mod 2^16 (`low`), block q / 2^16 (`high`, below 2^47).
//
// Inside a pair, the step ordinal n = step x keys + key names a step's normal of one
// factor, `keys` the keys a step has and `key` the factor's (LgmMarketModel::
// factor_key). Ranges, within which the keys of distinct normals never meet:
//   key below 2^16, ordinal below 2^36 (no model is that large: its plan checks them),
//   date day (days from the reference date, 0 for earlier dates) below 2^20,
//   about 2,870 years (a rate integral's plan refuses a later date).
// Keys of the counter-based normals (the ChaCha block counter; the pair is the stream):
//   [0, 2^36)            own normal of ordinal n (a rate integral's over the step, or
//                        an FX rate's on that rate state): n
//   [2^36, 2^37)         a rate integral's normal at a date inside a step, on the
//                        state of `key`: 2^36 + key x 2^20 + day
//   [2^37, 2^37 + 2^36)  an FX rate's extra normal of ordinal n: 2^37 + n
// A step normal is the Sobol normal of dimension index n (dimensions 2n, 2n + 1,
// saturating); where a pair's second path reads back the first path's normals, it
// goes by 2^63 + n, above every counter key.
// A pair's row, for `steps` steps and a width of `keys`: the step normals at n, then
// the own normals at steps x keys + n, for every ordinal n below steps x keys (those
// of a model of that many keys or fewer).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace corvane::lgm_normals {

inline constexpr std::uint64_t key_limit = std::uint64_t{1} << 16;
inline constexpr std::uint64_t ordinal_limit = std::uint64_t{1} << 36;
inline constexpr std::uint64_t day_limit = std::uint64_t{1} << 20;
inline constexpr std::uint64_t high_limit = std::uint64_t{1} << 47;

inline constexpr std::uint64_t point_base = ordinal_limit;
inline constexpr std::uint64_t extra_base = std::uint64_t{1} << 37;
inline constexpr std::uint64_t replayed_step_base = std::uint64_t{1} << 63;
static_assert(point_base + key_limit * day_limit == extra_base, "date keys end where the extra keys start");
static_assert(extra_base + ordinal_limit <= replayed_step_base, "counter keys stay below the replayed step keys");

// ---- Paths and pairs

constexpr double sign_of_path(std::uint64_t path) { return (path & 1u) != 0 ? -1.0 : 1.0; }
constexpr std::uint64_t pair_of_path(std::uint64_t path) { return path >> 1; }
constexpr std::uint16_t low_of_pair(std::uint64_t pair) { return static_cast<std::uint16_t>(pair & 0xFFFFu); }
constexpr std::uint64_t high_of_pair(std::uint64_t pair) { return pair >> 16; }
// The pair of a Sobol point and block (a block below high_limit).
constexpr std::uint64_t pair_of(std::uint16_t low, std::uint64_t high) { return (high << 16) | low; }

// ---- Keys inside a pair

// step x keys + key, the largest 64-bit value where that overflows.
constexpr std::uint64_t step_ordinal(std::uint64_t step, std::uint64_t keys, std::uint64_t key) {
    std::uint64_t product = 0;
    std::uint64_t sum = 0;
    if (__builtin_mul_overflow(step, keys, &product) || __builtin_add_overflow(product, key, &sum)) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return sum;
}
constexpr std::uint64_t own_key(std::uint64_t ordinal) { return ordinal; }
constexpr std::uint64_t extra_key(std::uint64_t ordinal) { return extra_base + ordinal; }
constexpr std::uint64_t replayed_step_key(std::uint64_t ordinal) { return replayed_step_base | ordinal; }
// The day of a date `days` after the reference date (0 for earlier dates); none
// beyond the range.
constexpr std::optional<std::uint64_t> date_day(std::int64_t days) {
    if (days <= 0) return std::uint64_t{0};
    if (static_cast<std::uint64_t>(days) >= day_limit) return std::nullopt;
    return static_cast<std::uint64_t>(days);
}
constexpr std::uint64_t date_key(std::uint64_t key, std::uint64_t day) { return point_base + (key << 20) + day; }

// ---- A pair's row of kept normals

constexpr std::uint64_t row_size(std::uint64_t steps, std::uint64_t keys) { return 2 * steps * keys; }
constexpr std::uint64_t step_place(std::uint64_t ordinal) { return ordinal; }
constexpr std::uint64_t own_place(std::uint64_t steps, std::uint64_t keys, std::uint64_t ordinal) {
    return steps * keys + ordinal;
}

}  // namespace corvane::lgm_normals
