/*
 * Describes and checks the pricer chosen for an instrument type. PricerConfiguration::validate
 * first asks accepts whether the instrument type takes the pricer, then has the grids of the two
 * grid-based pricers checked, then looks for an index with two models, and stops at the first
 * failure. The debug overloads build the text that an incompatibility error shows, the grid texts
 * nested inside the pricer's. The two grid checks and find_model_assignment are free functions
 * that read only their arguments, so they can be called without validating a whole configuration.
 */
#include "pricer_configuration/pricer_configuration.hpp"

#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_set>

#include "foundation/text/debug_text.hpp"
#include "foundation/text/float_text.hpp"
#include "indices/shown_index.hpp"

namespace corvane {

namespace {

using P = PricerImplementation;

// Indexed by the variant's index() in debug, so the names must stand in the order of the
// alternatives of PricerImplementation::value: Bond is alternative 1 and reads entry 1. An
// alternative added without a name here would shift the later names or read past the end.
constexpr std::string_view variant_names[] = {
    "DiscountedCashflow", "Bond",           "TreeBased",          "BackwardFourierEvolution", "BlackClosedForm",
    "BlackMonteCarlo",    "HullWhiteClosedForm", "FxForward",     "CreditDefaultSwap",        "RateFutures",
};

std::string debug(const TimeGridConfiguration& grid) {
    return DebugStruct("TimeGridConfiguration")
        .field("steps_per_year", std::to_string(grid.steps_per_year))
        .field("max_steps", std::to_string(grid.max_steps))
        .field("day_counter", name(grid.day_counter))
        .finish();
}

std::string debug(const FourierGridConfiguration& grid) {
    return DebugStruct("FourierGridConfiguration")
        .field("points", std::to_string(grid.points))
        .field("standard_deviations", debug_float(grid.standard_deviations))
        .finish();
}

// The pricers each instrument type accepts.
bool accepts(InstrumentType type, const PricerImplementation& pricer) {
    const auto& v = pricer.value;
    // Shared by the FX, equity and cap/floor option cases below. European swaptions do not use it,
    // because they refuse BlackMonteCarlo.
    const bool black_family = std::holds_alternative<P::BlackClosedForm>(v) ||
                              std::holds_alternative<P::BlackMonteCarlo>(v) ||
                              std::holds_alternative<P::HullWhiteClosedForm>(v);
    switch (type) {
        case InstrumentType::FixedRateBond: return std::holds_alternative<P::Bond>(v);
        case InstrumentType::SteppedCouponBond:
            return std::holds_alternative<P::TreeBased>(v) || std::holds_alternative<P::BackwardFourierEvolution>(v);
        case InstrumentType::FloatingRateNote:
        case InstrumentType::FixedRateDeposit:
        case InstrumentType::Swap:
        case InstrumentType::OIS:
        case InstrumentType::BasisSwap:
        case InstrumentType::FloatFloatCrossCurrencySwap:
        case InstrumentType::FixFloatCrossCurrencySwap: return std::holds_alternative<P::DiscountedCashflow>(v);
        case InstrumentType::FxForward: return std::holds_alternative<P::FxForward>(v);
        case InstrumentType::FxEuropeanOption:
        case InstrumentType::EquityEuropeanOption:
        case InstrumentType::CapFloor:
        case InstrumentType::CapletFloorlet: return black_family;
        case InstrumentType::CreditDefaultSwap: return std::holds_alternative<P::CreditDefaultSwap>(v);
        case InstrumentType::EuropeanSwaption:
            return std::holds_alternative<P::BlackClosedForm>(v) || std::holds_alternative<P::HullWhiteClosedForm>(v);
        case InstrumentType::RateFutures: return std::holds_alternative<P::RateFutures>(v);
    }
    // Reached by an instrument type without a case above: it accepts no pricer until one is added.
    return false;
}

}  // namespace

Result<void> check_time_grid(const TimeGridConfiguration& grid) {
    // The first pair fixes the element type, which lets the second be a bare braced list. The keys
    // are tried in this order, so when both counts are 0 the message names steps_per_year.
    for (const auto& [key, count] : {std::pair{"steps_per_year", grid.steps_per_year}, {"max_steps", grid.max_steps}})
        if (count == 0) {
            return CoreError::invalid_value(std::string("Time-grid steps_per_year and max_steps must be positive: ") +
                                            key + " is 0");
        }
    return {};
}

std::string debug(const PricerImplementation& pricer) {
    if (const auto* tree = std::get_if<P::TreeBased>(&pricer.value)) {
        return DebugStruct("TreeBased").field("time_grid", debug(tree->time_grid)).finish();
    }
    if (const auto* fourier = std::get_if<P::BackwardFourierEvolution>(&pricer.value)) {
        return DebugStruct("BackwardFourierEvolution")
            .field("time_grid", debug(fourier->time_grid))
            .field("fourier_grid", debug(fourier->fourier_grid))
            .finish();
    }
    // The alternatives left here carry no settings, so the name alone describes them.
    return std::string(variant_names[pricer.value.index()]);
}

Result<void> check_fourier_grid(const FourierGridConfiguration& grid) {
    // A power of two has a single bit set, which subtracting 1 clears while setting those below:
    // 1024 & 1023 is 0, but 12 & 11 is 8. Zero would pass this bit test as well, and is refused by
    // the lower bound.
    if (grid.points < 8 || (grid.points & (grid.points - 1)) != 0) {
        return CoreError::invalid_value("Fourier grid points must be a power of two and at least 8, got " +
                                        std::to_string(grid.points));
    }
    // The finiteness test refuses NaN and infinity, the second one zero and negative numbers.
    if (!std::isfinite(grid.standard_deviations) || !(grid.standard_deviations > 0.0)) {
        return CoreError::invalid_value("Fourier grid standard_deviations must be finite and positive, got " +
                                        message_float(grid.standard_deviations));
    }
    return {};
}

// The pointer refers into configuration.models, so it holds only while the configuration lives and
// that vector is not changed.
const PricingModelConfiguration* find_model_assignment(const PricerConfiguration& configuration,
                                                       const MarketIndex& index) {
    for (const PricingModelConfiguration& assignment : configuration.models) {
        if (assignment.market_index == index) return &assignment;
    }
    return nullptr;
}

Result<void> PricerConfiguration::validate() const {
    // Compatibility comes first, so a pricer of the wrong kind is reported as such even when its
    // grid is faulty too.
    if (!accepts(instrument_type, pricer)) {
        return CoreError::invalid_value("Pricer " + debug(pricer) + " is incompatible with instrument type " +
                                        std::string(name(instrument_type)));
    }
    if (const auto* tree = std::get_if<P::TreeBased>(&pricer.value)) {
        CORVANE_TRY(check_time_grid(tree->time_grid));
    } else if (const auto* fourier = std::get_if<P::BackwardFourierEvolution>(&pricer.value)) {
        CORVANE_TRY(check_time_grid(fourier->time_grid));
        CORVANE_TRY(check_fourier_grid(fourier->fourier_grid));
    }
    std::unordered_set<MarketIndex> seen;
    for (const PricingModelConfiguration& assignment : models) {
        // insert reports false when the index is already in the set. A second assignment must be
        // refused because find_model_assignment returns the first match, and the later model would
        // be ignored without notice.
        if (!seen.insert(assignment.market_index).second) {
            return CoreError::invalid_value("Duplicate model assignment for index " +
                                            shown_index(assignment.market_index));
        }
    }
    return {};
}

}  // namespace corvane
