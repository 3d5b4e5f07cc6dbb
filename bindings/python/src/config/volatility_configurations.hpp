// VolatilitySurfaceConfiguration and VolatilityCubeConfiguration: the volatility
// surface or cube of one index, built from quotes. The two records read and write
// the same keys.
#pragma once

#include "config/configuration_class.hpp"
#include "records/descriptions/volatility_configuration.hpp"

namespace corvane::py {

// Describes the surface and cube classes to ConfigurationClass, which provides their loading,
// writing and repr. Since both records use the same keys, a dict does not show which kind it is
// meant for; the class whose from_dict or from_json is called decides the record type.
struct VolatilitySurfaceConfigurationTraits {
    using Record = VolatilitySurfaceConfiguration;
    static constexpr const char* name = "VolatilitySurfaceConfiguration";
    static constexpr const char* qualified_name = "corvane.VolatilitySurfaceConfiguration";
    static constexpr const char* doc =
        "Wrapper around the library's `CvVolatilitySurfaceConfiguration`.\n\n"
        "A caplet, FX or equity volatility surface from quotes (docs/configurations.md).";
    // Names the kind in load and write errors, which matters here because the keys alone would not
    // tell a surface from a cube.
    static constexpr const char* label = "volatility surface configuration";
};

struct VolatilityCubeConfigurationTraits {
    using Record = VolatilityCubeConfiguration;
    // The repr starts with this name, followed by the record's JSON in parentheses.
    static constexpr const char* name = "VolatilityCubeConfiguration";
    static constexpr const char* qualified_name = "corvane.VolatilityCubeConfiguration";
    static constexpr const char* doc =
        "Wrapper around the library's `CvVolatilityCubeConfiguration`.\n\n"
        "A swaption volatility cube from quotes (docs/configurations.md).";
    static constexpr const char* label = "volatility cube configuration";
};

using VolatilitySurfaceConfigurationClass = ConfigurationClass<VolatilitySurfaceConfigurationTraits>;
using VolatilityCubeConfigurationClass = ConfigurationClass<VolatilityCubeConfigurationTraits>;

}  // namespace corvane::py
