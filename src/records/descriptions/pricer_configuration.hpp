// Pricer configurations in records: the instrument type, the pricer choice and the
// models assigned to market indices.
//   {"instrument_type": "Swap", "pricer": "DiscountedCashflow"}
//   {"instrument_type": "SteppedCouponBond", "pricer": {"TreeBased": {"time_grid": {"steps_per_year": 52}}},
//    "models": [{"market_index": "SOFR", "model": {"HullWhite": {...}}}]}
// The grids of the lattice and Fourier pricers default field by field (48 steps a
// year, at most 2048, Actual365; 1024 points over 10.0 standard deviations) and a
// pricer choice without its grids takes the all-default ones. Unknown keys are
// refused. The reader keeps any grid and any model parameter: PricerConfiguration::
// validate holds the grids to their ranges (check_time_grid, check_fourier_grid) when
// a context is built, and a pricer or script holds a model's parameters to theirs
// (check_model) where it values a trade on the model's index.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json/json_value.hpp"
#include "pricer_configuration/pricer_configuration.hpp"
#include "records/codecs.hpp"
#include "records/descriptions/enum_names.hpp"
#include "records/descriptions/instrument_type.hpp"
#include "records/descriptions/market_index.hpp"
#include "records/descriptions/model_configuration.hpp"

namespace corvane::records {

template <>
struct Described<TimeGridConfiguration> {
    static constexpr auto description = describe<TimeGridConfiguration>(
        "TimeGridConfiguration", UnknownKeys::Refuse,
        defaulted<CountCodec>("steps_per_year", &TimeGridConfiguration::steps_per_year,
                              +[] { return std::uint64_t{48}; }),
        defaulted<CountCodec>("max_steps", &TimeGridConfiguration::max_steps, +[] { return std::uint64_t{2048}; }),
        defaulted("day_counter", &TimeGridConfiguration::day_counter, +[] { return DayCounter::Actual365; }));
};

template <>
struct Described<FourierGridConfiguration> {
    static constexpr auto description = describe<FourierGridConfiguration>(
        "FourierGridConfiguration", UnknownKeys::Refuse,
        defaulted<CountCodec>("points", &FourierGridConfiguration::points, +[] { return std::uint64_t{1024}; }),
        defaulted("standard_deviations", &FourierGridConfiguration::standard_deviations, +[] { return 10.0; }));
};

template <>
struct Described<PricerImplementation::TreeBased> {
    static constexpr auto description = describe<PricerImplementation::TreeBased>(
        "PricerImplementation::TreeBased", UnknownKeys::Refuse,
        defaulted("time_grid", &PricerImplementation::TreeBased::time_grid, +[] { return TimeGridConfiguration{}; }))
        .with_blank(+[] { return PricerImplementation::TreeBased{TimeGridConfiguration{}}; });
};

template <>
struct Described<PricerImplementation::BackwardFourierEvolution> {
    static constexpr auto description = describe<PricerImplementation::BackwardFourierEvolution>(
        "PricerImplementation::BackwardFourierEvolution", UnknownKeys::Refuse,
        defaulted("time_grid", &PricerImplementation::BackwardFourierEvolution::time_grid,
                  +[] { return TimeGridConfiguration{}; }),
        defaulted("fourier_grid", &PricerImplementation::BackwardFourierEvolution::fourier_grid,
                  +[] { return FourierGridConfiguration{}; }))
        .with_blank(+[] {
            return PricerImplementation::BackwardFourierEvolution{TimeGridConfiguration{}, FourierGridConfiguration{}};
        });
};

// In the order of PricerImplementation's alternatives.
inline constexpr std::array<std::string_view, 10> pricer_implementation_names = {
    "DiscountedCashflow", "Bond",        "TreeBased",       "BackwardFourierEvolution", "BlackClosedForm",
    "BlackMonteCarlo",    "HullWhiteClosedForm", "FxForward", "CreditDefaultSwap",    "RateFutures"};

template <>
struct Codec<PricerImplementation> {
    template <class Source>
    static RecordResult<PricerImplementation> read(Source& source) {
        return read_tagged_variant<PricerImplementation>(
            source, pricer_implementation_names,
            [&](std::size_t index, const VariantHead& head) -> RecordResult<PricerImplementation> {
                PricerImplementation pricer;
                if (index == 2) {
                    pricer.value = CORVANE_TRY(read_struct_variant<PricerImplementation::TreeBased>(
                        source, head, "PricerImplementation::TreeBased"));
                } else if (index == 3) {
                    pricer.value = CORVANE_TRY(read_struct_variant<PricerImplementation::BackwardFourierEvolution>(
                        source, head, "PricerImplementation::BackwardFourierEvolution"));
                } else {
                    CORVANE_TRY(read_unit_variant(source, head));
                    pricer.value = unit_pricer(index);
                }
                return pricer;
            });
    }

    static RecordResult<void> write(const PricerImplementation& pricer, RecordSink& sink) {
        const std::string_view name = pricer_implementation_names[pricer.value.index()];
        if (const auto* tree = std::get_if<PricerImplementation::TreeBased>(&pricer.value))
            return write_variant(name, *tree, sink);
        if (const auto* fourier = std::get_if<PricerImplementation::BackwardFourierEvolution>(&pricer.value))
            return write_variant(name, *fourier, sink);
        return sink.string(name);
    }

private:
    // The alternative at `index`, one without data.
    static decltype(PricerImplementation::value) unit_pricer(std::size_t index);
};

template <>
struct Described<PricingModelConfiguration> {
    static constexpr auto description =
        describe<PricingModelConfiguration>("PricingModelConfiguration", UnknownKeys::Refuse,
                                            required("market_index", &PricingModelConfiguration::market_index),
                                            required("model", &PricingModelConfiguration::model))
            .with_blank(+[] {
                return PricingModelConfiguration{MarketIndex::Tag::SOFR, ModelConfiguration{ModelConfiguration::HullWhite{}}};
            });
};

template <>
struct Described<PricerConfiguration> {
    static constexpr auto description = describe<PricerConfiguration>(
        "PricerConfiguration", UnknownKeys::Refuse, required("instrument_type", &PricerConfiguration::instrument_type),
        required("pricer", &PricerConfiguration::pricer),
        defaulted("models", &PricerConfiguration::models, +[] { return std::vector<PricingModelConfiguration>{}; }));
};

}  // namespace corvane::records
