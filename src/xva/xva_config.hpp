// XvaEngineConfig: the configuration of one XVA run — one LGM rate model per
// simulated curve, one FX model per simulated foreign currency, the path count,
// the seed and the step of the exposure date grid. Plain values; the rules on
// which fields go together are checked when the engine is built.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "models/model_configuration.hpp"
#include "time/frequency.hpp"
#include "time/period.hpp"

namespace corvane {

// The rate model of one curve. A curve without `driver` sets both `lambda` and
// `parameter_source`; a derived curve (with `driver`) sets neither and takes its
// driver's dynamics.
struct LgmModelConfig {
    MarketIndex market_index;
    std::optional<double> lambda;
    std::optional<ParameterSource<GaussianRateModelParameters>> parameter_source;
    std::optional<MarketIndex> driver;
    friend bool operator==(const LgmModelConfig&, const LgmModelConfig&) = default;
};

// The FX model of one foreign currency against the run's domestic currency.
struct FxModelConfig {
    Currency foreign_currency{};
    double fx_vol = 0.0;
    double rho = 0.0;
    friend bool operator==(const FxModelConfig&, const FxModelConfig&) = default;
};

// InvalidValue "FX model for <currency>: fx_vol must be finite and non-negative, got
// <vol>", "... fx_vol of <vol> looks off by a power of ten: ..." above the lognormal
// bound of check_volatility_size (10, that is 1,000 % a year: far larger ones
// overflow the simulation), or "... rho must be finite and within [-1, 1], got <rho>".
Result<void> check_fx_vol(const FxModelConfig& fx);
Result<void> check_fx_rho(const FxModelConfig& fx);

struct XvaEngineConfig {
    std::vector<LgmModelConfig> model_configs;
    std::vector<FxModelConfig> fx_configs;
    std::uint64_t n_paths = 0;
    std::uint64_t seed = 0;
    Frequency frequency = Frequency::Monthly;
};

// InvalidValue "XvaConfig n_paths must be from 1 to 4294967296 (2**32), got 0":
// without paths every figure would be a division by zero, and a larger count is a
// run that never ends.
Result<void> check_path_count(const XvaEngineConfig& config);

// The step of the exposure grid; InvalidValue "Exposure grid frequency <frequency> has
// no step" for NoFrequency, Once and OtherFrequency. The grid steps forward from the
// reference date by it, so that a date's place on it never depends on the netting
// sets of the run.
Result<Period> grid_step(Frequency frequency);

// InvalidValue "XvaConfig frequency <frequency> has no step: give `frequency` one of
// <the frequencies with a step>".
Result<void> check_grid_frequency(const XvaEngineConfig& config);

// " (field `<path>`)": the place of a value in the configuration's record, written
// after a refusal of it.
std::string config_field(std::string_view path);

// The configuration's values in their ranges, in the order of its record: each LGM
// entry's lambda ("LgmModelConfig lambda must be finite and from 0 to 5, got <v>")
// and fixed sigma (check_gaussian_sigma), each FX entry (check_fx_vol, check_fx_rho),
// the path count and the grid frequency, each refusal followed by its value's place
// (config_field). The reader keeps every value; the engine build checks them first.
Result<void> check_config_values(const XvaEngineConfig& config);

// One meaning per entry: InvalidValue "LgmModelConfig for <index> is given twice in
// model_configs (model_configs[<i>] and model_configs[<j>]); keep one entry per
// curve: the two are equal, remove model_configs[<j>]" (or "...: the two differ, keep
// the one you mean and remove the other"), or the same of an FxModelConfig and its
// currency in fx_configs. (Of two entries one would silently
// win, and a refused one could hide behind the other.) Checked when an engine is
// built, so that a stored configuration still loads to be inspected or mended.
Result<void> check_one_entry_each(const XvaEngineConfig& config);

}  // namespace corvane
