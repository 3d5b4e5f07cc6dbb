// ScriptEvaluator: the crisp evaluator of an indexed script on one simulated path.
// Comparisons give booleans and an if runs one branch; every number is an active
// number recorded on the thread's tape, so one reverse sweep over a path gives the
// sensitivities of the script's variables to the simulated market data.
#pragma once

#include "script_evaluation/evaluator_core.hpp"

namespace corvane {

class ScriptEvaluator : public EvaluatorCore<ScriptEvaluator> {
public:
    static constexpr bool smoothed = false;

    // Every stack empty, `variable_count` Empty slots, no scenario.
    explicit ScriptEvaluator(std::size_t variable_count) : EvaluatorCore(variable_count) {}

    Result<void> visit(const Node& node) { return visit_common(node); }

    // The amount a selected payment adds to the claim amount.
    DualFwd claim_share(const DualFwd& amount) const { return amount; }
};

}  // namespace corvane
