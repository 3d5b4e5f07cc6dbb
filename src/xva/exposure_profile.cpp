#include "xva/exposure_profile.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/errors/internal_fault.hpp"

namespace corvane {

ExposureProfileSeries exposure_profile(const NettingSetExposures& exposures) {
    const std::size_t m = exposures.dates.size();
    ExposureProfileSeries series{std::vector<double>(m, 0.0), std::vector<double>(m, 0.0),
                                 std::vector<double>(m, 0.0)};
    for (const std::vector<double>& path : exposures.path_values) {
        CORVANE_ASSERT(path.size() <= m, "path with more values than exposure dates");
        for (std::size_t j = 0; j < path.size(); ++j) {
            const double v = path[j];
            // max/min against 0 with 0 first: a NaN adds 0 to EPE and ENE.
            series.epe[j] += v > 0.0 ? v : 0.0;
            series.ene[j] += v < 0.0 ? v : 0.0;
            series.ee[j] += v;
        }
    }
    if (!exposures.path_values.empty()) {
        const std::uint64_t count = std::min<std::uint64_t>(exposures.path_values.size(),
                                                            std::numeric_limits<std::uint32_t>::max());
        const double scale = 1.0 / static_cast<double>(static_cast<std::uint32_t>(count));
        for (std::size_t j = 0; j < m; ++j) {
            series.epe[j] *= scale;
            series.ene[j] *= scale;
            series.ee[j] *= scale;
        }
    }
    return series;
}

ExposureProfile exposure_profile_record(const NettingSetExposures& exposures) {
    ExposureProfileSeries series = exposure_profile(exposures);
    ExposureProfile profile;
    profile.netting_set = exposures.name;
    for (const Date date : exposures.dates) profile.dates.push_back(date.to_string());
    profile.epe = std::move(series.epe);
    profile.ene = std::move(series.ene);
    profile.ee = std::move(series.ee);
    return profile;
}

}  // namespace corvane
