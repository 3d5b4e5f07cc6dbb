// Kept runs stay where they were put, however many are kept after them, and hold the
// numbers they were given; a clear lets the next runs reuse the room.
#include <gtest/gtest.h>

#include <numeric>
#include <span>
#include <vector>

#include "models/lgm/kept_runs.hpp"

namespace corvane {
namespace {

TEST(KeptRuns, StayInPlaceWhileMoreAreKept) {
    KeptRuns<double> runs;
    for (int round = 0; round < 2; ++round) {
        std::vector<std::vector<double>> given;
        std::vector<const double*> kept;
        // Small and large runs, past several blocks' room.
        for (const std::size_t size : {3u, 20000u, 1u, 9000u, 9000u, 40000u, 5u}) {
            std::vector<double> values(size);
            std::iota(values.begin(), values.end(), static_cast<double>(given.size() * 100000 + round));
            kept.push_back(runs.add(values));
            given.push_back(std::move(values));
        }
        for (std::size_t k = 0; k < given.size(); ++k) {
            EXPECT_TRUE(std::equal(given[k].begin(), given[k].end(), kept[k])) << "run " << k << ", round " << round;
        }
        runs.clear();
    }
}

}  // namespace
}  // namespace corvane
