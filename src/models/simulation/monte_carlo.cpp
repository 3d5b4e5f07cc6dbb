/*
 * Turns each simulation configuration into a date grid and a set of simulated paths for one market
 * index. build_simulations hands the configurations one by one to build_simulation, which checks
 * the configuration, lays out the dates, bounds the memory and picks one of three model runners. A
 * runner prepares its model and gives generate_paths a callback that turns one path's normals into
 * values. The runners work on plain doubles, and only afterwards does build_simulation make active
 * numbers of the results, so derivatives are taken with respect to the simulated values and not
 * through the model.
 */
#include "models/simulation/monte_carlo.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "indices/shown_index.hpp"
#include "math/box_muller.hpp"
#include "models/lgm/lgm_rate_model.hpp"
#include "models/simulation/chacha.hpp"
#include "time/date_reach.hpp"
#include "time/schedule.hpp"

namespace corvane {

namespace {

// Lower bound of the first uniform behind each normal, because the logarithm in Box-Muller is
// infinite at 0. With u1 at least 2^-52, -2 ln u1 is at most about 72.09, so no normal exceeds
// about 8.49 in size.
constexpr double smallest_u1 = 2.220446049250313e-16;  // 2^-52

// The model's paths on plain numbers, with its calibration report when it has one.
struct SimulatedPaths {
    std::vector<std::vector<double>> paths;
    std::optional<std::vector<HullWhiteCalibrationRecord>> diagnostics;
};

Result<SimulatedPaths> simulate_hull_white(const ModelConfiguration::HullWhite& configuration,
                                           const YieldTermStructure<double>& curve, const ModelEnvironment& environment,
                                           const QuoteSource& quotes, Level level, const std::vector<double>& times,
                                           const SimulationConfiguration& simulation) {
    HullWhite model(configuration.alpha, curve);
    SimulatedPaths result;
    // A null pointer means that the source holds a calibration, which the other branch
    // dereferences untested, so one of the two must be set. Either way sigma has to be in place
    // before generate_paths runs, because the callback reads this same model by reference.
    if (const GaussianRateModelParameters* fixed = configuration.parameter_source.fixed_parameters()) {
        CORVANE_TRY(check_gaussian_sigma(fixed->sigma));
        model.set_constant_sigma(fixed->sigma);
    } else {
        CORVANE_TRY(environment.calibrate_hull_white_to_volatility(
            model, simulation.market_index, *configuration.parameter_source.calibration(), quotes, level));
        // Copied out because the model ends with this function; with a fixed sigma the optional
        // stays empty.
        result.diagnostics = model.calibration_records;
    }
    result.paths = CORVANE_TRY(generate_paths(
        [&model](std::span<const double> t, std::span<const double> z, std::span<double> out) {
            return model.simulate_path(t, z, out);
        },
        times, simulation.n_paths, simulation.seed));
    return result;
}

// Assembles the lognormal model from three sources: the spot from the fixings, the rate from the
// curve and the volatility from the configuration. The time grid must not be empty, since its last
// time is read as the horizon and used as a divisor.
Result<SimulatedPaths> simulate_brownian(const ModelConfiguration::BrownianMotion& configuration,
                                         const YieldTermStructure<double>& curve, const ModelEnvironment& environment,
                                         const FixingStore& fixings, Date evaluation_date,
                                         const std::vector<double>& times, const SimulationConfiguration& simulation) {
    const FixingSeries* series = CORVANE_TRY(fixings.fixings_for(simulation.market_index));
    // Only a fixing on the evaluation date itself will do; an earlier one is not taken in its
    // place.
    const auto fixing = series->find(evaluation_date);
    if (fixing == series->end()) {
        return CoreError::not_found("Fixings of index " + shown_index(simulation.market_index) + " for date " +
                                    evaluation_date.to_string() + " not found in fixings data.");
    }
    CORVANE_TRY(check_fixing(simulation.market_index, evaluation_date, fixing->second));
    // The zero volatility and zero rate are placeholders, both overwritten below before a path is
    // drawn.
    LognormalPathModel model{configuration.dividend_rate, ConstantVolatility{}, fixing->second, 0.0};
    const double horizon = times.back();
    const double df = CORVANE_TRY(curve.discount_factor_from_time(horizon));
    // The flat rate that reproduces the curve's discount factor at the last grid time: a factor of
    // 0.95 at 2 years gives 0.0513 / 2 = 0.0256. Between the evaluation date and that time the
    // drift follows this single rate, not the shape of the curve.
    model.rate = -std::log(df) / horizon;
    if (const LognormalModelParameters* fixed = configuration.parameter_source.fixed_parameters()) {
        CORVANE_TRY(check_lognormal_volatility(fixed->volatility));
        model.volatility = ConstantVolatility{fixed->volatility};
    } else {
        // The bootstrap gets the day counter that also measured the grid times, as the volatility
        // is later read at those times.
        model.volatility = CORVANE_TRY(environment.bootstrap_black_term_volatility(
            *configuration.parameter_source.calibration(), evaluation_date, simulation.day_counter));
    }
    SimulatedPaths result;
    result.paths = CORVANE_TRY(generate_paths(
        [&model](std::span<const double> t, std::span<const double> z, std::span<double> out) {
            return simulate_lognormal_path(model, t, z, out);
        },
        times, simulation.n_paths, simulation.seed));
    return result;
}

Result<SimulatedPaths> simulate_lgm(const SimulationConfiguration& simulation,
                                    std::shared_ptr<const YieldTermStructure<double>> curve,
                                    const ModelEnvironment& environment, const QuoteSource& quotes, Level level,
                                    const std::vector<double>& times) {
    const LgmRateModel<double> model = CORVANE_TRY(
        LgmRateModel<double>::from_configuration(simulation.model, simulation.market_index, std::move(curve),
                                                 environment, quotes, level));
    // The diagnostics stay empty here: this runner passes on no calibration records.
    SimulatedPaths result;
    result.paths = CORVANE_TRY(generate_paths(
        [&model](std::span<const double> t, std::span<const double> z, std::span<double> out) {
            return model.generate(t, z, out);
        },
        times, simulation.n_paths, simulation.seed));
    return result;
}

// InvalidValue "SimulationConfiguration horizon <period> takes <date> past the dates
// a simulation can reach (years -262143 to 262142); give a shorter horizon", without
// the date when the horizon takes every date past them.
CoreError horizon_refusal(const SimulationConfiguration& simulation, std::optional<Date> from) {
    const std::string taken = from ? " takes " + from->to_string() : " takes every date";
    return CoreError::invalid_value("SimulationConfiguration horizon " + simulation.horizon.to_string() + taken +
                                    " past the dates a simulation can reach (years " + std::to_string(Date::min_year) +
                                    " to " + std::to_string(Date::max_year) + "); give a shorter horizon");
}

// The last grid date: the evaluation date advanced by the horizon.
Result<Date> horizon_end(const SimulationConfiguration& simulation, Date evaluation_date) {
    const std::optional<Date> end = evaluation_date.moved(simulation.horizon.length, simulation.horizon.units);
    if (!end || end->is_null()) return horizon_refusal(simulation, evaluation_date);
    return *end;
}

// InvalidValue "Simulation for <index> would keep <n> paths x <m> dates, about <b>
// MiB, more than the 1024 MiB (2**30 bytes) a simulation may take; lower n_paths or
// the horizon".
Result<void> check_simulation_size(const SimulationConfiguration& simulation, std::size_t dates) {
    const std::uint64_t bytes = simulation_bytes(simulation.n_paths, dates);
    // A total of exactly the limit passes. The shift in the message drops fractions of a MiB, so a
    // total just above the limit is still reported as 1024 MiB.
    if (bytes <= max_simulation_bytes) return {};
    return CoreError::invalid_value("Simulation for " + shown_index(simulation.market_index) + " would keep " +
                                    std::to_string(simulation.n_paths) + " paths x " + std::to_string(dates) +
                                    " dates, about " + std::to_string(bytes >> 20) + " MiB, more than the " +
                                    std::to_string(max_simulation_bytes >> 20) +
                                    " MiB (2**30 bytes) a simulation may take; lower n_paths or the horizon");
}

// The bytes a heap block holding `size` bytes takes: the allocator's header, its
// 16-byte alignment and its smallest block.
std::uint64_t heap_block_bytes(std::uint64_t size) { return std::max<std::uint64_t>(32, (size + 8 + 15) / 16 * 16); }

// Works in the order of cost: configuration and horizon first, then the date grid and its memory
// bound, and only then the curve, the calibration and the paths. The size check needs the number
// of dates, so it cannot move ahead of the schedule, and it must stay ahead of the runners, which
// reserve room for every path.
Result<SimulationElement> build_simulation(const SimulationConfiguration& simulation,
                                           const ModelEnvironment& environment, const QuoteSource& quotes,
                                           Level level, const FixingStore& fixings) {
    CORVANE_TRY(check_simulation_configuration(simulation));
    const Date evaluation_date = quotes.reference_date();
    const Date end = CORVANE_TRY(horizon_end(simulation, evaluation_date));
    if (simulation.frequency == Frequency::OtherFrequency) {
        return CoreError::invalid_value("Simulation for " + shown_index(simulation.market_index) +
                                        " has a frequency without a tenor: OtherFrequency");
    }
    // The short-rate models run on their own model time, as the pricers calibrate
    // and read them: another day counter would move only the reported dt, so it is
    // refused rather than taken and ignored.
    const bool short_rate = !std::holds_alternative<ModelConfiguration::BrownianMotion>(simulation.model.model);
    if (short_rate && simulation.day_counter != hull_white_time_axis) {
        return CoreError::invalid_value("Simulation for " + shown_index(simulation.market_index) + ": day_counter " +
                                        std::string(name(simulation.day_counter)) +
                                        " does not apply to a short-rate model, which runs on " +
                                        std::string(name(hull_white_time_axis)) + " model time; leave day_counter at " +
                                        std::string(name(hull_white_time_axis)));
    }
    MakeSchedule builder(evaluation_date, end);
    builder.with_frequency(simulation.frequency);
    const Schedule schedule = CORVANE_TRY(builder.build());
    // The models start from the evaluation date at time 0, so the grid keeps only later dates. An
    // empty grid is refused next because times.back() is read further down.
    const std::vector<Date> dates = collect_dates_after(schedule.dates, evaluation_date);
    if (dates.empty()) {
        return CoreError::invalid_value("Simulation for " + shown_index(simulation.market_index) +
                                        " has an empty date grid");
    }
    CORVANE_TRY(check_simulation_size(simulation, dates.size()));
    std::vector<double> times;
    // These times follow the configured day counter. The lognormal model runs on them, and the
    // reported dt is taken from them for every model.
    for (Date d : dates) times.push_back(year_fraction(simulation.day_counter, evaluation_date, d));

    const CurveElement* element = environment.discount_curve(simulation.market_index);
    if (!element) {
        return CoreError::not_found("Discount curve not found for index " + shown_index(simulation.market_index));
    }
    SimulatedPaths simulated;
    if (const auto* bm = std::get_if<ModelConfiguration::BrownianMotion>(&simulation.model.model)) {
        // Built with the day counter of the grid times, so that the discount factor read at the
        // last time belongs to the last date.
        const DiscountTermStructure<double> curve =
            CORVANE_TRY(element->to_discount_term_structure(simulation.day_counter));
        simulated = CORVANE_TRY(simulate_brownian(*bm, curve, environment, fixings, evaluation_date, times, simulation));
    } else {
        // The short-rate models run on the Hull-White model's own time axis over the
        // market's own curve, as the pricers calibrate and read them, so a calibrated
        // sigma is the one the pricers use.
        std::vector<double> model_times;
        for (Date d : dates) model_times.push_back(hull_white_time(evaluation_date, d));
        // The view is built on what the guard lends, so the guard is declared first and is
        // released last. Calibration and path generation both finish inside this block, and the
        // paths that leave it are plain doubles.
        const CurveReadGuard borrowed = element->borrow();
        const PlainCurveView market_curve(*borrowed);
        if (const auto* hw = std::get_if<ModelConfiguration::HullWhite>(&simulation.model.model)) {
            simulated = CORVANE_TRY(
                simulate_hull_white(*hw, market_curve, environment, quotes, level, model_times, simulation));
        } else {
            auto curve = std::make_shared<const CurveOnModelAxis<double>>(
                hull_white_curve<double>(market_curve, evaluation_date));
            simulated = CORVANE_TRY(simulate_lgm(simulation, curve, environment, quotes, level, model_times));
        }
    }

    // Held by its concrete type while the fields are filled; the element returned below exposes it
    // only through the const SimulationAccess interface.
    auto result = std::make_shared<MonteCarloSimulation>(simulation.market_index);
    result->dates_ = dates;
    // The mean step of the grid, not the length of any one step: 12 monthly dates ending at time
    // 1.0 give 1/12, about 0.0833, although the months differ in length.
    result->dt_ = times.back() / static_cast<double>(dates.size());
    result->n_paths_ = simulated.paths.size();
    result->paths_.reserve(simulated.paths.size());
    for (std::vector<double>& path : simulated.paths) {
        std::vector<DualFwd> active;
        active.reserve(path.size());
        // Each value becomes a variable of its own, path by path and in date order within a path,
        // on the thread that runs this build.
        for (double v : path) active.push_back(DualFwd::variable(v));
        result->paths_.push_back(std::move(active));
        std::vector<double>().swap(path);  // its block serves the paths still to convert
    }
    return SimulationElement{std::move(simulated.diagnostics), simulation.market_index, std::move(result)};
}

}  // namespace

std::uint64_t simulation_bytes(std::uint64_t n_paths, std::uint64_t dates) {
    // Past 2^32 dates no path fits in memory; the bytes then saturate rather than wrap.
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    // This bound also keeps the products below from wrapping: 2^32 dates of 8-byte doubles are
    // 2^35 bytes.
    if (dates > (std::uint64_t{1} << 32)) return most;
    // Each path is counted twice, as plain and as active values, with a vector header and a heap
    // block for each. For 12 dates the doubles take 96 bytes, and (96 + 23) / 16 * 16 gives a
    // block of 112; a single date would give 16, which is raised to 32.
    const std::uint64_t path = sizeof(std::vector<double>) + heap_block_bytes(dates * sizeof(double)) +
                               sizeof(std::vector<DualFwd>) + heap_block_bytes(dates * sizeof(DualFwd));
    // Dividing first detects an overflow before the multiplication could wrap. The divisor is
    // never 0, because the vector headers count even without dates.
    return n_paths > most / path ? most : n_paths * path;
}

Result<void> check_simulation_horizon(const SimulationConfiguration& configuration) {
    const Period& horizon = configuration.horizon;
    // This test needs no evaluation date, so it catches only horizons that fail for every date.
    // One that passes can still be refused by horizon_end when the actual evaluation date lies too
    // near the end of the range.
    if (!moves_some_date(horizon.length, horizon.units)) return horizon_refusal(configuration, std::nullopt);
    return {};
}

Result<void> check_simulation_configuration(const SimulationConfiguration& configuration) {
    CORVANE_TRY(check_path_count("SimulationConfiguration", configuration.n_paths, 0));
    CORVANE_TRY(check_simulation_horizon(configuration));
    return check_model(configuration.market_index, configuration.model);
}

// One generator serves the whole run, path after path and date after date, with u1 drawn before
// the angle. On the same grid a larger n_paths therefore repeats the earlier paths and appends new
// ones, while a different number of dates shifts the draws of every path after the first.
// Reordering the draws would change the results for a given seed.
Result<std::vector<std::vector<double>>> generate_paths(const PathCallback& callback, std::span<const double> times,
                                                        std::uint64_t n_paths, std::uint64_t seed) {
    ChaCha12 generator = ChaCha12::from_seed(seed);
    // One buffer, overwritten for each path, so a callback must not keep the span it is given.
    std::vector<double> draws(times.size());
    std::vector<std::vector<double>> paths;
    paths.reserve(static_cast<std::size_t>(n_paths));
    for (std::uint64_t p = 0; p < n_paths; ++p) {
        for (double& z : draws) {
            const double u1 = generator.uniform(smallest_u1, 1.0);
            const double angle = generator.uniform(0.0, two_pi);
            z = box_muller(u1, angle);
        }
        std::vector<double> scenario(times.size(), 0.0);
        // An error returns at once and drops the paths already made.
        CORVANE_TRY(callback(times, draws, scenario));
        paths.push_back(std::move(scenario));
    }
    return paths;
}

// Steps the level from one grid time to the next, starting from the spot at time 0, which is not
// itself stored. The times must be ascending and not negative, or the square root of the step
// becomes NaN and spreads to all later values.
Result<void> simulate_lognormal_path(const LognormalPathModel& model, std::span<const double> times,
                                     std::span<const double> draws, std::span<double> scenario) {
    if (times.size() != draws.size() || times.size() != scenario.size()) {
        return CoreError::invalid_value("times, draws, and scenario must have the same length");
    }
    const double q = model.dividend_rate.value_or(0.0);
    const double r = model.rate;
    double s = model.spot;
    double t_prev = 0.0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        const double t = times[i];
        const double dt = t - t_prev;
        // Read at the end of the step and held over the whole of it.
        const double sigma = volatility_at(model.volatility, t);
        // The exact lognormal step, s exp((r - q - sigma^2 / 2) dt + sigma sqrt(dt) z), where the
        // half variance keeps the mean growth at r - q. With s = 100, r = 0.03, q = 0.01, sigma =
        // 0.2 and dt = 1, the drift is 0.02 - 0.02 = 0, so z = 0 leaves 100 and z = 1 gives 100
        // exp(0.2) = 122.14.
        s = s * std::exp(std::fma(r - q, dt, (sigma * -0.5) * sigma * dt) + std::sqrt(dt) * (draws[i] * sigma));
        scenario[i] = s;
        t_prev = t;
    }
    return {};
}

std::vector<Date> collect_dates_after(const std::vector<Date>& dates, Date reference) {
    std::vector<Date> after;
    for (Date d : dates) {
        if (d > reference) after.push_back(d);
    }
    return after;
}

// Configurations for indices A, B, A give two elements, the second A in first place and then B.
// The replaced simulation is still built in full, so an error in it ends the build and its values
// are made active too. The memory limit applies to each configuration separately, not to their
// sum.
Result<std::vector<SimulationElement>> build_simulations(const std::vector<SimulationConfiguration>& configurations,
                                                         const ModelEnvironment& environment,
                                                         const QuoteSource& quotes, Level level,
                                                         const FixingStore& fixings) {
    std::vector<SimulationElement> elements;
    for (const SimulationConfiguration& configuration : configurations) {
        SimulationElement element = CORVANE_TRY(build_simulation(configuration, environment, quotes, level, fixings));
        const auto same = std::find_if(elements.begin(), elements.end(), [&](const SimulationElement& e) {
            return e.market_index == element.market_index;
        });
        if (same == elements.end()) {
            elements.push_back(std::move(element));
        } else {
            *same = std::move(element);
        }
    }
    return elements;
}

}  // namespace corvane
