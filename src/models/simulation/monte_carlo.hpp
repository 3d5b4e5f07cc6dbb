// The Monte Carlo simulations of the pricing environment: each configuration gives
// a date grid from the evaluation date, a model (Hull-White short rate, lognormal
// index level, or LGM short rate) and its paths, reproducible per seed. The
// simulated values become leaves of the calling thread's tape.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ad/forward.hpp"
#include "fixings/fixing_store.hpp"
#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
#include "models/hullwhite/hull_white.hpp"
#include "models/model_configuration.hpp"
#include "models/model_environment.hpp"
#include "models/path_count.hpp"
#include "models/volatility_function.hpp"
#include "quotes/level.hpp"
#include "quotes/quote_store.hpp"
#include "time/date.hpp"
#include "time/daycounters/day_counter.hpp"
#include "time/frequency.hpp"
#include "time/period.hpp"

namespace corvane {

struct SimulationConfiguration {
    MarketIndex market_index;
    ModelConfiguration model;
    std::uint64_t n_paths = 1000;
    std::uint64_t seed = 42;
    Period horizon;  // the last grid date is the evaluation date advanced by it
    Frequency frequency = Frequency::Monthly;
    DayCounter day_counter = DayCounter::Actual365;
};

// A horizon that takes even the first date (the last, going back) past the supported
// years takes every date there: InvalidValue "SimulationConfiguration horizon <p>
// takes every date past the dates a simulation can reach ...". Checked where the
// configuration is read.
Result<void> check_simulation_horizon(const SimulationConfiguration& configuration);

// The path count from 0 to 2^32 (0 gives a simulation of dates without paths), the
// horizon, then the model's parameters in their ranges (check_path_count,
// check_simulation_horizon, check_model), when the simulation is built. The reader
// checks the first two and keeps the model as given.
Result<void> check_simulation_configuration(const SimulationConfiguration& configuration);

// A simulation keeps every value of every path, each path a list of its own: the
// bytes it takes while it is built (`simulation_bytes`: the plain values the model
// draws and the active values they become, each list with its header and the
// allocator's block around its values) are held to `max_simulation_bytes`, checked
// before anything is allocated.
inline constexpr std::uint64_t max_simulation_bytes = std::uint64_t{1} << 30;
std::uint64_t simulation_bytes(std::uint64_t n_paths, std::uint64_t dates);

// The read-only face of a simulation.
class SimulationAccess {
public:
    virtual ~SimulationAccess() = default;
    virtual const std::vector<std::vector<DualFwd>>& paths() const = 0;
    virtual std::uint64_t n_paths() const = 0;
    virtual const std::vector<Date>& dates() const = 0;
    // The last grid time divided by the number of grid dates.
    virtual double dt() const = 0;
    virtual MarketIndex market_index() const = 0;
};

struct MonteCarloSimulation final : SimulationAccess {
    std::vector<Date> dates_;
    std::vector<std::vector<DualFwd>> paths_;  // n_paths paths of one value per date
    MarketIndex market_index_;
    std::uint64_t n_paths_ = 0;
    double dt_ = 0.0;

    explicit MonteCarloSimulation(MarketIndex index) : market_index_(std::move(index)) {}
    const std::vector<std::vector<DualFwd>>& paths() const override { return paths_; }
    std::uint64_t n_paths() const override { return n_paths_; }
    const std::vector<Date>& dates() const override { return dates_; }
    double dt() const override { return dt_; }
    MarketIndex market_index() const override { return market_index_; }
};

struct SimulationElement {
    // Present only for a Hull-White model calibrated to volatilities.
    std::optional<std::vector<HullWhiteCalibrationRecord>> calibration_diagnostics;
    MarketIndex market_index;
    std::shared_ptr<const SimulationAccess> simulation;
};

// Fills scenario[i] for every time from draws[i]; success or an error.
using PathCallback =
    std::function<Result<void>(std::span<const double> times, std::span<const double> draws, std::span<double> scenario)>;

// n_paths paths of the callback driven by standard normals from a ChaCha12 stream
// seeded with `seed` (Box-Muller, cosine branch); the first error ends the run.
Result<std::vector<std::vector<double>>> generate_paths(const PathCallback& callback, std::span<const double> times,
                                                        std::uint64_t n_paths, std::uint64_t seed);

// The lognormal index level with a continuous dividend yield.
struct LognormalPathModel {
    std::optional<double> dividend_rate;
    VolatilityFunction volatility;
    double spot = 0.0;  // the fixing on the evaluation date
    double rate = 0.0;  // flat continuously compounded rate to the last grid time
};

Result<void> simulate_lognormal_path(const LognormalPathModel& model, std::span<const double> times,
                                     std::span<const double> draws, std::span<double> scenario);

// The dates strictly after `reference`, in their order.
std::vector<Date> collect_dates_after(const std::vector<Date>& dates, Date reference);

// One element per market index in first-configured order; a later configuration
// for the same index replaces the earlier simulation. The first error ends the
// build.
Result<std::vector<SimulationElement>> build_simulations(const std::vector<SimulationConfiguration>& configurations,
                                                         const ModelEnvironment& environment,
                                                         const QuoteSource& quotes, Level level,
                                                         const FixingStore& fixings);

}  // namespace corvane
