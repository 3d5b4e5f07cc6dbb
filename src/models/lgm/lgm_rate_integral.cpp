// The integrals of the curves' short rates along an LGM path, moved over each step
// from the states before and after it with the loadings the step plan shares
// (LgmStepPlanner): the integral loads on the state's increment and on a normal of
// its own; an integral wanted at a date inside the step loads on both and on a third
// normal of its date.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "ad/expression.hpp"
#include "core/errors/internal_fault.hpp"
#include "models/lgm/lgm_market_model.hpp"
#include "models/lgm/normal_keys.hpp"

namespace corvane {

void LgmMarketModel::integrate_step(std::size_t s, double dt, LgmPathState& path) const {
    const std::vector<DualFwd>& before = path.states_before;
    const std::vector<DualFwd>& after = path.rate_states;
    const std::vector<DualFwd>& drifts = path.state_drifts;
    std::vector<DualFwd>& running = path.running_integrals;
    RateIntegrals& integrals = *path.outputs.integrals;
    LgmPlannedValues* const deferred = path.deferred;
    for (std::size_t r = 0; r < steps_->integrals.size(); ++r) {
        if (!steps_->integral_moves(r, s)) continue;
        const LgmIntegralPlan& plan = steps_->integrals[r];
        const LgmIntegralStep& step = plan.steps[s];
        const std::size_t k = plan.state;
        const DualFwd& x = before[k];
        // The state's increment less its drift, the integral of alpha dW over the step,
        // enters each integral's own node: (x(T) - x(t)) - drift dt.
        const bool drifting = k != 0;
        const DualFwd& after_step = after[k];
        const DualFwd no_drift(0.0);
        const DualFwd& drift = drifting ? drifts[k] : no_drift;
        const bool drift_compared = k >= steps_->drift_compared.size() || steps_->drift_compared[k];
        const std::uint64_t own_key = lgm_normals::own_key(lgm_normals::step_ordinal(s, core_.step_keys(), core_.factor_key(k)));
        const double own = step.on_own.v() != 0.0 ? path_keyed_normal(path, own_key) : 0.0;
        const DualFwd& start = running[r];
        // start + shift + on_state x + on_increment increment + on_normal z + on_own w,
        // added in that order: one node. An absent term adds an exact zero. A foreign
        // state's drift is deterministic: its part is in the shift.
        const double drift_step = drifting ? dt : 0.0;
        Tape& tape = this_thread_tape();
        const auto integral_to = [&](const DualFwd& shift, double on_state, const DualFwd& on_increment,
                                     const DualFwd& on_normal, double z, const DualFwd& on_own, double w,
                                     std::uint32_t inputs) {
            if (deferred == nullptr || !tape.recording()) {
                using namespace expr;
                const auto increment = diff(diff(act(after_step), act(x)), prod(con(drift_step), act(drift)));
                return materialize(sum(sum(sum(sum(sum(act(start), act(shift)), prod(con(on_state), act(x))),
                                               prod(act(on_increment), increment)),
                                           prod(act(on_normal), con(z))),
                                       prod(act(on_own), con(w))));
            }
            // The same value, formed in plain numbers in the record's order; the path's
            // operands as edges, the step's inputs deferred (a drift the plan did not
            // make as an edge too).
            const double increment = (after_step.v() - x.v()) - drift_step * drift.v();
            const double value =
                ((((start.v() + shift.v()) + on_state * x.v()) + on_increment.v() * increment) + on_normal.v() * z) +
                on_own.v() * w;
            NodeBuilder node(tape);
            node.add_parent(start.node(), 1.0);
            node.add_parent(x.node(), on_state - on_increment.v());
            node.add_parent(after_step.node(), on_increment.v());
            std::array<double, integral_inputs> partials{1.0, increment, -(drift_step * on_increment.v()), z, w};
            CORVANE_ASSERT(inputs + integral_inputs <= steps_->step_inputs.size(),
                           "an integral beyond the planned step inputs");
            if (drift_compared && drift.node() != steps_->step_inputs[inputs + 2].node()) {
                node.add_parent(drift.node(), partials[2]);
                partials[2] = 0.0;
            }
            return record_step_node(tape, node, value, 1.0, inputs, partials, {}, deferred);
        };
        const DualFwd none(0.0);
        for (const LgmIntegralPoint& point : step.points) {
            double keyed = 0.0;
            if (point.on_own.v() != 0.0) {
                keyed = path_point_normal(path, lgm_normals::date_key(core_.factor_key(k), point.day));
            }
            integrals.at_points[r][point.point] =
                integral_to(point.shift, point.on_state, point.on_increment, point.on_step_normal, own,
                            point.on_own, keyed, point.inputs);
        }
        const DualFwd next =
            integral_to(step.shift, step.on_state, step.on_increment, step.on_own, own, none, 0.0, step.inputs);
        running[r] = next;
    }
}

}  // namespace corvane
