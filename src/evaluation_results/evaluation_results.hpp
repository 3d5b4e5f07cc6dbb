// EvaluationResults: what one evaluation of one instrument answers. Every
// evaluator starts from `EvaluationResults::fresh` (evaluation date and
// identifier only) and fills a field per answered request; a measure that was not
// requested or does not apply stays absent, which is not zero. A repeated answer
// replaces the earlier one.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "environment/sensitivities/sensitivities.hpp"
#include "evaluation_results/cashflow_table.hpp"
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
    std::optional<CashflowTable> cashflows;

    static EvaluationResults fresh(Date evaluation_date, std::string identifier) {
        EvaluationResults results;
        results.evaluation_date = evaluation_date;
        results.identifier = std::move(identifier);
        return results;
    }

    EvaluationResults with_cashflows(CashflowTable table) && {
        cashflows = std::move(table);
        return std::move(*this);
    }

    EvaluationResults with_sensitivities(Sensitivities value) && {
        sensitivities = std::move(value);
        return std::move(*this);
    }
};

}  // namespace corvane
