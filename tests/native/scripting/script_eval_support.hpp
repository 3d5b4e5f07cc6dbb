// Helpers of the script-evaluation tests: prepare a product from code texts, run
// it on a hand-made scenario with the crisp or the smoothed evaluator, and show a
// failed result's text.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "script_evaluation/evaluator.hpp"
#include "script_evaluation/fuzzyevaluator.hpp"
#include "script_evaluation/varindexer.hpp"
#include "scripting/parsing/scripted_product.hpp"

namespace corvane::testing {

inline const Date script_reference = Date::from_ymd(2025, 1, 1);

template <class T>
std::string failure_text(const Result<T>& result) {
    if (result.ok()) {
        ADD_FAILURE() << "expected an error";
        return {};
    }
    return result.error().to_string();
}

inline Result<IndexedScript> try_prepare(const std::vector<std::pair<Date, std::string>>& events,
                                         Date reference = script_reference) {
    std::vector<ScriptEvent> script_events;
    for (const auto& [date, code] : events) script_events.push_back(ScriptEvent{date, code});
    ParsedScript parsed = CORVANE_TRY(parse_script_events(std::move(script_events)));
    return VarIndexer::index_script(std::move(parsed), reference, Currency::USD, MarketIndex(MarketIndex::Tag::SOFR));
}

// One event dated on the reference date.
inline IndexedScript prepare(const std::string& code) {
    Result<IndexedScript> script = try_prepare({{script_reference, code}});
    if (!script) ADD_FAILURE() << code << ": " << script.error().to_string();
    return std::move(script).take();
}

// A scenario with the same market data for every event of the script.
inline ScriptScenario uniform_scenario(const IndexedScript& script, const EventMarketData& data) {
    return ScriptScenario(script.events.size(), data);
}

// Runs the events with the evaluator E; the evaluator is handed back for inspection.
template <class E>
struct Run {
    E evaluator;
    Result<ScriptVariables> variables;
};

inline Run<ScriptEvaluator> run_crisp(const IndexedScript& script, const ScriptScenario* scenario = nullptr) {
    ScriptEvaluator evaluator(script.variable_count);
    evaluator.set_scenario(scenario);
    Result<ScriptVariables> variables = evaluator.evaluate_event(script);
    return {std::move(evaluator), std::move(variables)};
}

inline Run<FuzzyEvaluator> run_fuzzy(const IndexedScript& script, const ScriptScenario* scenario = nullptr) {
    FuzzyEvaluator evaluator = FuzzyEvaluator::prepare(script.variable_count, script.max_if_depth);
    evaluator.set_scenario(scenario);
    Result<ScriptVariables> variables = evaluator.evaluate_event(script);
    return {std::move(evaluator), std::move(variables)};
}

inline double number(const Result<ScriptVariables>& variables, const std::string& name) {
    if (!variables) {
        ADD_FAILURE() << variables.error().to_string();
        return 0.0;
    }
    const auto found = variables->find(name);
    if (found == variables->end() || !found->second.is_number()) {
        ADD_FAILURE() << name << " is not a number";
        return 0.0;
    }
    return found->second.as_number()->v();
}

}  // namespace corvane::testing
