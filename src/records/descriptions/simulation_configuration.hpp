// SimulationConfiguration in records: the market index, its model and the horizon
// are required; 1000 paths, seed 42, a Monthly grid and Actual365 by default. The
// path count and the horizon are held to their ranges when read; the model's
// parameters are kept as given and held to theirs when the simulation is built.
// Unknown keys are skipped with their values.
#pragma once

#include <cstdint>
#include <string_view>

#include "models/simulation/monte_carlo.hpp"
#include "records/codecs.hpp"
#include "records/descriptions/enum_names.hpp"
#include "records/descriptions/market_index.hpp"
#include "records/descriptions/model_configuration.hpp"

namespace corvane::records {

struct SimulationPathCount {
    static constexpr std::string_view name = "SimulationConfiguration";
    static constexpr std::uint64_t lowest = 0;
};

template <>
struct Described<SimulationConfiguration> {
    static constexpr auto description =
        describe<SimulationConfiguration>(
            "SimulationConfiguration", UnknownKeys::Skip,
            required("market_index", &SimulationConfiguration::market_index),
            required("model", &SimulationConfiguration::model),
            defaulted<PathCountCodec<SimulationPathCount>>("n_paths", &SimulationConfiguration::n_paths, +[] { return std::uint64_t{1000}; }),
            defaulted("seed", &SimulationConfiguration::seed, +[] { return std::uint64_t{42}; }),
            required("horizon", &SimulationConfiguration::horizon),
            defaulted("frequency", &SimulationConfiguration::frequency, +[] { return Frequency::Monthly; }),
            defaulted("day_counter", &SimulationConfiguration::day_counter, +[] { return DayCounter::Actual365; }))
            .with_blank(+[] {
                return SimulationConfiguration{.market_index = MarketIndex::Tag::SOFR,
                                               .model = ModelConfiguration{ModelConfiguration::HullWhite{}},
                                               .horizon = Period{}};
            })
            .with_finish(+[](SimulationConfiguration& c) -> Finished {
                CORVANE_TRY(refused_at("n_paths", check_path_count("SimulationConfiguration", c.n_paths, 0)));
                return refused_at("horizon", check_simulation_horizon(c));
            });
};

}  // namespace corvane::records
