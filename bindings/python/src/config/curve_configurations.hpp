// CurveConfiguration (a discount curve to bootstrap) and CreditCurveConfiguration
// (a credit curve to bootstrap from CDS quotes).
#pragma once

#include "config/configuration_class.hpp"
#include "records/descriptions/credit_curve_configuration.hpp"
#include "records/descriptions/curve_configuration.hpp"

namespace corvane::py {

// Supplies the compile-time constants from which ConfigurationClass makes two separate Python
// classes, one per record type. The aliases at the end instantiate the template, and each
// instantiation has its own type object and its own static message texts. All behaviour lives in
// the template; only the record, names, documentation and label differ here.
struct CurveConfigurationTraits {
    using Record = CurveConfiguration;
    static constexpr const char* name = "CurveConfiguration";
    static constexpr const char* qualified_name = "corvane.CurveConfiguration";
    static constexpr const char* doc =
        "Wrapper around the library's `CvCurveConfiguration`.\n\n"
        "One discount or forecast curve to bootstrap: its market_index, the quote\n"
        "identifiers it is solved from, its day counter and interpolation (docs/configurations.md\n"
        "lists every key).";
    // Goes into messages in mid-sentence, hence the lower case: a failed to_dict starts with
    // "cannot serialize curve configuration: ".
    static constexpr const char* label = "curve configuration";
};

struct CreditCurveConfigurationTraits {
    using Record = CreditCurveConfiguration;
    // Also the prefix of method names in argument errors, as in
    // "CreditCurveConfiguration.from_dict()".
    static constexpr const char* name = "CreditCurveConfiguration";
    static constexpr const char* qualified_name = "corvane.CreditCurveConfiguration";
    static constexpr const char* doc =
        "Wrapper around the library's `CvCreditCurveConfiguration`.\n\n"
        "One credit curve of survival probabilities, stripped from CDS quotes on the\n"
        "discount curve it names (docs/configurations.md lists every key).";
    static constexpr const char* label = "credit curve configuration";
};

using CurveConfigurationClass = ConfigurationClass<CurveConfigurationTraits>;
using CreditCurveConfigurationClass = ConfigurationClass<CreditCurveConfigurationTraits>;

}  // namespace corvane::py
