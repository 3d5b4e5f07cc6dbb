// PricerConfiguration: the pricer chosen for one instrument type, with the models
// assigned to market indices, and its validation against the table of pricers each
// instrument type accepts. The environment build validates every configuration
// before it builds anything.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
#include "instruments/instrument_type.hpp"
#include "models/model_configuration.hpp"
#include "time/daycounters/day_counter.hpp"

namespace corvane {

struct TimeGridConfiguration {
    std::uint64_t steps_per_year = 48;
    std::uint64_t max_steps = 2048;
    DayCounter day_counter = DayCounter::Actual365;
    friend bool operator==(const TimeGridConfiguration&, const TimeGridConfiguration&) = default;
};

struct FourierGridConfiguration {
    std::uint64_t points = 1024;
    double standard_deviations = 10.0;
    friend bool operator==(const FourierGridConfiguration&, const FourierGridConfiguration&) = default;
};

struct PricerImplementation {
    struct DiscountedCashflow { friend bool operator==(DiscountedCashflow, DiscountedCashflow) = default; };
    struct Bond { friend bool operator==(Bond, Bond) = default; };
    struct TreeBased {
        TimeGridConfiguration time_grid;
        friend bool operator==(const TreeBased&, const TreeBased&) = default;
    };
    struct BackwardFourierEvolution {
        TimeGridConfiguration time_grid;
        FourierGridConfiguration fourier_grid;
        friend bool operator==(const BackwardFourierEvolution&, const BackwardFourierEvolution&) = default;
    };
    struct BlackClosedForm { friend bool operator==(BlackClosedForm, BlackClosedForm) = default; };
    struct BlackMonteCarlo { friend bool operator==(BlackMonteCarlo, BlackMonteCarlo) = default; };
    struct HullWhiteClosedForm { friend bool operator==(HullWhiteClosedForm, HullWhiteClosedForm) = default; };
    struct FxForward { friend bool operator==(FxForward, FxForward) = default; };
    struct CreditDefaultSwap { friend bool operator==(CreditDefaultSwap, CreditDefaultSwap) = default; };
    struct RateFutures { friend bool operator==(RateFutures, RateFutures) = default; };

    std::variant<DiscountedCashflow, Bond, TreeBased, BackwardFourierEvolution, BlackClosedForm, BlackMonteCarlo,
                 HullWhiteClosedForm, FxForward, CreditDefaultSwap, RateFutures>
        value;
    friend bool operator==(const PricerImplementation&, const PricerImplementation&) = default;
};

// The variant name; TreeBased and BackwardFourierEvolution with their grids, e.g.
// "TreeBased { time_grid: TimeGridConfiguration { steps_per_year: 50, max_steps: 1000, day_counter: Actual365 } }".
std::string debug(const PricerImplementation& pricer);

struct PricingModelConfiguration {
    MarketIndex market_index;
    ModelConfiguration model;
    friend bool operator==(const PricingModelConfiguration&, const PricingModelConfiguration&) = default;
};

struct PricerConfiguration {
    InstrumentType instrument_type;
    PricerImplementation pricer;
    std::vector<PricingModelConfiguration> models;

    // InvalidValue, first failing check: "Pricer <debug> is incompatible with
    // instrument type <name>", the grid checks of TreeBased and
    // BackwardFourierEvolution, "Duplicate model assignment for index <index>". The
    // models' own parameters are held to a pricer's needs where it values a trade
    // (the closed-form swaption's alpha: check_closed_form_alpha).
    Result<void> validate() const;

    friend bool operator==(const PricerConfiguration&, const PricerConfiguration&) = default;
};

// The first assignment of `models` for the index, or null.
const PricingModelConfiguration* find_model_assignment(const PricerConfiguration& configuration,
                                                       const MarketIndex& index);

// `steps_per_year` and `max_steps` at least 1: InvalidValue "Time-grid
// steps_per_year and max_steps must be positive: <key> is 0". Checked where the grid is read and again by validate().
Result<void> check_time_grid(const TimeGridConfiguration& grid);

// `points` a power of two and at least 8, `standard_deviations` finite and > 0:
// InvalidValue "Fourier grid <key> must be ..., got <value>". Checked where the
// grid is read and again by validate().
Result<void> check_fourier_grid(const FourierGridConfiguration& grid);

}  // namespace corvane
