/*
 * Runs the events of an indexed script on one scenario and returns the final variables, the event
 * at which a slot's number stopped being finite, or a claim amount. The public functions all go
 * through evaluate, which picks the evaluator from the script's if depth, and then run, which
 * configures that evaluator, evaluates the events and collects both the variables and the claim
 * amount. The scenario, interrupt check and observer are passed on as pointers, so they have to
 * outlive the call.
 */
#include "script_evaluation/event_drivers.hpp"

#include <cmath>
#include <functional>

#include "script_evaluation/evaluator.hpp"
#include "script_evaluation/fuzzyevaluator.hpp"

namespace corvane {
namespace {

struct EvaluationOutcome {
    ScriptVariables variables;
    std::optional<DualFwd> claim_amount;
};

using EventObserver = std::function<void(std::size_t, const std::vector<ScriptValue>&)>;

template <class Evaluator>
Result<EvaluationOutcome> run(Evaluator evaluator, const IndexedScript& script, const ScriptScenario& scenario,
                              std::optional<std::size_t> payment_filter, std::optional<Date> exclusion_date,
                              const InterruptCheck* interrupt, const EventObserver* observer) {
    // The settings go in before evaluate_event, and the claim amount is read after it, once the
    // events have run.
    evaluator.set_scenario(&scenario);
    evaluator.set_event_observer(observer);
    evaluator.set_interrupt_check(interrupt);
    evaluator.set_payment_filter(payment_filter);
    evaluator.set_exclusion_date(exclusion_date);
    ScriptVariables variables = CORVANE_TRY(evaluator.evaluate_event(script));
    return EvaluationOutcome{std::move(variables), evaluator.claim_amount()};
}

Result<EvaluationOutcome> evaluate(const IndexedScript& script, const ScriptScenario& scenario,
                                   std::optional<std::size_t> payment_filter = std::nullopt,
                                   std::optional<Date> exclusion_date = std::nullopt,
                                   const InterruptCheck* interrupt = nullptr,
                                   const EventObserver* observer = nullptr) {
    // Any depth above zero means the script holds an if, so the fuzzy evaluator gets that many
    // levels of saved rows. At depth zero there is nothing to blend.
    if (script.max_if_depth > 0) {
        return run(FuzzyEvaluator::prepare(script.variable_count, script.max_if_depth), script, scenario,
                   payment_filter, exclusion_date, interrupt, observer);
    }
    return run(ScriptEvaluator(script.variable_count), script, scenario, payment_filter, exclusion_date, interrupt,
               observer);
}

}  // namespace

Result<ScriptVariables> evaluate_script_events(const IndexedScript& script, const ScriptScenario& scenario,
                                               const InterruptCheck* interrupt) {
    return std::move(CORVANE_TRY(evaluate(script, scenario, std::nullopt, std::nullopt, interrupt)).variables);
}

Result<ScriptVariables> evaluate_script_events_pilot(const IndexedScript& script, const ScriptScenario& scenario,
                                                     const InterruptCheck* interrupt) {
    return std::move(CORVANE_TRY(evaluate(script, scenario, std::nullopt, std::nullopt, interrupt)).variables);
}

Result<std::size_t> event_turning_non_finite(const IndexedScript& script, const ScriptScenario& scenario,
                                             std::size_t slot) {
    // An empty script gives 0, because size() - 1 would wrap round to the largest std::size_t.
    std::size_t turned = script.events.empty() ? 0 : script.events.size() - 1;
    bool finite = true;
    const EventObserver observer = [&](std::size_t event, const std::vector<ScriptValue>& slots) {
        // A slot that is out of range or holds something other than a number counts as finite.
        const DualFwd* number = slot < slots.size() ? slots[slot].as_number() : nullptr;
        const bool now_finite = number == nullptr || std::isfinite(number->v());
        // A later turn overwrites an earlier one: NaN after event 1, finite after event 2 and
        // infinite after event 3 gives 3.
        if (finite && !now_finite) turned = event;
        finite = now_finite;
    };
    CORVANE_TRY(evaluate(script, scenario, std::nullopt, std::nullopt, nullptr, &observer));
    return turned;
}

Result<DualFwd> evaluate_script_events_for_claim(const IndexedScript& script, std::size_t payment_slot, Date date,
                                                 std::span<const MarketModelResponse> responses) {
    const ScriptScenario scenario =
        scenario_from_responses(CORVANE_TRY(collect_claim_event_responses(responses, script.event_ranges)));
    const EvaluationOutcome outcome = CORVANE_TRY(evaluate(script, scenario, payment_slot, date));
    return outcome.claim_amount ? *outcome.claim_amount : DualFwd(0.0);
}

}  // namespace corvane
