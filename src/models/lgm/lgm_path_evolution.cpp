// One Monte Carlo path of the LGM market model: antithetic Box-Muller normals from
// the scrambled Sobol sequence, correlated into factor increments, drive the rate,
// FX and equity states from date to date; every date answers its active requests.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "ad/expression.hpp"
#include "math/prefetch.hpp"
#include "math/sobol.hpp"
#include "models/lgm/lgm_market_model.hpp"
#include "models/lgm/lgm_step_planner.hpp"
#include "models/lgm/normal_keys.hpp"

namespace corvane {

// Runs a path as begin_path, then step_date for each date in ascending order, then end_path, all
// working on one LgmPathState that carries the states, normals, cursors and output pointers.
// Within a date the rates move first, then their integrals, the FX states and the equities,
// because each later stage reads what the rate step left behind. Requests are answered on their
// date, from the plan when there is one, and those that read another date's FX or equity state are
// filled in by end_path from snapshots. The prefetching here only warms the cache for the coming
// dates and changes no result.
void LgmMarketModel::prefetch_date(std::size_t s, const std::vector<MarketModelResponse>& responses) const {
    // The lists of date s, whose places were asked for one date before; then the
    // places of date s + 1's lists, read at the next call.
    const std::size_t next = s + 1;
    // Without a plan there are no columns to fetch. The test on s also lets a caller pass a date
    // past the end, for which nothing is asked.
    if (plan_ && s < plan_->columns.size()) {
        const LgmResponsePlan& plan = *plan_;
        const LgmFactorColumns& columns = plan.columns[s];
        prefetch_list(columns.scale, 2);
        prefetch_list(columns.slope, 2);
        prefetch_list(columns.per_bond, 1);
        prefetch_list(columns.partner_scale, 2);
        prefetch_list(columns.written, 1);
        prefetch_list(plan.factor_states[s], 1);
        prefetch_list(plan.response_links[s], 1);
        if (next < plan.columns.size()) prefetch_lines(&plan.columns[next], 1, 3);
        // The responses it writes lie apart in its list: asked for, for writing. The
        // list of where they lie is read here, so it is asked for one call ahead.
        if (next < plan.written.size()) prefetch_list(plan.written[next], 1);
        for (const LgmResponsePlan::Written& w : plan.written[s]) {
            // The list may hold fewer responses than the plan writes, for instance when no earlier
            // path has filled it, so a place beyond its end is skipped rather than turned into an
            // address.
            if (w.place >= responses.size()) continue;
            // The division rounds up to whole 64-byte lines: an object of 200 bytes gives (200 +
            // 63) / 64 = 4 lines.
            prefetch_lines<true>(&responses[w.place], 1, (sizeof(MarketModelResponse) + 63) / 64);
        }
    }
    // Each integral's step of date s and the points inside it; then the step of s + 1.
    for (const LgmIntegralPlan& integral : steps_->integrals) {
        if (s < integral.steps.size()) prefetch_list(integral.steps[s].points, 2);
        if (next < integral.steps.size()) prefetch_lines(&integral.steps[next], 1, 2);
    }
    if (steps_->fx_steps_planned) {
        if (s < steps_->state_drifts.size()) prefetch_list(steps_->state_drifts[s], 1);
        if (s < steps_->state_volatilities.size()) prefetch_list(steps_->state_volatilities[s], 1);
    }
}

// Collects one step's normals for all factors before correlation. They are independent draws;
// factor_increments turns them into correlated moves over a time step.
std::vector<double> LgmMarketModel::step_normals(std::uint64_t step, std::uint16_t pair_low, std::uint64_t pair_high,
                                                 double sign) const {
    std::vector<double> normals(core_.n_factors);
    for (std::uint64_t f = 0; f < core_.n_factors; ++f) normals[f] = step_normal(step, f, pair_low, pair_high, sign);
    return normals;
}

// Returns the table row of this antithetic pair, or null when the table cannot serve it: no table,
// a pair outside its range, or fewer factors per step than this model has keys. A null is no
// error, as step_normal then draws the same number directly.
const double* LgmMarketModel::normal_row(std::uint16_t pair_low, std::uint64_t pair_high) const {
    const PairNormalTable* table = core_.description.normal_table();
    const std::uint64_t pair = lgm_normals::pair_of(pair_low, pair_high);
    if (table == nullptr || pair_high >= lgm_normals::high_limit || pair >= table->pairs() ||
        table->factors() < core_.step_keys()) {
        return nullptr;
    }
    // By ordinal: a model of fewer keys reads its ordinals, all below the table's.
    return table->row(pair, [&](double* row) {
        // The row is filled for the table's full steps times factors, not for this model's own
        // size, so its content does not depend on which model asked first. Each ordinal n gets two
        // entries, the step normal and the own normal keyed by own_key(n).
        const std::uint64_t steps = table->steps();
        const std::uint64_t width = table->factors();
        for (std::uint64_t n = 0; n < steps * width; ++n) {
            // Stored at sign +1, so one row serves both paths of the pair. The arguments match
            // those of drawn_step_normal for the same ordinal, which is what keeps table and
            // direct draw interchangeable.
            row[lgm_normals::step_place(n)] = sobol_normal(core_.seed(), pair_low, n, pair_high, 1.0);
            row[lgm_normals::own_place(steps, width, n)] =
                drawn_keyed_normal(lgm_normals::own_key(n), pair_low, pair_high, 1.0);
        }
    });
}

// A normal read from the table is the one drawn at sign +1, times the sign: the
// sign multiplies the first factor of the drawn product, so both agree to the bit.
double LgmMarketModel::step_normal(std::uint64_t step, std::uint64_t f, std::uint16_t pair_low,
                                   std::uint64_t pair_high, double sign) const {
    // Draws are keyed by the factor's key rather than its position. An f beyond the model's
    // factors is used as its own key and bypasses the table below.
    const std::uint64_t key = f < core_.n_factors ? core_.factor_key(f) : f;
    if (core_.description.normal_table() != nullptr && step < core_.description.normal_table()->steps() && f < core_.n_factors) {
        if (const double* row = normal_row(pair_low, pair_high)) {
            const std::uint64_t n = lgm_normals::step_ordinal(step, core_.step_keys(), key);
            return sign * row[lgm_normals::step_place(n)];
        }
    }
    return drawn_step_normal(step, key, pair_low, pair_high, sign);
}

// Draws one step normal without the table. The step and key are folded into one ordinal, which
// selects the number within the sequence, so the same step, key and pair give the same normal up
// to the sign.
double LgmMarketModel::drawn_step_normal(std::uint64_t step, std::uint64_t key, std::uint16_t pair_low,
                                         std::uint64_t pair_high, double sign) const {
    return sobol_normal(core_.seed(), pair_low, lgm_normals::step_ordinal(step, core_.step_keys(), key), pair_high, sign);
}

std::vector<double> LgmMarketModel::factor_increments(const std::vector<double>& normals, double dt) const {
    std::vector<double> increments;
    factor_increments_into(normals, dt, increments);
    return increments;
}

// Multiplies the normals by the loadings and scales by the square root of dt. With row {0.6, 0.8},
// normals {1.0, 0.5} and dt = 0.25, the sum is 0.6 + 0.4 = 1.0 and the increment 0.5 * 1.0 = 0.5.
// The output vector is resized, not reallocated on each step, so a path can reuse it.
void LgmMarketModel::factor_increments_into(const std::vector<double>& normals, double dt,
                                            std::vector<double>& increments) const {
    const double root_dt = std::sqrt(dt);
    increments.resize(core_.n_factors);
    for (std::size_t i = 0; i < core_.n_factors; ++i) {
        // Negative zero is the exact neutral element of floating-point addition: -0.0 + x gives x
        // for x = -0.0 too, while +0.0 would turn that into +0.0. The sum thus equals its first
        // product to the bit.
        double sum = -0.0;
        if (i < core_.factor_loadings.size()) {
            const std::vector<double>& row = core_.factor_loadings[i];
            // Factor i loads on normals 0 to i only, so the loadings are read as lower triangular
            // and entries right of the diagonal are ignored. For an empty row, size() - 1 wraps
            // around to a huge number; the loop's own test for emptiness keeps it from being used.
            const std::size_t last = std::min<std::size_t>({i, row.size() - 1, core_.n_factors - 1});
            for (std::size_t k = 0; !row.empty() && k <= last; ++k) sum += row[k] * normals[k];
        }
        increments[i] = root_dt * sum;
    }
}

// Draws go through path.draws, so that the first path of a pair can keep the number and the second
// read it back. The lambda holds the draw to make when there is nothing to read back.
double LgmMarketModel::path_keyed_normal(LgmPathState& path, std::uint64_t key) const {
    return path.draws(key, [&] { return keyed_normal(key, path.pair_low, path.pair_high, path.sign); });
}

// As path_keyed_normal, but served from the batch of draw_point_normals while the requests follow
// the planned key order.
double LgmMarketModel::path_point_normal(LgmPathState& path, std::uint64_t key) const {
    return path.draws(key, [&] {
        std::size_t& next = path.next_point_normal;
        const std::vector<std::uint64_t>& keys = steps_->point_keys;
        // The cursor moves only on a match. With planned keys {7, 9}, asking 7 takes entry 0,
        // asking 8 draws singly and leaves the cursor at 1, and asking 9 then takes entry 1. A key
        // out of order costs time but gives the right normal.
        if (next < path.point_normals.size() && next < keys.size() && keys[next] == key) {
            return path.point_normals[next++];
        }
        return keyed_normal(key, path.pair_low, path.pair_high, path.sign);
    });
}

void LgmMarketModel::draw_point_normals(LgmPathState& path) const {
    // A path that reads its partner's normals back draws none; the others draw them
    // side by side here rather than one by one as they are read.
    path.next_point_normal = 0;
    // Point normals serve the rate integrals alone, so a path without integrals has no use for
    // them. The emptied list makes path_point_normal fall through to its single draw.
    if (path.outputs.integrals == nullptr || path.draws.replay) {
        path.point_normals.clear();
        return;
    }
    path.point_normals.resize(steps_->point_keys.size());
    draw_keyed_normals(steps_->point_keys, path.pair_low, path.pair_high, path.sign, path.point_normals);
}

// Moves one FX state over the step: the new value is fx times exp(exponent), recorded as a single
// tape node instead of one per operation. The partial towards fx is the growth factor, and the
// partial towards anything in the exponent is the new value times that term's own partial.
DualFwd LgmMarketModel::fx_step(const LgmFxStep& step, const DualFwd& fx, std::size_t s, double dt,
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
    // Partials are deferred only while the tape records; without recording they go to the path's
    // scratch list and are dropped. Both branches start the slots at zero, which fx_exponent
    // relies on, since it writes no slot for a vanishing coefficient.
    if (deferred != nullptr && recording) {
        CORVANE_ASSERT(step.inputs + n_inputs <= steps_->step_inputs.size(),
                       "an FX step beyond the planned step inputs");
        std::vector<double>& kept = deferred->step_partials;
        kept_first = static_cast<std::uint32_t>(kept.size());
        kept.resize(kept.size() + n_inputs);
        // This points into the kept list itself, so nothing may append to step_partials until the
        // step is finished: a reallocation would leave the pointer dangling.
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
        for (std::size_t m = 0; m < core_.factors.rates.size() && m < steps_->drift_compared.size(); ++m) {
            // drift_compared marks the rates whose drift may differ from the planned one; the
            // others are taken as planned without a look at their nodes.
            if (!steps_->drift_compared[m]) continue;
            // Slot 0 is the shift, then each rate holds five slots: on_state, on_increment, drift,
            // on_own, on_extra. For m = 1 the drift lies at 1 + 5 + 2 = 8.
            const std::size_t drift_place = 1 + fx_inputs_per_rate * m + 2;
            double& to_drift = to_inputs[drift_place];
            if (path.state_drifts[m].node() != steps_->step_inputs[step.inputs + drift_place].node()) {
                node.add_parent(path.state_drifts[m].node(), value * to_drift);
                // Cleared because the node now carries this sensitivity as an edge. Left in place,
                // it would also flow to the planned drift and be counted twice.
                to_drift = 0.0;
            }
        }
        // Scaling comes after the drift loop, which still needs the raw partials of the exponent
        // and multiplies by the value itself.
        for (std::size_t i = 0; i < n_inputs; ++i) to_inputs[i] = value * to_inputs[i];
        return keep_step_node(tape, node, value, step.inputs, kept_first, n_inputs, *deferred);
    }
    std::vector<const DualFwd*>& operands = path.fx.operands;
    // The operands must follow the slot order of to_inputs exactly, because record_step_node pairs
    // them by position: shift, five per rate, then the coefficients on the remaining normals. An
    // input added to one side has to be added to the other and to fx_step_inputs.
    operands.assign(1, &step.shift);
    for (std::size_t m = 0; m < core_.factors.rates.size(); ++m) {
        const LgmFxRateTerms& terms = step.rates[m];
        operands.insert(operands.end(),
                        {&terms.on_state, &terms.on_increment, &path.state_drifts[m], &terms.on_own, &terms.on_extra});
    }
    for (const DualFwd& coefficient : step.on_normals) operands.push_back(&coefficient);
    return record_step_node(tape, node, value, value, step.inputs, std::span<const double>(to_inputs, n_inputs),
                            operands, nullptr);
}

// Sums coefficient times number over the shift, the rate terms and the remaining normals. Along
// the way it writes each coefficient's partial, which is just that number, to its slot, and lists
// the edges towards the rate states in path.fx.partials. Nothing is scaled here; fx_step does that
// once the result is known. It reads the states on both sides of the step, so the rates must have
// moved already.
double LgmMarketModel::fx_exponent(const LgmFxStep& step, std::size_t s, double dt, LgmPathState& path,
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
    const std::size_t n_rates = core_.factors.rates.size();
    for (std::size_t m = 0; m < n_rates; ++m) {
        const LgmFxRateTerms& terms = step.rates[m];
        // The rates' slots begin after the shift: with five per rate, rate 0 starts at 1 and rate
        // 1 at 6.
        const std::size_t place = 1 + fx_inputs_per_rate * m;
        // Towards the state before the step, on_state less on_increment: one edge.
        double to_before = 0.0;
        if (!vanishes(terms.on_state)) {
            add_number(place, terms.on_state, before[m].v());
            // The state before the step enters twice, through on_state and with the opposite sign
            // through the increment. With on_state 0.5 and on_increment 0.2, its edge carries 0.3
            // and the state after the step carries 0.2.
            to_before = terms.on_state.v();
        }
        if (!vanishes(terms.on_increment)) {
            // x(T) - x(t) - drift dt: the state's increment less its drift.
            const double on_increment = terms.on_increment.v();
            const double increment = after[m].v() - before[m].v() - dt * drifts[m].v();
            add_number(place + 1, terms.on_increment, increment);
            // The drift is an input of its own, subtracted as dt times drift times on_increment.
            // Its partial is therefore -dt * on_increment, for example -0.25 * 0.2 = -0.05.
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
        // The rates' own step normals come first in path.normals, so on_normals counts from the
        // factor after them: with two rates, on_normals[0] multiplies normals[2] and has slot 1 +
        // 5 * 2 = 11.
        if (!vanishes(step.on_normals[i])) add_number(normals_place + i, step.on_normals[i], path.normals[n_rates + i]);
    }
    return exponent;
}

// On s = 4 this asks for the step object of 6 and for the coefficient lists of 5. Near the end the
// bounds tests drop first one request, then the other.
void LgmMarketModel::prefetch_fx_steps(const std::vector<LgmFxStep>& steps, std::size_t s) {
    // The step two dates ahead, and the coefficients of the next one, whose step was
    // asked for on the date before: neither request waits for memory.
    if (s + 2 < steps.size()) prefetch_lines(&steps[s + 2], 1, (sizeof(LgmFxStep) + 63) / 64);
    if (s + 1 < steps.size()) {
        const LgmFxStep& next = steps[s + 1];
        prefetch_list(next.rates, (sizeof(LgmFxRateTerms) * next.rates.size() + 63) / 64);
        prefetch_list(next.on_normals, 1);
    }
}

// Finishes a step node whose state edges the caller has already added. Without deferral each
// partial becomes an edge to the operand at the same position; with it, the scaled partials go to
// the kept list and operands is not read. The scale applies the chain rule: at a value of 1.2, a
// partial of 0.5 towards the exponent is stored as 0.6.
DualFwd LgmMarketModel::record_step_node(Tape& tape, NodeBuilder& node, double value, double scale,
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

// Records the node and notes which partials belong to it: entries first to first + count - 1 of
// step_partials pair with the planned step inputs from index inputs onwards. The caller must have
// appended those partials last.
DualFwd LgmMarketModel::keep_step_node(Tape& tape, const NodeBuilder& node, double value, std::uint32_t inputs,
                                       std::uint32_t first, std::size_t count, LgmPlannedValues& deferred) const {
    const DualFwd result(value, tape.record(node));
    if (result.has_node()) {
        deferred.step_nodes.push_back({result.node(), inputs, first, static_cast<std::uint32_t>(count)});
    } else {
        // A result without a node has nothing to propagate, so its partials are cut off again.
        // This works only because they are the tail of the list.
        deferred.step_partials.resize(first);
    }
    return result;
}

Result<PathResponses> LgmMarketModel::evolve_path(std::uint16_t pair_low, std::uint64_t pair_high, double sign) const {
    PathResponses responses;
    CORVANE_TRY(evolve_path_into(pair_low, pair_high, sign, responses));
    return responses;
}

// Runs a whole path into the caller's buffers. A failing date returns at once and skips end_path,
// so the first path of a pair leaves its kept normals marked incomplete and the partner draws its
// own instead of reading a partial list.
Result<void> LgmMarketModel::evolve_path_into(std::uint16_t pair_low, std::uint64_t pair_high, double sign,
                                              PathResponses& responses, std::vector<DualFwd>* numeraires,
                                              LgmPlannedValues* planned, RateIntegrals* integrals) const {
    LgmPathState path;
    begin_path(path, pair_low, pair_high, sign, {&responses, numeraires, planned, integrals}, false);
    for (std::size_t s = 0; s < core_.simulation_dates.size(); ++s) CORVANE_TRY(step_date(path, s));
    return end_path(path);
}

namespace {

// Sets `states` to one entry per name, valued `initial(name)`: in place when it
// holds these names already, so that a path reuses the last one's entries.
template <class Name, class Initial>
void reset_states(std::map<Name, DualFwd>& states, const std::vector<Name>& names, const Initial& initial) {
    // Equal size alone is not enough: {a, c} against the names {a, b} has the same size but lacks
    // b, and the stale c must go. The values are set in either case, since the last path has moved
    // them.
    const bool same = states.size() == names.size() &&
                      std::all_of(names.begin(), names.end(), [&](const Name& name) { return states.contains(name); });
    if (!same) states.clear();
    for (const Name& name : names) states.insert_or_assign(name, initial(name));
}

}  // namespace

// Checks the model's tables against the dates and brings every path-owned buffer to its starting
// value. The path object and outputs may be reused, so whatever a step adds to or advances has to
// be reset here.
void LgmMarketModel::begin_path(LgmPathState& path, std::uint16_t pair_low, std::uint64_t pair_high, double sign,
                                const LgmPathOutputs& outputs, bool read_per_date) const {
    const std::size_t n_dates = core_.simulation_dates.size();
    const std::size_t n_rates = core_.factors.rates.size();
    CORVANE_ASSERT(outputs.responses != nullptr, "a path without its responses");
    // There is one time more than dates: times[0] is the start, and date s lies at times[s + 1].
    // With three dates the last step runs from times[2] to times[3].
    CORVANE_ASSERT(core_.times.size() == n_dates + 1, "simulation times out of date with the simulation dates");
    CORVANE_ASSERT(core_.active_requests.size() == n_dates, "active requests out of date with the simulation dates");
    CORVANE_ASSERT(!core_.factors.rates.empty(), "market model without rate factors");
    if (correlation()) {
        CORVANE_ASSERT(correlation()->size() == core_.n_factors &&
                           std::all_of(correlation()->begin(), correlation()->end(),
                                       [this](const std::vector<double>& row) { return row.size() == core_.n_factors; }),
                       "factor correlation is not square of the number of factors");
    }
    path.pair_low = pair_low;
    path.pair_high = pair_high;
    path.sign = sign;
    path.outputs = outputs;
    // References into the path's own copy of the outputs: setting them to null below turns the
    // feature off for this path and leaves the caller's struct as it was.
    LgmPlannedValues*& planned = path.outputs.planned;
    RateIntegrals*& integrals = path.outputs.integrals;
    if (!plan_) planned = nullptr;
    CORVANE_ASSERT(planned != nullptr || !plan_ || !plan_->reads_by_index,
                   "a path of a model with index-read requests without its planned answers");
    if (steps_->rates.empty()) integrals = nullptr;
    CORVANE_ASSERT(integrals == nullptr || steps_->integrals_planned,
                   "rate integrals asked of a model that has not planned them");
    outputs.responses->resize(n_dates);
    if (outputs.numeraires != nullptr) outputs.numeraires->resize(n_dates);

    // Rate states start at zero, while FX and equity states start at their spots. The drift of
    // factor 0 is not set by any step, so the zero assigned here is the one the FX exponent reads.
    path.rate_states.assign(n_rates, DualFwd(0.0));
    path.state_drifts.assign(n_rates, DualFwd(0.0));
    path.factor_models.resize(n_rates);
    for (std::size_t j = 0; j < n_rates; ++j) path.factor_models[j] = &core_.rate_model_at(core_.factors.rates[j]);
    // Emptied so that step_rate_states looks the positions up once on this path.
    path.fx_positions.clear();
    reset_states(path.fx_states, core_.factors.fx, [&](Currency c) { return core_.description.fx_models().at(c).spot; });
    reset_states(path.equity_states, core_.factors.equities,
                 [&](const std::string& name) { return core_.description.equity_models().at(name).spot; });
    // Snapshots are needed only when some answer reads the state of another date; otherwise the
    // copies of each date are spared.
    if (!answers_final_per_date()) {
        path.fx_snapshots.resize(n_dates);
        path.equity_snapshots.resize(n_dates);
    }
    begin_planned_values(path, read_per_date);
    if (integrals != nullptr) {
        path.running_integrals.assign(steps_->integrals.size(), DualFwd(0.0));
        integrals->at_dates.resize(steps_->integrals.size());
        integrals->at_points.resize(steps_->integrals.size());
        for (std::size_t r = 0; r < steps_->integrals.size(); ++r) {
            integrals->at_dates[r].assign(n_dates, DualFwd(0.0));
            integrals->at_points[r].assign(steps_->rates[r].points.size(), DualFwd(0.0));
        }
        integrals->last_date = steps_->integral_reach;
    }
    path.next_on_date.assign(integrals != nullptr ? steps_->integrals.size() : 0, 0);
    // Comes last because it depends on two earlier decisions: whether integrals are still wanted,
    // and whether begin_planned_values has set the path to read its partner's normals back.
    draw_point_normals(path);
}

// Sizes the planned answers, decides whether step partials are deferred, and sets how the path
// obtains its normals. Without planned values there is nowhere to keep normals, so both paths of a
// pair draw for themselves.
void LgmMarketModel::begin_planned_values(LgmPathState& path, bool read_per_date) const {
    LgmPlannedValues* planned = path.outputs.planned;
    // Step partials are deferred only towards the planned step inputs.
    path.deferred = planned != nullptr && planned->defer_step_partials && steps_->fx_steps_planned ? planned : nullptr;
    if (path.deferred != nullptr) {
        path.deferred->step_nodes.clear();
        path.deferred->step_partials.clear();
    }
    path.draws = LgmNormalDraws{};
    if (planned == nullptr) return;
    const std::size_t n_dates = core_.simulation_dates.size();
    // One entry suffices only if the caller reads each date before the next step and no answer is
    // completed later. Over 40 dates, values, to_state and fx_states then hold 1 entry instead of
    // 40; exponentials and states keep 40 either way.
    planned->every_date = !read_per_date || !answers_final_per_date();
    const std::size_t kept = planned->every_date ? n_dates : 1;
    planned->values.resize(kept);
    planned->exponentials.resize(n_dates);
    planned->to_state.resize(kept);
    planned->fx_states.resize(kept);
    planned->states.resize(n_dates);
    // The first path of an antithetic pair keeps its normals and the second reads
    // them back; a step's normals are keyed apart from the others.
    LgmPairNormals& kept_normals = planned->normals;
    if (path.sign > 0.0) {
        kept_normals.drawn.clear();
        kept_normals.keys.clear();
        kept_normals.pair_low = path.pair_low;
        kept_normals.pair_high = path.pair_high;
        // Stays false until end_path, so that a path which stops halfway is not read back.
        kept_normals.complete = false;
        path.draws = LgmNormalDraws{&kept_normals, true, false, 0};
    } else if (kept_normals.complete && kept_normals.pair_low == path.pair_low &&
               kept_normals.pair_high == path.pair_high) {
        path.draws = LgmNormalDraws{&kept_normals, false, true, 0};
    }
}

// Advances the path over one date and answers it. Dates must come in order without gaps, since the
// states, running integrals and point cursors all continue from the date before.
Result<void> LgmMarketModel::step_date(LgmPathState& path, std::size_t s) const {
    const std::size_t n_dates = core_.simulation_dates.size();
    PathResponses& responses = *path.outputs.responses;
    if (s + 1 < n_dates) prefetch_date(s + 1, responses[s + 1]);
    const double dt = core_.times[s + 1] - core_.times[s];
    draw_step_normals(path, s, dt);
    if (core_.steps_over(s)) {
        // Copied before the rates move, because the FX exponent needs the state at both ends of
        // the step.
        path.states_before = path.rate_states;
        CORVANE_TRY(step_rate_states(path, s));
        if (path.outputs.integrals != nullptr) integrate_step(s, dt, path);
        CORVANE_TRY(step_fx_states(path, s));
        CORVANE_TRY(step_equity_states(path, s));
    }
    // Outside the branch above: a date that moves no state still has to report the integrals
    // reached so far.
    if (path.outputs.integrals != nullptr) record_integrals(path, s);
    // Taken after the states have moved, so snapshot s holds the levels on date s and not those at
    // the start of its step.
    if (!answers_final_per_date()) {
        path.fx_snapshots[s] = path.fx_states;
        path.equity_snapshots[s] = path.equity_states;
    }
    if (plan_) {
        DualFwd numeraire;
        CORVANE_TRY(answer_planned_date(s, path.rate_states, path.fx_states, responses[s], numeraire,
                                        path.planned_values, path.outputs.planned, path.sign < 0.0));
        if (path.outputs.numeraires != nullptr) (*path.outputs.numeraires)[s] = numeraire;
        return {};
    }
    return answer_date(path, s);
}

void LgmMarketModel::draw_step_normals(LgmPathState& path, std::size_t s, double dt) const {
    // Drawn on every step, so a step's Sobol dimensions never depend on earlier steps.
    path.normals.resize(core_.n_factors);
    for (std::uint64_t f = 0; f < core_.n_factors; ++f) {
        const std::uint64_t n = lgm_normals::step_ordinal(s, core_.step_keys(), core_.factor_key(f));
        // The key is built from the step's ordinal, so both paths of a pair name the same draw
        // alike.
        path.normals[f] = path.draws(lgm_normals::replayed_step_key(n), [&] {
            return step_normal(s, f, path.pair_low, path.pair_high, path.sign);
        });
    }
    factor_increments_into(path.normals, dt, path.increments);
}

// Moves factor 0 without drift and then the rate factors that belong to FX factors, each with its
// drift. Any other rate factor stays at its starting zero. The drifts are stored for
// step_fx_states, which must run afterwards on the same step.
Result<void> LgmMarketModel::step_rate_states(LgmPathState& path, std::size_t s) const {
    const double t = core_.times[s];
    const double t_d = core_.times[s + 1];
    const double dt = t_d - t;
    std::vector<DualFwd>& rate_states = path.rate_states;
    const std::vector<double>& dw = path.increments;
    rate_states[0] = plan_ ? planned_domestic_step(plan_->domestic_step_volatility[s], rate_states[0], dw[0])
                           : step_state(*path.factor_models[0], t, rate_states[0], dt, DualFwd(0.0), dw[0]);
    // The FX factors' rate factors, found on the first step that moves.
    if (path.fx_positions.size() != core_.factors.fx.size()) {
        path.fx_positions.clear();
        for (std::size_t k = 0; k < core_.factors.fx.size(); ++k) {
            path.fx_positions.push_back(CORVANE_TRY(core_.fx_rate_factor(k)));
        }
    }
    for (const std::size_t j : path.fx_positions) {
        // Beyond its reach a state is no longer stepped and keeps its last value. With a reach of
        // 4, steps 0 to 4 run and step 5 is skipped; an empty list sets no limit.
        if (!steps_->state_reach.empty() && s > steps_->state_reach[j]) continue;
        // The drift is deterministic: its mean over the step, exactly.
        const DualFwd drift =
            steps_->fx_steps_planned ? steps_->state_drifts[s][j]
                                    : LgmStepPlanner(core_, nullptr).foreign_drift_integral(j, t, t_d, nullptr) / DualFwd(dt);
        // A volatility that is the same on every path is the planned number.
        const std::optional<double> volatility =
            steps_->fx_steps_planned ? steps_->state_volatilities[s][j] : std::optional<double>();
        if (volatility) {
            // x + drift dt + volatility dW: one node.
            using namespace expr;
            // The volatility and the increment are plain numbers here, so their product enters as
            // a constant and the node has edges only to the old state and the drift.
            rate_states[j] =
                materialize(sum(sum(act(rate_states[j]), prod(con(dt), act(drift))), con(dw[j] * *volatility)));
        } else {
            rate_states[j] = step_state(*path.factor_models[j], t, rate_states[j], dt, drift, dw[j]);
        }
        path.state_drifts[j] = drift;
    }
    return {};
}

// Multiplies each FX state by its growth over the step. It relies on step_rate_states for the
// moved states, the stored drifts and, when the steps are not planned, the FX factors' rate
// positions.
Result<void> LgmMarketModel::step_fx_states(LgmPathState& path, std::size_t s) const {
    const double dt = core_.times[s + 1] - core_.times[s];
    for (std::size_t k = 0; k < core_.factors.fx.size(); ++k) {
        if (!steps_->fx_reach.empty() && s > steps_->fx_reach[k]) continue;
        const LgmFxStep* step = nullptr;
        if (steps_->fx_steps_planned) {
            step = &steps_->fx_steps[k][s];
            // The next dates' steps, fetched while this date's work goes on: the tape a
            // path writes pushes the plan out of the cache.
            prefetch_fx_steps(steps_->fx_steps[k], s);
        } else {
            // Built into the path rather than a local, so the pointer taken on the next line stays
            // valid through fx_step.
            path.fx.unplanned = CORVANE_TRY(LgmStepPlanner(core_, nullptr).fx_step(k, path.fx_positions[k], s));
            step = &*path.fx.unplanned;
        }
        DualFwd& fx = path.fx_states.at(core_.factors.fx[k]);
        fx = fx_step(*step, fx, s, dt, path);
    }
    return {};
}

// Moves each equity with the domestic rate state, which has already been stepped to the end of
// this date.
Result<void> LgmMarketModel::step_equity_states(LgmPathState& path, std::size_t s) const {
    const double t = core_.times[s];
    const double dt = core_.times[s + 1] - t;
    // Increments are ordered rates, FX, equities: with two rates and one FX factor, the first
    // equity uses increments[3].
    const std::size_t first = core_.factors.rates.size() + core_.factors.fx.size();
    for (std::size_t k = 0; k < core_.factors.equities.size(); ++k) {
        const std::string& name = core_.factors.equities[k];
        const LgmEquityModel& equity = core_.description.equity_models().at(name);
        DualFwd& level = path.equity_states.at(name);
        level = CORVANE_TRY(step_equity(equity, core_.rate_model_at(equity.domestic_curve), t, level, path.rate_states[0],
                                        dt, path.increments[first + k]));
    }
    return {};
}

// Copies the running integrals to date s and to the points that fall on it. Several points on one
// date all receive the same value.
void LgmMarketModel::record_integrals(LgmPathState& path, std::size_t s) const {
    RateIntegrals& integrals = *path.outputs.integrals;
    for (std::size_t r = 0; r < steps_->integrals.size(); ++r) {
        integrals.at_dates[r][s] = path.running_integrals[r];
        // The points on the date, next in the plan's date order.
        const std::vector<LgmIntegralPointOnDate>& on_dates = steps_->integrals[r].on_dates;
        std::size_t& next = path.next_on_date[r];
        // The cursor moves only past points dated s. If a date were skipped, its points would stay
        // at the front and block all later ones, so this must run on every date.
        for (; next < on_dates.size() && on_dates[next].date == s; ++next) {
            integrals.at_points[r][on_dates[next].point] = path.running_integrals[r];
        }
    }
}

// Answers the date's requests one by one, for a model without a plan. Response r belongs to active
// request r of the date, and the lists of end_path address responses by that position.
Result<void> LgmMarketModel::answer_date(LgmPathState& path, std::size_t s) const {
    const double t_d = core_.times[s + 1];
    const Date d = core_.simulation_dates[s];
    const std::vector<DualFwd>& rate_states = path.rate_states;
    const LgmRateModel<DualFwd>& domestic = *path.factor_models[0];
    std::vector<DualFwd>* numeraires = path.outputs.numeraires;
    std::vector<MarketModelResponse>& date_responses = (*path.outputs.responses)[s];
    date_responses.clear();
    date_responses.reserve(core_.active_requests[s].size());
    std::optional<DualFwd> date_numeraire;
    for (const std::uint32_t i : core_.active_requests[s]) {
        const MarketModelRequest& request = core_.requests[i];
        MarketModelResponse response;
        if (!LgmModelCore::answered_on(request, d)) {
            // An empty response is still stored: leaving it out would shift every later one away
            // from its request.
            date_responses.push_back(std::move(response));
            continue;
        }
        CORVANE_TRY(answer_request(request, t_d, path, response));
        if (!shares_date_numeraire()) {
            response.numeraire = CORVANE_TRY(numeraire(domestic, t_d, rate_states[0]));
            if (numeraires && !date_numeraire) date_numeraire = response.numeraire;
        } else {
            // Computed at the first answered request and then shared, so the responses of the date
            // refer to one numeraire result rather than to equal copies on the tape.
            if (!date_numeraire) date_numeraire = CORVANE_TRY(numeraire(domestic, t_d, rate_states[0]));
            response.numeraire = *date_numeraire;
        }
        date_responses.push_back(std::move(response));
    }
    if (numeraires) {
        // Reached when no request was answered on this date; the caller's list still needs a
        // numeraire for it.
        if (!date_numeraire) date_numeraire = CORVANE_TRY(numeraire(domestic, t_d, rate_states[0]));
        (*numeraires)[s] = *date_numeraire;
    }
    return {};
}

// Fills the forward, the undated FX rate and the discount, as far as the request asks for them. A
// market index without a rate model leaves its part absent and is no error, whereas a bond that
// fails inside a forward stops the path.
Result<void> LgmMarketModel::answer_request(const MarketModelRequest& request, double t_d, const LgmPathState& path,
                                            MarketModelResponse& response) const {
    if (request.forward) {
        const ForwardRequest& f = *request.forward;
        const auto model = core_.description.rate_models().find(f.market_index);
        if (model != core_.description.rate_models().end()) {
            const DualFwd& x = core_.request_state(f.market_index, path.rate_states);
            const ForwardTimes period = core_.forward_times(f);
            if (period.instantaneous()) {
                response.forward = CORVANE_TRY(instantaneous_forward(model->second, t_d, period.t_start, x));
            } else {
                const DualFwd p_start = CORVANE_TRY(discount_bond(model->second, t_d, period.t_start, x));
                const DualFwd p_end = CORVANE_TRY(discount_bond(model->second, t_d, period.t_end, x));
                // The simple forward over the period, from two bonds seen from the date. With
                // prices 0.99 and 0.98 and an accrual of 0.25 it is (0.99 / 0.98 - 1) / 0.25,
                // about 0.0408.
                response.forward = (p_start / p_end - 1.0) /
                                   DualFwd(LgmModelCore::forward_accrual(f, period.start, period.end, period.t_end - period.t_start));
            }
        }
    }
    // Only FX rates without a date of their own are read here; a dated one waits for
    // answer_dated_fx, when all snapshots exist.
    if (request.fx_currency && request.fx_date.is_null()) {
        response.fx_state = CORVANE_TRY(
            core_.fx_rate(*request.fx_currency, request.fx_quote_currency.value_or(core_.currency()), path.fx_states));
    }
    if (request.discount) {
        const DiscountRequest& disc = *request.discount;
        const auto model = core_.description.rate_models().find(disc.market_index);
        if (model != core_.description.rate_models().end()) {
            const DualFwd& x = core_.request_state(disc.market_index, path.rate_states);
            const double t_maturity = core_.time_of(disc.maturity);
            if (t_d < t_maturity) {
                // A bond the curve cannot price leaves the part absent.
                if (Result<DualFwd> bond = discount_bond(model->second, t_d, t_maturity, x)) {
                    response.discount = std::move(bond).take();
                }
            } else {
                // On or after the maturity the discount is a constant one with no dependence on
                // the rate state.
                response.discount = DualFwd(1.0);
            }
        }
    }
    return {};
}

// Marks the kept normals complete after a first path and used up after a second, so they are read
// back once. It then fills the answers that need snapshots of other dates; before this call those
// parts are still open.
Result<void> LgmMarketModel::end_path(LgmPathState& path) const {
    LgmNormalDraws& draws = path.draws;
    if (draws.keep) draws.kept->complete = true;
    if (draws.kept != nullptr && !draws.keep) draws.kept->complete = false;
    if (answers_final_per_date()) return {};
    CORVANE_TRY(answer_dated_fx(path));
    answer_spots(path);
    return {};
}

Result<void> LgmMarketModel::answer_dated_fx(LgmPathState& path) const {
    // Dated FX rates read the FX states of the last simulation date on or before
    // their date, the spots of time zero when there is none.
    const std::size_t n_dates = core_.simulation_dates.size();
    reset_states(path.initial_fx, core_.factors.fx, [&](Currency c) { return core_.description.fx_models().at(c).spot; });
    PathResponses& responses = *path.outputs.responses;
    for (const auto& [s, r] : core_.dated_fx_reads) {
        const MarketModelRequest& request = core_.requests[core_.active_requests[s][r]];
        if (!LgmModelCore::answered_on(request, core_.simulation_dates[s])) continue;
        const std::map<Currency, DualFwd>* states = &path.initial_fx;
        // Scans back from the last date, so the first hit is the latest one that qualifies. With
        // dates on days 10, 20 and 30, a rate dated day 25 reads the snapshot of day 20, and one
        // dated day 5 finds none and keeps the initial spots.
        for (std::size_t k = n_dates; k-- > 0;) {
            if (core_.simulation_dates[k] <= request.fx_date) {
                states = &path.fx_snapshots[k];
                break;
            }
        }
        responses[s][r].fx_state =
            CORVANE_TRY(core_.fx_rate(*request.fx_currency, request.fx_quote_currency.value_or(core_.currency()), *states));
    }
    return {};
}

// Writes the spot part of responses that already exist. The snapshot can belong to a later date
// than the one that asks, which is why this runs after the last step.
void LgmMarketModel::answer_spots(LgmPathState& path) const {
    // Spots read the snapshot of the last simulation date on or before their date.
    const std::size_t n_dates = core_.simulation_dates.size();
    PathResponses& responses = *path.outputs.responses;
    for (const auto& [s, r] : core_.spot_reads) {
        const MarketModelRequest& request = core_.requests[core_.active_requests[s][r]];
        if (!LgmModelCore::answered_on(request, core_.simulation_dates[s])) continue;
        const SpotRequest& spot_request = *request.spot;
        // The asking date's own snapshot is the default, kept when no simulation date lies on or
        // before the spot's date.
        std::size_t m = s;
        for (std::size_t k = n_dates; k-- > 0;) {
            if (core_.simulation_dates[k] <= spot_request.date) {
                m = k;
                break;
            }
        }
        m = std::min(m, n_dates - 1);
        std::optional<DualFwd>& part = responses[s][r].spot;
        const auto& fx_indices = core_.description.fx_index_currency();
        // An index listed as an FX index is read from the FX states by its currency, and the
        // equity tag is tested only after that. An index that matches neither, or has no state in
        // the snapshot, leaves the part absent.
        if (const auto fx = fx_indices.find(spot_request.market_index); fx != fx_indices.end()) {
            const auto value = path.fx_snapshots[m].find(fx->second);
            if (value != path.fx_snapshots[m].end()) part = value->second;
        } else if (spot_request.market_index.tag() == MarketIndex::Tag::Equity) {
            const auto value = path.equity_snapshots[m].find(std::string(spot_request.market_index.text()));
            if (value != path.equity_snapshots[m].end()) part = value->second;
        }
    }
}

}  // namespace corvane
