// EvaluationResults: the Python record of one valuation. The native evaluation's
// columnar results become it through `evaluation_results_from_core`; Python
// pricers build it with the constructor. The record is fixed at construction.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/evaluationresults/evaluation_results.hpp"
#include "time/date.hpp"

namespace corvane::py {

// One cashflow of the table, dates and currencies as texts.
struct CashflowRow {
    std::string payment_date;
    std::string type;
    double amount = 0.0;
    std::optional<double> fixing;
    double accrual_period = 0.0;
    std::string currency;
    std::optional<double> caplet_strike;
    std::optional<double> floorlet_strike;
    std::uint64_t leg_index = 0;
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
    // (pillar label, value) in stored order; labels may repeat.
    std::optional<std::vector<std::pair<std::string, double>>> sensitivities;
    std::optional<std::vector<CashflowRow>> cashflows;
};

PyTypeObject* evaluation_results_type();

// The Python record of a native results record: a plain copy, sensitivities
// paired position by position, the cashflow columns turned into rows.
ResultsRecord evaluation_results_from_core(const EvaluationResults& core);

// A new EvaluationResults object holding `record`.
nanobind::object evaluation_results_to_py(ResultsRecord record);

}  // namespace corvane::py
