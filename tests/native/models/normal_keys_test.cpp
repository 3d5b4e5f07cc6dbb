// The keys of the LGM normals: paths split into pairs and back, and the keys of
// distinct normals apart at the corners of their ranges, refused beyond them.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "models/lgm/normal_keys.hpp"

namespace corvane {
namespace {

namespace keys = lgm_normals;
constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

TEST(LgmNormalKeys, PathsSplitIntoPairsAndBack) {
    for (const std::uint64_t path : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{131071},
                                     std::uint64_t{131072}, std::uint64_t{131073}, largest - 1, largest}) {
        const std::uint64_t pair = keys::pair_of_path(path);
        EXPECT_EQ(keys::sign_of_path(path), path % 2 == 0 ? 1.0 : -1.0) << path;
        EXPECT_EQ(pair, path / 2) << path;
        EXPECT_LT(keys::high_of_pair(pair), keys::high_limit) << path;
        EXPECT_EQ(keys::pair_of(keys::low_of_pair(pair), keys::high_of_pair(pair)), pair) << path;
    }
    // Paths 2^17 - 1 and 2^17: the last point of block 0 and the first of block 1.
    EXPECT_EQ(keys::low_of_pair(keys::pair_of_path(131071)), 65535u);
    EXPECT_EQ(keys::high_of_pair(keys::pair_of_path(131072)), 1u);
    EXPECT_EQ(keys::low_of_pair(keys::pair_of_path(131072)), 0u);
}

TEST(LgmNormalKeys, DistinctNormalsKeepDistinctKeysUpToTheirLimits) {
    const std::uint64_t last_key = keys::key_limit - 1;
    const std::uint64_t last_ordinal = keys::ordinal_limit - 1;
    const std::uint64_t last_day = *keys::date_day(keys::day_limit - 1);
    // Each normal by what it is, at the corners of the ranges: every key is its own.
    const std::map<std::string, std::uint64_t> named{
        {"own 0", keys::own_key(0)},
        {"own last", keys::own_key(last_ordinal)},
        {"date key 0 day 0", keys::date_key(0, 0)},
        {"date key 0 last day", keys::date_key(0, last_day)},
        {"date key 1 day 0", keys::date_key(1, 0)},
        {"date last key day 0", keys::date_key(last_key, 0)},
        {"date last key last day", keys::date_key(last_key, last_day)},
        {"extra 0", keys::extra_key(0)},
        {"extra last", keys::extra_key(last_ordinal)},
        {"replayed step 0", keys::replayed_step_key(0)},
        {"replayed step last", keys::replayed_step_key(last_ordinal)},
    };
    std::map<std::uint64_t, std::string> seen;
    for (const auto& [name, key] : named) {
        const auto [at, fresh] = seen.emplace(key, name);
        EXPECT_TRUE(fresh) << name << " meets " << at->second;
    }
    // The kinds in order: own < date < extra < replayed step.
    EXPECT_LT(keys::own_key(last_ordinal), keys::date_key(0, 0));
    EXPECT_LT(keys::date_key(last_key, last_day), keys::extra_key(0));
    EXPECT_LT(keys::extra_key(last_ordinal), keys::replayed_step_key(0));

    EXPECT_EQ(keys::step_ordinal(3, 5, 4), 19u);
    EXPECT_EQ(keys::step_ordinal(largest / 2, 3, 0), largest);
    EXPECT_EQ(keys::step_ordinal(largest, 1, 1), largest);
}

TEST(LgmNormalKeys, DatesBeyondTheirRangeAreRefused) {
    EXPECT_EQ(keys::date_day(-400), 0u);
    EXPECT_EQ(keys::date_day(0), 0u);
    EXPECT_EQ(keys::date_day(1048575), 1048575u);
    EXPECT_FALSE(keys::date_day(1048576));
    EXPECT_FALSE(keys::date_day(std::numeric_limits<std::int64_t>::max()));
}

}  // namespace
}  // namespace corvane
