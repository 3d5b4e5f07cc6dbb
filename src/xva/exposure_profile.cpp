/*
 * Turns running sums over simulated paths into per-date averages. Paths enter through add_path,
 * separately filled sums are merged with add, and exposure_profile scales the result by one over
 * the path count. exposure_profile_record then pairs those averages with the set's name and its
 * dates as text.
 */
#include "xva/exposure_profile.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "foundation/errors/internal_fault.hpp"

namespace corvane {

ExposureSums::ExposureSums(std::size_t dates)
    : positive(dates, 0.0), negative(dates, 0.0), total(dates, 0.0) {}

void ExposureSums::add_path(std::span<const double> values) {
    // A path may be shorter than the date list: it adds to the leading dates only but still counts
    // as a full path. Paths {4, -2} and {-1} give positive {4, 0}, negative {-1, -2}, total {3,
    // -2}, so EPE {2, 0}, ENE {-0.5, -1}, EE {1.5, -1}.
    CORVANE_ASSERT(values.size() <= total.size(), "path with more values than exposure dates");
    for (std::size_t j = 0; j < values.size(); ++j) {
        const double v = values[j];
        // max/min against 0 with 0 first: a NaN adds 0 to EPE and ENE.
        positive[j] += v > 0.0 ? v : 0.0;
        negative[j] += v < 0.0 ? v : 0.0;
        // Unlike the two sums above, the plain total carries a NaN on.
        total[j] += v;
    }
    ++paths;
}

void ExposureSums::add(const ExposureSums& other) {
    CORVANE_ASSERT(other.total.size() == total.size(), "exposure sums over different dates");
    for (std::size_t j = 0; j < total.size(); ++j) {
        positive[j] += other.positive[j];
        negative[j] += other.negative[j];
        total[j] += other.total[j];
    }
    paths += other.paths;
}

ExposureProfileSeries exposure_profile(const NettingSetExposures& exposures) {
    const std::size_t m = exposures.dates.size();
    const ExposureSums& sums = exposures.sums;
    ExposureProfileSeries series{std::vector<double>(m, 0.0), std::vector<double>(m, 0.0),
                                 std::vector<double>(m, 0.0)};
    CORVANE_ASSERT(sums.total.size() <= m, "exposure sums with more dates than the profile");
    // Without this return the scale would be 1/0, and zero sums times infinity would give NaN.
    if (sums.paths == 0) return series;
    // The cap comes before the narrowing cast, which would otherwise wrap: 4294967296 paths would
    // become 0.
    const std::uint64_t count = std::min<std::uint64_t>(sums.paths, std::numeric_limits<std::uint32_t>::max());
    const double scale = 1.0 / static_cast<double>(static_cast<std::uint32_t>(count));
    // Dates beyond the sums keep their initial zero.
    for (std::size_t j = 0; j < sums.total.size(); ++j) {
        series.epe[j] = sums.positive[j] * scale;
        series.ene[j] = sums.negative[j] * scale;
        series.ee[j] = sums.total[j] * scale;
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
