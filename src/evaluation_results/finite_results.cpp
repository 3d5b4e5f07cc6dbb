/*
 * Walks the numbers of one evaluation in a fixed order, first the scalar measures, then the
 * sensitivities, then the cashflow amounts and after them the fixings, and turns the first NaN or
 * infinity it meets into an InvalidValue error naming it. Later ones go unreported. The results
 * are only read, so a caller can pass them on unchanged after a success.
 */
#include "evaluation_results/finite_results.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

namespace {

CoreError not_finite(const std::string& measure) {
    return CoreError::invalid_value("The " + measure +
                                    " is not finite: the amounts are too large to value in double precision");
}

// An absent value passes: a measure that was not requested must not refuse the rest.
bool finite(const std::optional<double>& value) { return !value || std::isfinite(*value); }

}  // namespace

Result<void> require_finite_results(const EvaluationResults& results) {
    const struct {
        const char* measure;
        const std::optional<double>& value;
    } measures[] = {{"price", results.price},         {"yield to maturity", results.yield_to_maturity},
                    {"modified duration", results.modified_duration}, {"z-spread", results.z_spread},
                    {"option-adjusted spread", results.oas}, {"fair rate", results.fair_rate}};
    for (const auto& [measure, value] : measures)
        if (!finite(value)) return not_finite(measure);
    if (results.sensitivities) {
        const std::vector<double>& values = results.sensitivities->values();
        const std::vector<std::string>& labels = results.sensitivities->labels();
        // Both lengths bound the loop, as the message needs labels[i] and the two lists are set
        // independently of each other.
        for (std::size_t i = 0; i < values.size() && i < labels.size(); ++i)
            if (!std::isfinite(values[i])) return not_finite("sensitivity to " + labels[i]);
    }
    if (results.cashflows) {
        const CashflowTable& table = *results.cashflows;
        for (const auto& amount : table.amount)
            if (!finite(amount)) return not_finite("cashflow amount");
        for (const auto& fixing : table.fixing)
            if (!finite(fixing)) return not_finite("cashflow fixing");
    }
    return {};
}

}  // namespace corvane
