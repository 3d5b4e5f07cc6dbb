// XvaEngineConfig: the configuration of one XVA run — one LGM rate model per
// simulated curve, one FX model per simulated foreign currency, the path count,
// the seed and the step of the exposure date grid. Plain values; the rules on
// which fields go together are checked when the engine is built.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "models/model_configuration.hpp"
#include "time/frequency.hpp"

namespace corvane {

// The rate model of one curve. A curve without `driver` sets both `lambda` and
// `parameter_source`; a derived curve (with `driver`) sets neither and takes its
// driver's dynamics.
struct LgmModelConfig {
    MarketIndex market_index;
    std::optional<double> lambda;
    std::optional<ParameterSource<GaussianRateModelParameters>> parameter_source;
    std::optional<MarketIndex> driver;
};

// The FX model of one foreign currency against the run's domestic currency.
struct FxModelConfig {
    Currency foreign_currency{};
    double fx_vol = 0.0;
    double rho = 0.0;
};

struct XvaEngineConfig {
    std::vector<LgmModelConfig> model_configs;
    std::vector<FxModelConfig> fx_configs;
    std::uint64_t n_paths = 0;
    std::uint64_t seed = 0;
    Frequency frequency = Frequency::Monthly;
};

}  // namespace corvane
