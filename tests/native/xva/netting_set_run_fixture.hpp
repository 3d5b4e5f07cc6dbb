// The netting-set run's shared fixture: a small USD case (SOFR and term SOFR under an
// LGM, one 5Y payer swap under plain CSA terms) that each test adjusts, the lookups of
// its figures and a job made by hand from a set's plan.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "xva/exposure_evaluation.hpp"
#include "xva/netting_set_run.hpp"
#include "xva/worker_count.hpp"
#include "xva_fixture.hpp"

namespace corvane::run_test {

using xva_test::CurveSpec;
using xva_test::fixed_model;
using xva_test::reference;

inline const MarketIndex sofr = MarketIndex::Tag::SOFR;
inline const MarketIndex term = MarketIndex::Tag::TermSOFR3m;
inline const MarketIndex eur_collateral = MarketIndex::collateral(Currency::EUR, Currency::USD);

struct Case {
    std::vector<CurveSpec> curves{CurveSpec{sofr}, CurveSpec{term, 0.035}};
    std::vector<LgmModelConfig> models{fixed_model(sofr, 0.03, 0.01),
                                       LgmModelConfig{term, std::nullopt, std::nullopt, sofr}};
    std::uint64_t n_paths = 256;
    Frequency frequency = Frequency::Quarterly;
    CsaTerms terms = xva_test::plain_terms();
    std::function<std::map<std::string, NettingSet>(const CsaTerms&)> sets = [](const CsaTerms& terms) {
        std::map<std::string, NettingSet> sets;
        sets.emplace("clientA", NettingSet::with_csa_terms(xva_test::payer_swap("S1", 1e6, 0.03, 5, term), terms));
        return sets;
    };
    std::function<void(PricingEnvironment&)> adjust = [](PricingEnvironment&) {};
    std::vector<FxModelConfig> fx;

    // With the worker count the environment gives.
    Result<XvaRunResult> run_as_set(RunMonitor* monitor = nullptr) const {
        PricingEnvironment env = xva_test::environment(curves);
        adjust(env);
        Result<XvaEngine> engine = build_xva_engine(env, XvaEngineConfig{models, fx, n_paths, 11, frequency});
        if (!engine.ok()) return std::move(engine).error();
        std::map<std::string, NettingSet> netting_sets = sets(terms);
        return run_netting_sets(*engine, netting_sets, monitor);
    }

    Result<XvaRunResult> run(int workers = 4, RunMonitor* monitor = nullptr) const {
        // A run takes its worker count from the environment, capped by the usable CPUs.
        const char* saved = std::getenv(xva_workers_variable);
        const std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
        setenv(xva_workers_variable, std::to_string(workers).c_str(), 1);
        Result<XvaRunResult> result = run_as_set(monitor);
        if (restore) {
            setenv(xva_workers_variable, restore->c_str(), 1);
        } else {
            unsetenv(xva_workers_variable);
        }
        return result;
    }
};

inline double value_of(const XvaRunResult& result, const std::string& set, const std::string& measure) {
    for (const XvaValueRow& row : result.values) {
        if (row.netting_set == set && row.measure == measure) return row.value;
    }
    ADD_FAILURE() << "no value row " << set << " " << measure;
    return 0.0;
}

inline double sensitivity_of(const XvaRunResult& result, const std::string& label) {
    for (const auto& [name, value] : result.sensitivities) {
        if (name == label) return value;
    }
    ADD_FAILURE() << "no sensitivity " << label;
    return 0.0;
}

// A job made by hand from the plan of the set `name` (no measures).
inline std::unique_ptr<ExposureJob> planned_job(const XvaEngine& engine, const std::string& name, NettingSet& set,
                                                const std::vector<double>& factors = {}) {
    NettingSetPlan plan = plan_netting_set(engine, set, 1).take();
    ExposureInputs inputs;
    inputs.name = name;
    inputs.discount_factors = factors.empty() ? std::vector<double>(plan.dates.size(), 1.0) : factors;
    inputs.claims = set.claims;
    const std::uint64_t working_memory = plan.working_memory;
    hand_over_plan(std::move(plan), inputs);
    return make_exposure_job(std::move(inputs), engine, working_memory).take();
}

}  // namespace corvane::run_test
