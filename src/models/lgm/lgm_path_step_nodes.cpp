// The step nodes an LGM path records beside its rate states: the FX rates and the
// integrals of the curves' short rates, moved over each step from the states before
// and after it with the forms the step plan shares (LgmStepPlanner). An integral
// loads on its state's increment and on a normal of its own; one wanted at a date
// inside the step loads on both and on a third normal of its date. Their partials
// towards the step's inputs go where the path defers them.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "ad/expression.hpp"
#include "ad/path_loop.hpp"
#include "foundation/errors/internal_fault.hpp"
#include "math/prefetch.hpp"
#include "models/lgm/lgm_path_stepper.hpp"
#include "models/lgm/normal_keys.hpp"

namespace corvane {

CORVANE_PATH_LOOP
void LgmPathStepper::integrate_step(std::size_t s, double dt, LgmPathState& path) const {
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

CORVANE_PATH_LOOP
DualFwd LgmPathStepper::fx_step(const LgmFxStep& step, const DualFwd& fx, std::size_t s, double dt,
                                LgmPathState& path) const {
    // The exponent's value and its partials towards the path's operands and, in the
    // order of the step's inputs, towards its coefficients and the states' drifts,
    // all scaled by the result once it is known. Deferred, the latter are written
    // where the path keeps them.
    LgmPlannedValues* const deferred = path.deferred;
    const std::size_t n_inputs = fx_step_inputs();
    Tape& tape = this_thread_tape();
    const bool recording = tape.recording();
    std::uint32_t kept_first = 0;
    double* to_inputs = nullptr;
    if (deferred != nullptr && recording) {
        CORVANE_ASSERT(step.inputs + n_inputs <= steps_->step_inputs.size(),
                       "an FX step beyond the planned step inputs");
        std::vector<double>& kept = deferred->step_partials;
        kept_first = static_cast<std::uint32_t>(kept.size());
        kept.resize(kept.size() + n_inputs);
        to_inputs = kept.data() + kept_first;
    } else {
        path.fx.to_inputs.assign(n_inputs, 0.0);
        to_inputs = path.fx.to_inputs.data();
    }
    const double growth = std::exp(fx_exponent(step, s, dt, path, to_inputs));
    const double value = fx.v() * growth;
    if (!recording) return DualFwd(value);
    NodeBuilder node(tape);
    // Deferred, the inputs' partials stay off the node: its few parents fit inline.
    if (deferred == nullptr) node.reserve(path.fx.partials.size() + n_inputs + 1);
    node.add_parent(fx.node(), growth);
    for (const auto& [link, partial] : path.fx.partials) node.add_parent(link, value * partial);
    if (deferred != nullptr) {
        // The drifts the path read are the planned ones unless the path stepped a state
        // the plan did not: then they are edges of the node. Only a compared drift can be.
        for (std::size_t m = 0; m < core_.factors().rates.size() && m < steps_->drift_compared.size(); ++m) {
            if (!steps_->drift_compared[m]) continue;
            const std::size_t drift_place = 1 + fx_inputs_per_rate * m + 2;
            double& to_drift = to_inputs[drift_place];
            if (path.state_drifts[m].node() != steps_->step_inputs[step.inputs + drift_place].node()) {
                node.add_parent(path.state_drifts[m].node(), value * to_drift);
                to_drift = 0.0;
            }
        }
        for (std::size_t i = 0; i < n_inputs; ++i) to_inputs[i] = value * to_inputs[i];
        return keep_step_node(tape, node, value, step.inputs, kept_first, n_inputs, *deferred);
    }
    std::vector<const DualFwd*>& operands = path.fx.operands;
    operands.assign(1, &step.shift);
    for (std::size_t m = 0; m < core_.factors().rates.size(); ++m) {
        const LgmFxRateTerms& terms = step.rates[m];
        operands.insert(operands.end(),
                        {&terms.on_state, &terms.on_increment, &path.state_drifts[m], &terms.on_own, &terms.on_extra});
    }
    for (const DualFwd& coefficient : step.on_normals) operands.push_back(&coefficient);
    return record_step_node(tape, node, value, value, step.inputs, std::span<const double>(to_inputs, n_inputs),
                            operands, nullptr);
}

CORVANE_PATH_LOOP
double LgmPathStepper::fx_exponent(const LgmFxStep& step, std::size_t s, double dt, LgmPathState& path,
                                   double* to_inputs) const {
    const std::vector<DualFwd>& before = path.states_before;
    const std::vector<DualFwd>& after = path.rate_states;
    const std::vector<DualFwd>& drifts = path.state_drifts;
    std::vector<std::pair<TapeLink, double>>& partials = path.fx.partials;
    partials.clear();
    double exponent = 0.0;
    const auto add_number = [&](std::size_t place, const DualFwd& coefficient, double number) {
        exponent += coefficient.v() * number;
        to_inputs[place] = number;
    };
    add_number(0, step.shift, 1.0);
    const std::size_t n_rates = core_.factors().rates.size();
    for (std::size_t m = 0; m < n_rates; ++m) {
        const LgmFxRateTerms& terms = step.rates[m];
        const std::size_t place = 1 + fx_inputs_per_rate * m;
        // Towards the state before the step, on_state less on_increment: one edge.
        double to_before = 0.0;
        if (!vanishes(terms.on_state)) {
            add_number(place, terms.on_state, before[m].v());
            to_before = terms.on_state.v();
        }
        if (!vanishes(terms.on_increment)) {
            // x(T) - x(t) - drift dt: the state's increment less its drift.
            const double on_increment = terms.on_increment.v();
            const double increment = after[m].v() - before[m].v() - dt * drifts[m].v();
            add_number(place + 1, terms.on_increment, increment);
            to_inputs[place + 2] = -dt * on_increment;
            partials.emplace_back(after[m].node(), on_increment);
            to_before -= on_increment;
        }
        if (to_before != 0.0) partials.emplace_back(before[m].node(), to_before);
        // Keyed as the rate integrals key their own normals, so both read the same draw.
        const std::uint64_t n = lgm_normals::step_ordinal(s, core_.step_keys(), core_.factor_key(m));
        if (!vanishes(terms.on_own)) add_number(place + 3, terms.on_own, path_keyed_normal(path, lgm_normals::own_key(n)));
        if (!vanishes(terms.on_extra)) {
            add_number(place + 4, terms.on_extra, path_keyed_normal(path, lgm_normals::extra_key(n)));
        }
    }
    const std::size_t normals_place = 1 + fx_inputs_per_rate * n_rates;
    for (std::size_t i = 0; i < step.on_normals.size(); ++i) {
        if (!vanishes(step.on_normals[i])) add_number(normals_place + i, step.on_normals[i], path.normals[n_rates + i]);
    }
    return exponent;
}

CORVANE_PATH_LOOP
void LgmPathStepper::prefetch_fx_steps(const std::vector<LgmFxStep>& steps, std::size_t s) {
    // The step two dates ahead, and the coefficients of the next one, whose step was
    // asked for on the date before: neither request waits for memory.
    if (s + 2 < steps.size()) prefetch_lines(&steps[s + 2], 1, (sizeof(LgmFxStep) + 63) / 64);
    if (s + 1 < steps.size()) {
        const LgmFxStep& next = steps[s + 1];
        prefetch_list(next.rates, (sizeof(LgmFxRateTerms) * next.rates.size() + 63) / 64);
        prefetch_list(next.on_normals, 1);
    }
}

CORVANE_PATH_LOOP
DualFwd LgmPathStepper::record_step_node(Tape& tape, NodeBuilder& node, double value, double scale,
                                         std::uint32_t inputs, std::span<const double> partials,
                                         std::span<const DualFwd* const> operands, LgmPlannedValues* deferred) const {
    if (deferred == nullptr) {
        CORVANE_ASSERT(operands.size() == partials.size(), "a step node's partials without their inputs");
        for (std::size_t i = 0; i < partials.size(); ++i) node.add_parent(operands[i]->node(), scale * partials[i]);
        return DualFwd(value, tape.record(node));
    }
    CORVANE_ASSERT(inputs + partials.size() <= steps_->step_inputs.size(), "a step node beyond the planned step inputs");
    std::vector<double>& kept = deferred->step_partials;
    const auto first = static_cast<std::uint32_t>(kept.size());
    for (const double partial : partials) kept.push_back(scale * partial);
    return keep_step_node(tape, node, value, inputs, first, partials.size(), *deferred);
}

CORVANE_PATH_LOOP
DualFwd LgmPathStepper::keep_step_node(Tape& tape, const NodeBuilder& node, double value, std::uint32_t inputs,
                                       std::uint32_t first, std::size_t count, LgmPlannedValues& deferred) const {
    const DualFwd result(value, tape.record(node));
    if (result.has_node()) {
        deferred.step_nodes.push_back({result.node(), inputs, first, static_cast<std::uint32_t>(count)});
    } else {
        deferred.step_partials.resize(first);
    }
    return result;
}

}  // namespace corvane
