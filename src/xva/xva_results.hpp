// The results of the exposure simulation: one chunk's share (ChunkResult) and the
// merged result of a run (XvaRunResult) with each netting set's simulated values
// per path and date, the measure values, and the labelled sensitivities.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "time/date.hpp"

namespace corvane {

struct ChunkResult {
    // Per netting set (netting-set order): per path of the chunk, per exposure date.
    std::vector<std::vector<std::vector<double>>> path_values;
    // Per netting set: per measure, the sum over the chunk's paths.
    std::vector<std::vector<double>> measure_sums;
    // In recording order; labels may repeat.
    std::vector<std::pair<std::string, double>> sensitivities;
};

struct NettingSetExposures {
    std::string name;
    std::vector<Date> dates;
    // Per path (global path order), per exposure date: the uncollateralised value.
    std::vector<std::vector<double>> path_values;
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
