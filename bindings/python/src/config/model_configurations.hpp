// PricerConfiguration (the pricer of one instrument type, with the models it
// assigns to market indices) and SimulationConfiguration (one Monte Carlo
// simulation of the pricing context).
#pragma once

#include "config/configuration_class.hpp"
#include "core/records/descriptions/pricer_configuration.hpp"
#include "core/records/descriptions/simulation_configuration.hpp"

namespace corvane::py {

struct PricerConfigurationTraits {
    using Record = PricerConfiguration;
    static constexpr const char* name = "PricerConfiguration";
    static constexpr const char* qualified_name = "corvane.PricerConfiguration";
    static constexpr const char* doc =
        "Wrapper around the library's `CvPricerConfiguration`.\n\n"
        "The pricer, model and settings for one instrument type (docs/configurations.md).";
    static constexpr const char* label = "pricer configuration";
};

struct SimulationConfigurationTraits {
    using Record = SimulationConfiguration;
    static constexpr const char* name = "SimulationConfiguration";
    static constexpr const char* qualified_name = "corvane.SimulationConfiguration";
    static constexpr const char* doc =
        "Wrapper around the library's `CvSimulationConfiguration`.\n\n"
        "A Monte Carlo simulation of one index's model (docs/configurations.md).";
    static constexpr const char* label = "simulation configuration";
};

using PricerConfigurationClass = ConfigurationClass<PricerConfigurationTraits>;
using SimulationConfigurationClass = ConfigurationClass<SimulationConfigurationTraits>;

}  // namespace corvane::py
