// EvaluationResults: the measures one valuation answers for a position. A measure
// that was not requested or does not apply stays absent (not zero).
#pragma once

#include <optional>
#include <string>

#include "core/sensitivities/sensitivities.hpp"
#include "time/date.hpp"

namespace corvane {

struct EvaluationResults {
    Date evaluation_date;
    std::string identifier;
    std::optional<double> price;
    std::optional<double> yield_to_maturity;
    std::optional<double> modified_duration;
    std::optional<double> z_spread;
    std::optional<double> oas;
    std::optional<double> fair_rate;
    std::optional<Sensitivities> sensitivities;

    EvaluationResults with_sensitivities(Sensitivities value) && {
        sensitivities = std::move(value);
        return std::move(*this);
    }
};

}  // namespace corvane
