// EvaluationResults: the Python record of one valuation. The native evaluation's
// columnar results become it through `evaluation_results_from_core`; Python
// pricers build it with the constructor. The record is fixed at construction.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "evaluation_results/evaluation_results.hpp"
#include "records/descriptions/cashflow_row.hpp"
#include "time/date.hpp"

namespace corvane::py {

// (pillar label, value) pairs in stored order; labels may repeat. The labels are
// a list shared with whoever made them (a curve's labels are never copied): pair i
// is (labels[i], values[i]), for as many pairs as there are values.
struct SensitivityPairs {
    std::shared_ptr<const std::vector<std::string>> labels;  // at least as many as values
    std::vector<double> values;

    std::size_t size() const { return values.size(); }
    const std::string& label(std::size_t i) const { return (*labels)[i]; }
};

struct ResultsRecord {
    Date evaluation_date;
    std::string identifier;
    std::optional<double> price;
    std::optional<double> yield_to_maturity;
    std::optional<double> modified_duration;
    std::optional<double> z_spread;
    std::optional<double> oas;
    std::optional<double> fair_rate;
    std::optional<SensitivityPairs> sensitivities;
    std::optional<std::vector<CashflowRow>> cashflows;
};

PyTypeObject* evaluation_results_type();

// The Python record of a native results record: a plain copy, sensitivities
// paired position by position, the cashflow columns turned into rows.
ResultsRecord evaluation_results_from_core(const EvaluationResults& core);

// Raises CorvaneError when a number of the EvaluationResults object `results` is
// NaN or infinite, naming `producer` (who returned it) and the field.
void require_finite_results(PyObject* results, const std::string& producer);

// A new EvaluationResults object holding `record`.
nanobind::object evaluation_results_to_py(ResultsRecord record);

}  // namespace corvane::py
