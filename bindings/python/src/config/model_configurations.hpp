// PricerConfiguration (the pricer of one instrument type, with the models it
// assigns to market indices) and SimulationConfiguration (one Monte Carlo
// simulation of the pricing context).
#pragma once

#include "config/configuration_class.hpp"
#include "records/descriptions/pricer_configuration.hpp"
#include "records/descriptions/simulation_configuration.hpp"

namespace corvane::py {

// The ranges a model's parameters are held to where a simulation, pricer or script
// uses the model (the reader keeps them); a refusal names the field and the range,
// then the model and its market index.
#define CORVANE_MODEL_RANGES_DOC                                                                   \
    "Model parameters (kept as read; refused where a simulation, pricer or script\n"     \
    "uses the model, naming the field and the range, then the model and its index):\n"  \
    "    HullWhite alpha: float from -0.05 to 5, the mean reversion per year (0: none;\n" \
    "        the HullWhiteClosedForm swaption pricer takes only alpha above 0, a\n"     \
    "        script none below 0).\n"                                                  \
    "    Lgm lambda: float from 0 to 5, the mean reversion per year.\n"                   \
    "    Fixed sigma (HullWhite, Lgm): float from 0 to 0.5, the normal short-rate\n"      \
    "        volatility as a decimal per year (0.01 for 100 bp).\n"                      \
    "    Fixed volatility (BrownianMotion): finite float from 0 to 10, the lognormal\n"  \
    "        volatility as a decimal per year (0.2 for 20 %).\n"                          \
    "    dividend_rate (BrownianMotion, optional): float from -1 to 1, the continuous\n"  \
    "        dividend yield as a decimal per year (0.02 for 2 %)."

struct PricerConfigurationTraits {
    using Record = PricerConfiguration;
    static constexpr const char* name = "PricerConfiguration";
    static constexpr const char* qualified_name = "corvane.PricerConfiguration";
    static constexpr const char* doc =
        "Wrapper around the library's `CvPricerConfiguration`.\n\n"
        "The pricer, model and settings for one instrument type (docs/configurations.md).\n\n"
        CORVANE_MODEL_RANGES_DOC;
    static constexpr const char* label = "pricer configuration";
};

struct SimulationConfigurationTraits {
    using Record = SimulationConfiguration;
    static constexpr const char* name = "SimulationConfiguration";
    static constexpr const char* qualified_name = "corvane.SimulationConfiguration";
    static constexpr const char* doc =
        "Wrapper around the library's `CvSimulationConfiguration`.\n\n"
        "A Monte Carlo simulation of one index's model (docs/configurations.md).\n\n"
        "n_paths is an int from 0 to 2**32 (a bool is refused; 0 gives the dates without\n"
        "paths); the paths a simulation keeps may take at most 2**30 bytes (1 GiB), about\n"
        "112 bytes a value for a grid of one date and 32 for a long grid.\n\n"
        CORVANE_MODEL_RANGES_DOC;
    static constexpr const char* label = "simulation configuration";
};

using PricerConfigurationClass = ConfigurationClass<PricerConfigurationTraits>;
using SimulationConfigurationClass = ConfigurationClass<SimulationConfigurationTraits>;

}  // namespace corvane::py
