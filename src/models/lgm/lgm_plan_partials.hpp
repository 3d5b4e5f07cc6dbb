// LgmPlanPartials: the derivatives of a reader's weighted sums of a path's planned
// answers. A sum's partials towards the rate states join the path's node; those
// towards each answer's scale and slope, which every path shares below the tape
// mark, are summed over the paths in plain numbers once a sweep has given the sum's
// adjoint (add_adjoints), and handed to the tape once for all of them (hand_over).
// So a path records no node and no edge per answer.
//
// It shares the model's response and step plans: it reads the plans it was made of
// for as long as it lives, whatever the model is given or planned afterwards.
#pragma once

#include <cstddef>
#include <memory>

#include "ad/tape.hpp"
#include "foundation/errors/result.hpp"
#include "models/lgm/lgm_planned_answers.hpp"
#include "models/lgm/lgm_response_plan.hpp"
#include "models/lgm/lgm_step_plan.hpp"

namespace corvane {

class LgmPlanPartials {
public:
    // Without a response plan every sum is empty.
    LgmPlanPartials(std::shared_ptr<const LgmResponsePlan> plan, std::shared_ptr<const LgmStepPlan> steps)
        : plan_(std::move(plan)), steps_(std::move(steps)) {}

    // Zero sums in the plan's shape, and whether `sums` has it.
    LgmPlannedAdjoints zero_sums() const;
    bool has_shape(const LgmPlannedAdjoints& sums) const;
    // The partials of sum_k weights[k] answer_k over date s of `path`, written out for
    // scale exp(-slope x), towards the path's rate states: added to `node`.
    void push_state_partials(std::size_t s, const LgmPlannedValues& path, const LgmPlannedWeights& weights,
                             NodeBuilder& node) const;
    // The same sum's parts towards each answer's scale and slope, times `adjoint`,
    // added to `sums`.
    void add_adjoints(std::size_t s, const LgmPlannedValues& path, const LgmPlannedWeights& weights, double adjoint,
                      LgmPlannedAdjoints& sums) const;
    // The same parts of a run of weights left out, [begin, end) of date s: per answer
    // k, adjoint e_k added to its scale's sum and adjoint x e_k to its slope's, x its
    // rate state (`pairs` laid out as a date's in LgmPlannedAdjoints, of the plan's
    // stride), for a reader to multiply by its weights once for many paths.
    void add_exponentials(std::size_t s, const LgmPlannedValues& path, std::size_t begin, std::size_t end,
                          double adjoint, double* pairs) const;
    // After a path's sweep: its deferred step partials times their nodes' adjoints,
    // added to `sums.steps`.
    Result<void> add_step_adjoints(const LgmPlannedValues& path, LgmPlannedAdjoints& sums) const;
    // Adds the summed partials, through every answer's scale and slope, to the
    // adjoints of the plan's nodes below the mark, as a sweep from one node over them
    // would; the sums start again from zero. The caller then propagates the adjoints
    // below the mark.
    Result<void> hand_over(LgmPlannedAdjoints& sums) const;

private:
    std::shared_ptr<const LgmResponsePlan> plan_;  // null: no response plan
    std::shared_ptr<const LgmStepPlan> steps_;
};

}  // namespace corvane
