// Exposure profiles: per exposure date, the expected positive (EPE), negative (ENE)
// and plain (EE) value of a netting set over its simulated paths.
#pragma once

#include <string>
#include <vector>

#include "xva/xva_results.hpp"

namespace corvane {

struct ExposureProfileSeries {
    std::vector<double> epe;
    std::vector<double> ene;
    std::vector<double> ee;
};

// The record behind the Python ExposureProfile.
struct ExposureProfile {
    std::string netting_set;
    std::vector<std::string> dates;  // "%Y-%m-%d"
    std::vector<double> epe;
    std::vector<double> ene;
    std::vector<double> ee;
};

// The sums over the paths times 1/n (n counted as an unsigned 32-bit number,
// saturating); all zeros without paths.
ExposureProfileSeries exposure_profile(const NettingSetExposures& exposures);

ExposureProfile exposure_profile_record(const NettingSetExposures& exposures);

}  // namespace corvane
