// Event drivers: run all events of an indexed script on one simulated path with
// the evaluator the script calls for (the smoothed one as soon as it holds an if
// statement), and turn the final state into a result: the variables for the
// script Monte Carlo, or the amount of one payment statement for a scripted claim
// of the XVA engine.
#pragma once

#include <cstddef>
#include <span>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "models/market_model.hpp"
#include "script_evaluation/script_value.hpp"
#include "script_evaluation/varindexer.hpp"
#include "time/date.hpp"

namespace corvane {

// A main path of the Monte Carlo: the final variables. `interrupt`, when given, is
// asked inside long loops.
Result<ScriptVariables> evaluate_script_events(const IndexedScript& script, const ScriptScenario& scenario,
                                               const InterruptCheck* interrupt = nullptr);
// A pilot path of the Monte Carlo: the same steps.
Result<ScriptVariables> evaluate_script_events_pilot(const IndexedScript& script, const ScriptScenario& scenario,
                                                     const InterruptCheck* interrupt = nullptr);
// The event after which the number in `slot` last turned non-finite on this path
// (re-running the path's events); the last event when it never did so visibly.
Result<std::size_t> event_turning_non_finite(const IndexedScript& script, const ScriptScenario& scenario,
                                             std::size_t slot);
// The undiscounted amount of the payments numbered `payment_slot` paid after
// `date` on the path whose answers to the script's flat requests are `responses`
// (zero without tape node when none is).
Result<DualFwd> evaluate_script_events_for_claim(const IndexedScript& script, std::size_t payment_slot, Date date,
                                                 std::span<const MarketModelResponse> responses);

}  // namespace corvane
