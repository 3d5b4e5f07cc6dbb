// One Monte Carlo path of the LGM market model: antithetic Box-Muller normals from
// the scrambled Sobol sequence, correlated into factor increments, drive the rate,
// FX and equity states from date to date; every date answers its active requests.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "ad/expression.hpp"
#include "ad/path_loop.hpp"
#include "math/prefetch.hpp"
#include "math/sobol.hpp"
#include "models/lgm/lgm_path_stepper.hpp"
#include "models/lgm/lgm_step_planner.hpp"
#include "models/lgm/normal_keys.hpp"

namespace corvane {

// Only hints to the cache are issued here, so no result depends on this call. step_date calls it
// with the date after its own, which gives each fetch one date's work to finish in.
CORVANE_PATH_LOOP
void LgmPathStepper::prefetch_date(std::size_t s, const std::vector<MarketModelResponse>& responses) const {
    // The lists of date s, whose places were asked for one date before; then the
    // places of date s + 1's lists, read at the next call.
    const std::size_t next = s + 1;
    // The size of the columns stands for the plan's other per-date lists: factor_states,
    // response_links and written are indexed at s without a check of their own, so they must be as
    // long.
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
            // begin_path only sizes the list of dates, so a date's own list can still be empty or
            // short on the first path that uses it. A place beyond its end has no memory to ask
            // for yet.
            if (w.place >= responses.size()) continue;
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

// Gives the normals alone, by factor position, without a path state. They come from step_normal
// directly, so nothing is kept for or read back from an antithetic partner.
std::vector<double> LgmPathStepper::step_normals(std::uint64_t step, std::uint16_t pair_low, std::uint64_t pair_high,
                                                 double sign) const {
    std::vector<double> normals(core_.n_factors());
    for (std::uint64_t f = 0; f < core_.n_factors(); ++f) normals[f] = step_normal(step, f, pair_low, pair_high, sign);
    return normals;
}

// Returns the pair's row of the shared table of normals, or null when there is no table, the pair
// lies outside it, or it is narrower than the model's keys. A null is not an error: step_normal
// then draws the number itself.
CORVANE_PATH_LOOP
const double* LgmPathStepper::normal_row(std::uint16_t pair_low, std::uint64_t pair_high) const {
    const PairNormalTable* table = core_.description().normal_table();
    const std::uint64_t pair = lgm_normals::pair_of(pair_low, pair_high);
    if (table == nullptr || pair_high >= lgm_normals::high_limit || pair >= table->pairs() ||
        table->factors() < core_.step_keys()) {
        return nullptr;
    }
    // By ordinal: a model of fewer keys reads its ordinals, all below the table's.
    return table->row(pair, [&](double* row) {
        // The whole row is filled, for the table's own steps and width rather than this model's,
        // because models of other sizes may read the same row.
        const std::uint64_t steps = table->steps();
        const std::uint64_t width = table->factors();
        for (std::uint64_t n = 0; n < steps * width; ++n) {
            // This is the call drawn_step_normal makes at sign +1 for the same ordinal, so a
            // number from the table and a fresh draw are the same. Filling with another sign would
            // flip every path that reads the row.
            row[lgm_normals::step_place(n)] = sobol_normal(core_.seed(), pair_low, n, pair_high, 1.0);
            // The normals under own_key(n) lie in the same row at places of their own; it is the
            // key under which integrate_step and fx_exponent ask for a factor's own normal.
            row[lgm_normals::own_place(steps, width, n)] =
                drawn_keyed_normal(lgm_normals::own_key(n), pair_low, pair_high, 1.0);
        }
    });
}

// A normal read from the table is the one drawn at sign +1, times the sign: the
// sign multiplies the first factor of the drawn product, so both agree to the bit.
CORVANE_PATH_LOOP
double LgmPathStepper::step_normal(std::uint64_t step, std::uint64_t f, std::uint16_t pair_low,
                                   std::uint64_t pair_high, double sign) const {
    // The draw goes by the factor's key, not by its position f. An f beyond the model's factors is
    // taken as a key itself, and the test below keeps it away from the table.
    const std::uint64_t key = f < core_.n_factors() ? core_.factor_key(f) : f;
    if (core_.description().normal_table() != nullptr && step < core_.description().normal_table()->steps() && f < core_.n_factors()) {
        if (const double* row = normal_row(pair_low, pair_high)) {
            const std::uint64_t n = lgm_normals::step_ordinal(step, core_.step_keys(), key);
            return sign * row[lgm_normals::step_place(n)];
        }
    }
    return drawn_step_normal(step, key, pair_low, pair_high, sign);
}

// Takes a key where step_normal takes a position, and never looks at the table.
CORVANE_PATH_LOOP
double LgmPathStepper::drawn_step_normal(std::uint64_t step, std::uint64_t key, std::uint16_t pair_low,
                                         std::uint64_t pair_high, double sign) const {
    return sobol_normal(core_.seed(), pair_low, lgm_normals::step_ordinal(step, core_.step_keys(), key), pair_high, sign);
}

std::vector<double> LgmPathStepper::factor_increments(const std::vector<double>& normals, double dt) const {
    std::vector<double> increments;
    factor_increments_into(normals, dt, increments);
    return increments;
}

// Increment i is sqrt(dt) times the sum of row[k] * normals[k] for k up to i; entries right of the
// diagonal are not read. With dt 0.25, second row {0.6, 0.8} and normals {1.0, -0.5}, the sum is
// 0.6 - 0.4 = 0.2 and the increment 0.5 * 0.2 = 0.1.
CORVANE_PATH_LOOP
void LgmPathStepper::factor_increments_into(const std::vector<double>& normals, double dt,
                                            std::vector<double>& increments) const {
    const double root_dt = std::sqrt(dt);
    increments.resize(core_.n_factors());
    for (std::size_t i = 0; i < core_.n_factors(); ++i) {
        // Negative zero is the exact neutral element of addition: starting from +0.0 would turn a
        // sum of negative zeros into +0.0. A factor without a row of loadings keeps this zero as
        // its increment.
        double sum = -0.0;
        if (i < core_.factor_loadings().size()) {
            const std::vector<double>& row = core_.factor_loadings()[i];
            // For an empty row, row.size() - 1 wraps to the largest value and last becomes i or
            // less; the row.empty() test in the loop is what stops it from being read.
            const std::size_t last = std::min<std::size_t>({i, row.size() - 1, core_.n_factors() - 1});
            for (std::size_t k = 0; !row.empty() && k <= last; ++k) sum += row[k] * normals[k];
        }
        increments[i] = root_dt * sum;
    }
}

// On a replaying path the draw is not run: the partner's number comes back negated. The first key
// that differs from the kept one ends the replay for the rest of the path, and from there each
// number is drawn under the path's own sign.
CORVANE_PATH_LOOP
double LgmPathStepper::path_keyed_normal(LgmPathState& path, std::uint64_t key) const {
    return path.draws(key, [&] { return keyed_normal(key, path.pair_low, path.pair_high, path.sign); });
}

// A point's normal has three sources, tried in this order: the partner's kept numbers, the list
// drawn at the path's start, and a single draw by key.
CORVANE_PATH_LOOP
double LgmPathStepper::path_point_normal(LgmPathState& path, std::uint64_t key) const {
    return path.draws(key, [&] {
        std::size_t& next = path.next_point_normal;
        const std::vector<std::uint64_t>& keys = steps_->point_keys;
        // The cursor moves on only when the key matches. A key read out of the plan's order leaves
        // it in place and is drawn by itself, so a wrong order costs time but never hands a point
        // another point's normal.
        if (next < path.point_normals.size() && next < keys.size() && keys[next] == key) {
            return path.point_normals[next++];
        }
        return keyed_normal(key, path.pair_low, path.pair_high, path.sign);
    });
}

// Must run after begin_planned_values, which decides whether the path replays. The cleared list
// also matters if a replay breaks off midway: path_point_normal then finds nothing to read here
// and draws by key.
void LgmPathStepper::draw_point_normals(LgmPathState& path) const {
    // A path that reads its partner's normals back draws none; the others draw them
    // side by side here rather than one by one as they are read.
    path.next_point_normal = 0;
    if (path.outputs.integrals == nullptr || path.draws.replay) {
        path.point_normals.clear();
        return;
    }
    path.point_normals.resize(steps_->point_keys.size());
    draw_keyed_normals(steps_->point_keys, path.pair_low, path.pair_high, path.sign, path.point_normals);
}

Result<PathResponses> LgmPathStepper::evolve_path(std::uint16_t pair_low, std::uint64_t pair_high, double sign) const {
    PathResponses responses;
    CORVANE_TRY(evolve_path_into(pair_low, pair_high, sign, responses));
    return responses;
}

// Runs one path on a fresh state: begin_path, step_date for each date in order, then end_path.
// Passing false for read_per_date keeps the planned values of every date, since the caller sees
// them only after the last one. A failing step returns at once, without end_path.
Result<void> LgmPathStepper::evolve_path_into(std::uint16_t pair_low, std::uint64_t pair_high, double sign,
                                              PathResponses& responses, std::vector<DualFwd>* numeraires,
                                              LgmPlannedValues* planned, RateIntegrals* integrals) const {
    LgmPathState path;
    begin_path(path, pair_low, pair_high, sign, {&responses, numeraires, planned, integrals}, false);
    for (std::size_t s = 0; s < core_.simulation_dates().size(); ++s) CORVANE_TRY(step_date(path, s));
    return end_path(path);
}

// Resets everything a path carries, reusing the storage of the path before. The order matters: the
// outputs are settled first, begin_planned_values then sets up the draws, and draw_point_normals
// comes last because it reads both.
void LgmPathStepper::begin_path(LgmPathState& path, std::uint16_t pair_low, std::uint64_t pair_high, double sign,
                                const LgmPathOutputs& outputs, bool read_per_date) const {
    const std::size_t n_dates = core_.simulation_dates().size();
    const std::size_t n_rates = core_.factors().rates.size();
    CORVANE_ASSERT(outputs.responses != nullptr, "a path without its responses");
    // There is one more time than dates: step s runs from times[s] to times[s + 1], so date s lies
    // at times[s + 1].
    CORVANE_ASSERT(core_.times().size() == n_dates + 1, "simulation times out of date with the simulation dates");
    CORVANE_ASSERT(core_.active_requests().size() == n_dates, "active requests out of date with the simulation dates");
    CORVANE_ASSERT(!core_.factors().rates.empty(), "market model without rate factors");
    if (core_.description().correlation()) {
        CORVANE_ASSERT(core_.description().correlation()->size() == core_.n_factors() &&
                           std::all_of(core_.description().correlation()->begin(), core_.description().correlation()->end(),
                                       [this](const std::vector<double>& row) { return row.size() == core_.n_factors(); }),
                       "factor correlation is not square of the number of factors");
    }
    path.pair_low = pair_low;
    path.pair_high = pair_high;
    path.sign = sign;
    path.outputs = outputs;
    // References into the path's own copy: clearing one here switches that output off for all
    // later steps, while the caller's struct stays as it was.
    LgmPlannedValues*& planned = path.outputs.planned;
    RateIntegrals*& integrals = path.outputs.integrals;
    // Without a response plan there are no planned answers to fill. The path then also defers no
    // partials and shares no normals with its partner, as both live in the planned values.
    if (!plan_) planned = nullptr;
    CORVANE_ASSERT(planned != nullptr || !plan_ || !plan_->reads_by_index,
                   "a path of a model with index-read requests without its planned answers");
    if (steps_->rates.empty()) integrals = nullptr;
    CORVANE_ASSERT(integrals == nullptr || steps_->integrals_planned,
                   "rate integrals asked of a model that has not planned them");
    outputs.responses->resize(n_dates);
    if (outputs.numeraires != nullptr) outputs.numeraires->resize(n_dates);

    // Every rate state starts at zero. The zero drift of factor 0 stays for the whole path, as
    // step_rate_states writes drifts for foreign states only, while fx_exponent reads one for
    // every rate factor.
    path.rate_states.assign(n_rates, DualFwd(0.0));
    path.state_drifts.assign(n_rates, DualFwd(0.0));
    path.factor_models.resize(n_rates);
    for (std::size_t j = 0; j < n_rates; ++j) path.factor_models[j] = &core_.rate_model_at(core_.factors().rates[j]);
    // step_rate_states looks the positions up only when their number differs from that of the FX
    // factors. Left uncleared, a state last used with another model of as many FX factors would
    // keep that model's positions.
    path.fx_positions.clear();
    reset_states(path.fx_states, core_.factors().fx, [&](Currency c) { return core_.description().fx_models().at(c).spot; });
    reset_states(path.equity_states, core_.factors().equities,
                 [&](const std::string& name) { return core_.description().equity_models().at(name).spot; });
    if (!core_.answers_final_per_date()) {
        path.fx_snapshots.resize(n_dates);
        path.equity_snapshots.resize(n_dates);
    }
    begin_planned_values(path, read_per_date);
    if (integrals != nullptr) {
        path.running_integrals.assign(steps_->integrals.size(), DualFwd(0.0));
        integrals->at_dates.resize(steps_->integrals.size());
        integrals->at_points.resize(steps_->integrals.size());
        // Entry r of the step plan's rates and of its integrals is the same rate, so one index
        // serves both. The zeros wipe the previous path's numbers from dates and points this path
        // does not write.
        for (std::size_t r = 0; r < steps_->integrals.size(); ++r) {
            integrals->at_dates[r].assign(n_dates, DualFwd(0.0));
            integrals->at_points[r].assign(steps_->rates[r].points.size(), DualFwd(0.0));
        }
        integrals->last_date = steps_->integral_reach;
    }
    path.next_on_date.assign(integrals != nullptr ? steps_->integrals.size() : 0, 0);
    draw_point_normals(path);
}

void LgmPathStepper::begin_planned_values(LgmPathState& path, bool read_per_date) const {
    LgmPlannedValues* planned = path.outputs.planned;
    // Step partials are deferred only towards the planned step inputs.
    path.deferred = planned != nullptr && planned->defer_step_partials && steps_->fx_steps_planned ? planned : nullptr;
    // The records in step_nodes hold offsets into step_partials, so the two lists are emptied
    // together.
    if (path.deferred != nullptr) {
        path.deferred->step_nodes.clear();
        path.deferred->step_partials.clear();
    }
    // The default neither keeps nor replays, so a path that meets none of the cases below simply
    // draws its own normals.
    path.draws = LgmNormalDraws{};
    if (planned == nullptr) return;
    const std::size_t n_dates = core_.simulation_dates().size();
    planned->every_date = !read_per_date || !core_.answers_final_per_date();
    // One slot is enough when the caller reads each date before the next is stepped and no answer
    // waits for the path's end. With 12 dates, values, to_state and fx_states then hold 1 entry
    // each, while exponentials and states still hold 12.
    const std::size_t kept = planned->every_date ? n_dates : 1;
    planned->values.resize(kept);
    planned->exponentials.resize(n_dates);
    planned->to_state.resize(kept);
    planned->fx_states.resize(kept);
    planned->states.resize(n_dates);
    // The first path of an antithetic pair keeps its normals and the second reads
    // them back; a step's normals are keyed apart from the others.
    LgmPairNormals& kept_normals = planned->normals;
    // The path of sign +1 must come first. Its numbers count as complete only once end_path has
    // run, so if it fails midway, or belongs to another pair, the -1 path draws for itself instead
    // of replaying a partial list.
    if (path.sign > 0.0) {
        kept_normals.drawn.clear();
        kept_normals.keys.clear();
        kept_normals.pair_low = path.pair_low;
        kept_normals.pair_high = path.pair_high;
        kept_normals.complete = false;
        path.draws = LgmNormalDraws{&kept_normals, true, false, 0};
    } else if (kept_normals.complete && kept_normals.pair_low == path.pair_low &&
               kept_normals.pair_high == path.pair_high) {
        path.draws = LgmNormalDraws{&kept_normals, false, true, 0};
    }
}

// Steps must be taken in order from 0, each exactly once, since the states, the running integrals
// and the replay cursor all move forward with them. Everything that moves is moved before the date
// is answered, so the answers see the states at the date itself.
CORVANE_PATH_LOOP
Result<void> LgmPathStepper::step_date(LgmPathState& path, std::size_t s) const {
    const std::size_t n_dates = core_.simulation_dates().size();
    PathResponses& responses = *path.outputs.responses;
    if (s + 1 < n_dates) prefetch_date(s + 1, responses[s + 1]);
    const double dt = core_.times()[s + 1] - core_.times()[s];
    draw_step_normals(path, s, dt);
    // When the model does not step over s, the states stay as they are, but the normals above have
    // been drawn and the date is still recorded and answered.
    if (core_.steps_over(s)) {
        // The copy has to precede step_rate_states, which overwrites the states in place:
        // integrate_step and fx_step need both ends of the step. They also need the new drifts,
        // hence the rate states move first.
        path.states_before = path.rate_states;
        CORVANE_TRY(step_rate_states(path, s));
        if (path.outputs.integrals != nullptr) integrate_step(s, dt, path);
        CORVANE_TRY(step_fx_states(path, s));
        CORVANE_TRY(step_equity_states(path, s));
    }
    if (path.outputs.integrals != nullptr) record_integrals(path, s);
    if (!core_.answers_final_per_date()) {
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

CORVANE_PATH_LOOP
void LgmPathStepper::draw_step_normals(LgmPathState& path, std::size_t s, double dt) const {
    // Drawn on every step, so a step's Sobol dimensions never depend on earlier steps.
    path.normals.resize(core_.n_factors());
    // The key is formed even when the number is only read back, because the replay compares it
    // with the kept one. The increments are then rebuilt from the negated normals.
    for (std::uint64_t f = 0; f < core_.n_factors(); ++f) {
        const std::uint64_t n = lgm_normals::step_ordinal(s, core_.step_keys(), core_.factor_key(f));
        path.normals[f] = path.draws(lgm_normals::replayed_step_key(n), [&] {
            return step_normal(s, f, path.pair_low, path.pair_high, path.sign);
        });
    }
    factor_increments_into(path.normals, dt, path.increments);
}

// Moves the domestic state, factor 0, without drift, then the foreign state of each FX factor with
// its own drift. It also fills fx_positions, on which step_fx_states relies later in the same
// date.
CORVANE_PATH_LOOP
Result<void> LgmPathStepper::step_rate_states(LgmPathState& path, std::size_t s) const {
    const double t = core_.times()[s];
    const double t_d = core_.times()[s + 1];
    const double dt = t_d - t;
    std::vector<DualFwd>& rate_states = path.rate_states;
    const std::vector<double>& dw = path.increments;
    rate_states[0] = plan_ ? planned_domestic_step(plan_->domestic_step_volatility[s], rate_states[0], dw[0])
                           : step_state(*path.factor_models[0], t, rate_states[0], dt, DualFwd(0.0), dw[0]);
    // The FX factors' rate factors, found on the first step that moves.
    if (path.fx_positions.size() != core_.factors().fx.size()) {
        path.fx_positions.clear();
        for (std::size_t k = 0; k < core_.factors().fx.size(); ++k) {
            path.fx_positions.push_back(CORVANE_TRY(core_.fx_rate_factor(k)));
        }
    }
    for (const std::size_t j : path.fx_positions) {
        // A state moves up to and including its reach and is then frozen: with a reach of 3, steps
        // 0 to 3 move it and step 4 leaves it. An empty list means no limit.
        if (!steps_->state_reach.empty() && s > steps_->state_reach[j]) continue;
        // The drift is deterministic: its mean over the step, exactly.
        const DualFwd drift =
            steps_->fx_steps_planned ? steps_->state_drifts[s][j]
                                    : LgmStepPlanner(core_, nullptr).foreign_drift_integral(j, t, t_d, nullptr) / DualFwd(dt);
        // A volatility that is the same on every path is the planned number.
        const std::optional<double> volatility =
            steps_->fx_steps_planned ? steps_->state_volatilities[s][j] : std::optional<double>();
        // With state 0.01, drift 0.012, dt 0.25, dW 0.2 and volatility 0.01 the new state is 0.01
        // + 0.003 + 0.002 = 0.015. The last term is a constant, so the node has edges to the old
        // state and the drift only.
        if (volatility) {
            // x + drift dt + volatility dW: one node.
            using namespace expr;
            rate_states[j] =
                materialize(sum(sum(act(rate_states[j]), prod(con(dt), act(drift))), con(dw[j] * *volatility)));
        } else {
            rate_states[j] = step_state(*path.factor_models[j], t, rate_states[j], dt, drift, dw[j]);
        }
        // Kept for integrate_step and fx_exponent, which take drift times dt off the state's
        // increment; it must be the very drift the state was moved with.
        path.state_drifts[j] = drift;
    }
    return {};
}

CORVANE_PATH_LOOP
Result<void> LgmPathStepper::step_fx_states(LgmPathState& path, std::size_t s) const {
    const double dt = core_.times()[s + 1] - core_.times()[s];
    for (std::size_t k = 0; k < core_.factors().fx.size(); ++k) {
        // Beyond its reach an FX rate keeps its last value in fx_states, and the snapshots repeat
        // that value.
        if (!steps_->fx_reach.empty() && s > steps_->fx_reach[k]) continue;
        const LgmFxStep* step = nullptr;
        if (steps_->fx_steps_planned) {
            step = &steps_->fx_steps[k][s];
            // The next dates' steps, fetched while this date's work goes on: the tape a
            // path writes pushes the plan out of the cache.
            prefetch_fx_steps(steps_->fx_steps[k], s);
        } else {
            // The step is held in the path's scratch because the pointer below must outlive this
            // branch; the next FX factor overwrites it.
            path.fx.unplanned = CORVANE_TRY(LgmStepPlanner(core_, nullptr).fx_step(k, path.fx_positions[k], s));
            step = &*path.fx.unplanned;
        }
        DualFwd& fx = path.fx_states.at(core_.factors().fx[k]);
        fx = fx_step(*step, fx, s, dt, path);
    }
    return {};
}

CORVANE_PATH_LOOP
Result<void> LgmPathStepper::step_equity_states(LgmPathState& path, std::size_t s) const {
    const double t = core_.times()[s];
    const double dt = core_.times()[s + 1] - t;
    // Increments are laid out as rates, then FX, then equities. With 3 rates and 2 FX factors,
    // first is 5 and the second equity reads increment 6.
    const std::size_t first = core_.factors().rates.size() + core_.factors().fx.size();
    for (std::size_t k = 0; k < core_.factors().equities.size(); ++k) {
        const std::string& name = core_.factors().equities[k];
        const LgmEquityModel& equity = core_.description().equity_models().at(name);
        DualFwd& level = path.equity_states.at(name);
        level = CORVANE_TRY(step_equity(equity, core_.rate_model_at(equity.domestic_curve), t, level, path.rate_states[0],
                                        dt, path.increments[first + k]));
    }
    return {};
}

// Runs on every date, also on one without a step, where the integral so far is simply repeated.
CORVANE_PATH_LOOP
void LgmPathStepper::record_integrals(LgmPathState& path, std::size_t s) const {
    RateIntegrals& integrals = *path.outputs.integrals;
    for (std::size_t r = 0; r < steps_->integrals.size(); ++r) {
        integrals.at_dates[r][s] = path.running_integrals[r];
        // The points on the date, next in the plan's date order.
        const std::vector<LgmIntegralPointOnDate>& on_dates = steps_->integrals[r].on_dates;
        std::size_t& next = path.next_on_date[r];
        // The cursor relies on dates visited in order. With points on dates 2, 2 and 5, date 2
        // takes the first two and date 5 the third; were date 2 skipped, the cursor would stick
        // there and the later points would stay zero.
        for (; next < on_dates.size() && on_dates[next].date == s; ++next) {
            integrals.at_points[r][on_dates[next].point] = path.running_integrals[r];
        }
    }
}

Result<void> LgmPathStepper::end_path(LgmPathState& path) const {
    LgmNormalDraws& draws = path.draws;
    // Only a path that reached its end offers its normals to the partner.
    if (draws.keep) draws.kept->complete = true;
    // A replay uses the kept normals up: a later path of sign -1 for the same pair draws its own
    // until a +1 path has filled the list again.
    if (draws.kept != nullptr && !draws.keep) draws.kept->complete = false;
    // What remains are the answers that read FX rates or spots of several dates, and for these the
    // snapshots of the whole path must be in place.
    if (core_.answers_final_per_date()) return {};
    CORVANE_TRY(answer_dated_fx(path));
    answer_spots(path);
    return {};
}

}  // namespace corvane
