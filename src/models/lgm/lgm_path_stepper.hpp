// LgmPathStepper: the paths of an LGM market model, stepped date by date over the
// model's core and its plans: per step the factors' normals (from the pair's row of a
// shared table, or drawn), the rate, FX and equity states, the rate integrals, and
// each date's answers, planned (LgmResponsePlan) or request by request. It shares
// the plans, reads the core by reference and writes only the path the caller keeps
// (LgmPathState): made by a model that is no temporary (LgmMarketModel::stepper),
// for a run of paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "ad/forward.hpp"
#include "ad/tape.hpp"
#include "foundation/errors/result.hpp"
#include "models/lgm/lgm_model_core.hpp"
#include "models/lgm/lgm_path_state.hpp"
#include "models/lgm/lgm_planned_answers.hpp"
#include "models/lgm/lgm_response_plan.hpp"
#include "models/lgm/lgm_step_plan.hpp"
#include "models/market_model.hpp"

namespace corvane {

class LgmPathStepper {
public:
    // Without a response plan, each date is answered request by request.
    LgmPathStepper(const LgmModelCore& core, std::shared_ptr<const LgmStepPlan> steps,
                   std::shared_ptr<const LgmResponsePlan> plan)
        : core_(core), steps_(std::move(steps)), plan_(std::move(plan)) {}

    // One path: per simulation date the responses of its active requests. `sign`
    // is +1 or -1 (antithetic partner); (pair_low, pair_high) the Sobol point.
    Result<PathResponses> evolve_path(std::uint16_t pair_low, std::uint64_t pair_high, double sign) const;
    // The same path into `responses` and the other outputs given (LgmPathOutputs).
    // Left partly written on error.
    Result<void> evolve_path_into(std::uint16_t pair_low, std::uint64_t pair_high, double sign,
                                  PathResponses& responses, std::vector<DualFwd>* numeraires = nullptr,
                                  LgmPlannedValues* planned = nullptr, RateIntegrals* integrals = nullptr) const;
    // One path stepped by its caller, in `path` (kept from path to path): begin_path,
    // then step_date for each simulation date in order, then end_path. With
    // answers_final_per_date(), date s's answers and everything before them are final
    // once step_date(s) returns, so that a caller reads them while they are still in
    // cache (`read_per_date`: the planned answers then keep that date's alone);
    // otherwise a dated FX rate or a spot is answered from a later date, and every
    // date is final only after end_path.
    void begin_path(LgmPathState& path, std::uint16_t pair_low, std::uint64_t pair_high, double sign,
                    const LgmPathOutputs& outputs, bool read_per_date) const;
    Result<void> step_date(LgmPathState& path, std::size_t s) const;
    Result<void> end_path(LgmPathState& path) const;

    // The step's standard normals, one per factor.
    std::vector<double> step_normals(std::uint64_t step, std::uint16_t pair_low, std::uint64_t pair_high,
                                     double sign) const;
    // sqrt(dt) times the loadings applied to the normals.
    std::vector<double> factor_increments(const std::vector<double>& normals, double dt) const;
    // The same into the caller's vector, which keeps its storage from step to step.
    void factor_increments_into(const std::vector<double>& normals, double dt, std::vector<double>& increments) const;

private:
    // The responses of date s from the plan; `numeraire` receives the date's numeraire.
    // `values` is the path's scratch for the date's distinct bonds and forwards.
    // With `planned`, the date's plain answers and rate states go there too. With
    // `antithetic` (the second path of a pair, which follows its partner into
    // `planned`), a factor whose state is the partner's negated takes its exponential
    // as the reciprocal of the partner's.
    Result<void> answer_planned_date(std::size_t s, const std::vector<DualFwd>& rate_states,
                                     const std::map<Currency, DualFwd>& fx_states,
                                     std::vector<MarketModelResponse>& responses, DualFwd& numeraire,
                                     std::vector<DualFwd>& values, LgmPlannedValues* planned,
                                     bool antithetic = false) const;
    // The steps of answer_planned_date on a planned path (its bonds, its written
    // answers, its responses), defined beside it.
    class PlannedDateSteps;
    // Asks the caches for the plan's lists that date s reads, and for the date's
    // `responses` it writes, while the date before is worked: they lie apart in
    // memory and each path's tape pushes them out.
    void prefetch_date(std::size_t s, const std::vector<MarketModelResponse>& responses) const;
    // The path's FX states in factor order (fx_state_factor's places).
    void keep_fx_states(const std::map<Currency, DualFwd>& states, std::vector<DualFwd>& kept) const;
    // x + volatility dW, one node.
    static DualFwd planned_domestic_step(const DualFwd& volatility, const DualFwd& x, double dw);

    // A standard normal of the path pair keyed by `key`, off the steps' own normals.
    double keyed_normal(std::uint64_t key, std::uint16_t pair_low, std::uint64_t pair_high, double sign) const;
    double drawn_keyed_normal(std::uint64_t key, std::uint16_t pair_low, std::uint64_t pair_high, double sign) const;
    // drawn_keyed_normal of each of `keys` into `out`, four at a time.
    void draw_keyed_normals(std::span<const std::uint64_t> keys, std::uint16_t pair_low, std::uint64_t pair_high,
                            double sign, std::span<double> out) const;
    // Normal f of step `step`.
    double step_normal(std::uint64_t step, std::uint64_t f, std::uint16_t pair_low, std::uint64_t pair_high,
                       double sign) const;
    // The normal of key `key` (factor_key) of step `step`, drawn.
    double drawn_step_normal(std::uint64_t step, std::uint64_t key, std::uint16_t pair_low, std::uint64_t pair_high,
                             double sign) const;
    // The pair's row of `normal_table`, filled now if no thread has started it; null
    // without a table or while another thread fills it.
    const double* normal_row(std::uint16_t pair_low, std::uint64_t pair_high) const;
    // The path's normal keyed by `key` (keyed_normal), drawn or replayed.
    double path_keyed_normal(LgmPathState& path, std::uint64_t key) const;
    // The path's point normal keyed by `key`: replayed, else drawn with the path's
    // others at its start (draw_point_normals), else drawn now.
    double path_point_normal(LgmPathState& path, std::uint64_t key) const;
    void draw_point_normals(LgmPathState& path) const;
    // The steps of a path's date s (step_date), in order.
    void begin_planned_values(LgmPathState& path, bool read_per_date) const;
    void draw_step_normals(LgmPathState& path, std::size_t s, double dt) const;
    Result<void> step_rate_states(LgmPathState& path, std::size_t s) const;
    Result<void> step_fx_states(LgmPathState& path, std::size_t s) const;
    Result<void> step_equity_states(LgmPathState& path, std::size_t s) const;
    void record_integrals(LgmPathState& path, std::size_t s) const;
    // Date s's responses request by request, without a response plan.
    Result<void> answer_date(LgmPathState& path, std::size_t s) const;
    // A request's forward, FX rate and discount at time t_d of the path.
    Result<void> answer_request(const MarketModelRequest& request, double t_d, const LgmPathState& path,
                                MarketModelResponse& response) const;
    // Once the path is done: the dated FX rates and the spots, from the states kept per date.
    Result<void> answer_dated_fx(LgmPathState& path) const;
    void answer_spots(LgmPathState& path) const;
    // Moves the integrals over step s (of length dt) from the path's states before
    // and after it. Partials towards step inputs go where the path defers them.
    void integrate_step(std::size_t s, double dt, LgmPathState& path) const;
    // The FX rate after step s (of length dt) from `fx`, the path's rate states before
    // and after it, their drifts over it and the step's normals: fx exp(the step's
    // linear form), one node.
    DualFwd fx_step(const LgmFxStep& step, const DualFwd& fx, std::size_t s, double dt, LgmPathState& path) const;
    // The step's exponent on the path; its partials towards the step's inputs go to
    // `to_inputs` (unscaled), those towards the path's states to the path's FX scratch.
    double fx_exponent(const LgmFxStep& step, std::size_t s, double dt, LgmPathState& path, double* to_inputs) const;
    // Asks the caches for the planned FX steps `steps` reads on the next dates after s.
    static void prefetch_fx_steps(const std::vector<LgmFxStep>& steps, std::size_t s);
    static constexpr std::uint32_t integral_inputs = 5;
    static constexpr std::uint32_t fx_inputs_per_rate = 5;
    // An FX step's inputs: the shift, fx_inputs_per_rate per rate factor, one per later factor.
    std::size_t fx_step_inputs() const {
        return 1 + fx_inputs_per_rate * core_.factors().rates.size() + (core_.n_factors() - core_.factors().rates.size());
    }
    // Records a step node of value `value` from `node` and its partials towards the
    // step's inputs (in their order, from `inputs` on; each times `scale`): with
    // `deferred`, they are kept there; otherwise they become edges of the node, towards
    // `operands`, the inputs the path read.
    DualFwd record_step_node(Tape& tape, NodeBuilder& node, double value, double scale, std::uint32_t inputs,
                             std::span<const double> partials, std::span<const DualFwd* const> operands,
                             LgmPlannedValues* deferred) const;
    // Records the node and keeps its `count` partials, already at
    // deferred.step_partials[first...], towards the step inputs from `inputs`; a node
    // not recorded keeps none.
    DualFwd keep_step_node(Tape& tape, const NodeBuilder& node, double value, std::uint32_t inputs,
                           std::uint32_t first, std::size_t count, LgmPlannedValues& deferred) const;

    const LgmModelCore& core_;
    std::shared_ptr<const LgmStepPlan> steps_;
    std::shared_ptr<const LgmResponsePlan> plan_;  // none: no response plan
};

}  // namespace corvane
