// Volatility surface and cube configurations in records. Both have the same keys:
// market_index and quotes required; volatility_type optional (taken from the
// quotes when left out); smile_type (Strike) and extrapolation_policy (Reject)
// default; unknown keys refused. They stay two
// record types and their messages name each by its own name.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "records/codecs.hpp"
#include "records/descriptions/enum_names.hpp"
#include "records/descriptions/market_index.hpp"
#include "volatility/smile_type.hpp"
#include "volatility/volatility_configuration.hpp"

namespace corvane::records {

template <>
struct UnitVariants<SmileType> {
    static constexpr std::string_view name = "SmileType";
    static constexpr std::array<NamedVariant<SmileType>, 3> variants{{
        {"Strike", SmileType::Strike},
        {"Delta", SmileType::Delta},
        {"LogMoneyness", SmileType::LogMoneyness},
    }};
};

// The one field list of both records.
template <class Configuration>
constexpr auto describe_volatility_configuration(std::string_view name) {
    return describe<Configuration>(
               name, UnknownKeys::Refuse, required("market_index", &Configuration::market_index),
               optional("volatility_type", &Configuration::volatility_type),
               defaulted("smile_type", &Configuration::smile_type, +[] { return SmileType::Strike; }),
               required("quotes", &Configuration::quotes),
               defaulted("extrapolation_policy", &Configuration::extrapolation_policy,
                         +[] { return ExtrapolationPolicy::Reject; }))
        .with_blank(+[] { return Configuration{.market_index = MarketIndex::Tag::SOFR}; });
}

template <>
struct Described<VolatilitySurfaceConfiguration> {
    static constexpr auto description =
        describe_volatility_configuration<VolatilitySurfaceConfiguration>("VolatilitySurfaceConfiguration");
};

template <>
struct Described<VolatilityCubeConfiguration> {
    static constexpr auto description =
        describe_volatility_configuration<VolatilityCubeConfiguration>("VolatilityCubeConfiguration");
};

}  // namespace corvane::records
