// What one path of the LGM market model carries from step to step: where its
// answers go, its normals, its states and the lists its steps fill. A caller looping
// over paths keeps one (per worker), so that after the first path a path allocates
// nothing; only the model reads and writes it. Kept by the caller rather than
// thread_local: in the Python module every access to a thread_local is a call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ad/forward.hpp"
#include "indices/currency.hpp"
#include "models/lgm/lgm_fx_step_plan.hpp"
#include "models/lgm/lgm_planned_answers.hpp"
#include "models/lgm/lgm_rate_model.hpp"
#include "models/market_model.hpp"

namespace corvane {

// Where a path's answers go: per simulation date the responses of its active
// requests, whose per-date lists keep their storage. With `numeraires`, the
// numeraire of every date, whether or not a request is answered on it. With
// `planned` (and a response plan), the path's planned answers too; a model with
// index-read requests needs it. With `integrals` (and integrals planned), the
// integrals of the short rates its step plan integrates (LgmStepPlan::rates).
struct LgmPathOutputs {
    PathResponses* responses = nullptr;
    std::vector<DualFwd>* numeraires = nullptr;
    LgmPlannedValues* planned = nullptr;
    RateIntegrals* integrals = nullptr;
};

// A path's normals: drawn, and kept for the pair's second path (`keep`), or read
// back negated from the first path's (`replay`) while the keys agree.
struct LgmNormalDraws {
    LgmPairNormals* kept = nullptr;
    bool keep = false;
    bool replay = false;
    std::size_t next = 0;
    template <class Draw>
    double operator()(std::uint64_t key, const Draw& draw) {
        if (replay && next < kept->keys.size() && kept->keys[next] == key) return -kept->drawn[next++];
        replay = false;
        const double z = draw();
        if (keep) {
            kept->drawn.push_back(z);
            kept->keys.push_back(key);
        }
        return z;
    }
};

// The lists an FX step fills.
struct LgmFxStepScratch {
    std::vector<std::pair<TapeLink, double>> partials;
    std::vector<double> to_inputs;
    std::vector<const DualFwd*> operands;
    std::optional<LgmFxStep> unplanned;  // a step worked out on the path, when none is planned
};

struct LgmPathState {
    // The path: its Sobol point (pair_low, pair_high), its sign (+1, or -1 for the
    // antithetic partner) and where its answers go.
    std::uint16_t pair_low = 0;
    std::uint64_t pair_high = 0;
    double sign = 1.0;
    LgmPathOutputs outputs;
    // Where the step nodes' partials towards the planned step inputs go, if deferred.
    LgmPlannedValues* deferred = nullptr;
    LgmNormalDraws draws;
    // The integrals' point normals, drawn at the path's start in the plan's order
    // (LgmStepPlan::point_keys), and the next one to read.
    std::vector<double> point_normals;
    std::size_t next_point_normal = 0;
    // The step's normals and factor increments.
    std::vector<double> normals;
    std::vector<double> increments;
    // Per rate factor: its state, its state before the step, and its drift over the
    // step (a foreign state's; the domestic one has none).
    std::vector<DualFwd> rate_states;
    std::vector<DualFwd> states_before;
    std::vector<DualFwd> state_drifts;
    // Per rate factor, its model, looked up once per path rather than on every step:
    // set by begin_path from the model that steps the path, read by it alone.
    std::vector<const LgmRateModel<DualFwd>*> factor_models;
    // Per FX factor, its rate factor, found on the first step that moves.
    std::vector<std::size_t> fx_positions;
    std::map<Currency, DualFwd> fx_states;
    std::map<std::string, DualFwd> equity_states;
    // Per date, the FX and equity states, kept only for the dated FX rates and spots
    // read once the path is done.
    std::vector<std::map<Currency, DualFwd>> fx_snapshots;
    std::vector<std::map<std::string, DualFwd>> equity_snapshots;
    std::map<Currency, DualFwd> initial_fx;
    // Per integrated rate, its integral so far and its next point on a date.
    std::vector<DualFwd> running_integrals;
    std::vector<std::size_t> next_on_date;
    // A planned date's distinct bonds and forwards.
    std::vector<DualFwd> planned_values;
    LgmFxStepScratch fx;
};

// Sets `states` to one entry per name, valued `initial(name)`: in place when it
// holds these names already, so that a path reuses the last one's entries.
template <class Name, class Initial>
inline void reset_states(std::map<Name, DualFwd>& states, const std::vector<Name>& names, const Initial& initial) {
    const bool same = states.size() == names.size() &&
                      std::all_of(names.begin(), names.end(), [&](const Name& name) { return states.contains(name); });
    if (!same) states.clear();
    for (const Name& name : names) states.insert_or_assign(name, initial(name));
}


}  // namespace corvane
