// The results of the exposure simulation: one chunk's share (ChunkResult) and the
// merged result of a run (XvaRunResult) with each netting set's sums of simulated
// values per date, the measure values, and the labelled sensitivities.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ad/tape.hpp"
#include "models/lgm/lgm_planned_answers.hpp"
#include "time/date.hpp"

namespace corvane {

// The sums over paths of one netting set's values at each of its dates: of
// max(V, 0), of min(V, 0) and of V, with the number of paths added. A run keeps
// these instead of the paths, so its memory does not grow with the path count.
struct ExposureSums {
    std::vector<double> positive;
    std::vector<double> negative;
    std::vector<double> total;
    std::uint64_t paths = 0;

    ExposureSums() = default;
    explicit ExposureSums(std::size_t dates);
    // One path's values, date by date; a NaN adds 0 to the positive and negative sums.
    void add_path(std::span<const double> values);
    // Another share's sums, date by date.
    void add(const ExposureSums& other);
};

struct ChunkResult {
    // The netting set's sums over the chunk's paths in path order.
    ExposureSums exposures;
    // Per measure, the sum over the chunk's paths.
    std::vector<double> measure_sums;
    // In recording order; labels may repeat. Empty while `set_up_adjoints` holds the
    // chunk's share of the set-up's adjoints, to be added to the other chunks' and
    // swept once.
    std::vector<std::pair<std::string, double>> sensitivities;
    NonzeroAdjoints set_up_adjoints;
    // With it, the chunk's planned sums, not yet handed to the set-up: the chunks'
    // are added in chunk order and handed over once, with their shares.
    LgmPlannedAdjoints planned;
};

struct NettingSetExposures {
    std::string name;
    std::vector<Date> dates;
    // Over all paths: each chunk's sums, added in chunk order. The value is the
    // netting set's uncollateralised value at each date.
    ExposureSums sums;
};

struct XvaValueRow {
    std::string netting_set;
    std::string measure;
    double value = 0.0;
};

struct XvaRunResult {
    std::vector<NettingSetExposures> exposures;  // netting-set order
    std::vector<XvaValueRow> values;             // netting-set order, then measure order
    std::vector<std::pair<std::string, double>> sensitivities;  // one per distinct label
};

}  // namespace corvane
