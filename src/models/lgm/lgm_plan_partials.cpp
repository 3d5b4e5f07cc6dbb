/*
 * Carries the derivatives of planned answers back to the model's inputs in two stages: plain sums
 * per answer first, then edges on the tape. push_state_partials gives a node its partials towards
 * the date's rate states. The part that bypasses the states goes into an LgmPlannedAdjoints, laid
 * out by zero_sums and checked by has_shape: add_adjoints and add_exponentials add to it from
 * given adjoints, add_step_adjoints from those the tape holds for the step nodes. hand_over then
 * applies the chain rule to these sums, clears them and records one set of partials towards the
 * plan's points, zetas and step inputs. The sums are plain numbers, so gathering them records
 * nothing.
 */
#include "models/lgm/lgm_plan_partials.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include <optional>

#include "ad/path_loop.hpp"
#include "ad/tape.hpp"

namespace corvane {

namespace {

// The sum of dense[k] values[k] over [begin, end) into four lanes in a fixed order
// (k - begin's lane is its remainder by 4, the tail's lane the first), so that each
// chain of additions is a quarter as long.
void lane_sums(const double* dense, const double* values, std::size_t begin, std::size_t end, double* lanes) {
    // The lanes are added to, not cleared, so the caller passes them zeroed. For the range [0, 6),
    // entries 0 to 3 go to lanes 0 to 3, and entries 4 and 5 both join lane 0.
    std::size_t k = begin;
    for (; k + 4 <= end; k += 4) {
        for (std::size_t lane = 0; lane < 4; ++lane) lanes[lane] += dense[k + lane] * values[k + lane];
    }
    for (; k < end; ++k) lanes[0] += dense[k] * values[k];
}

// Per answer in [begin, end) of weight w and exponential e: adjoint w e added to its
// scale's sum and, with a stride of 2, with_state w e to its slope's (side by side).
// Each entry on its own: the loop vectorises and every sum is the same chain of additions.
template <std::size_t Stride>
void add_exponential_parts(const double* __restrict weights, const double* __restrict exponentials,
                           double* __restrict sums, std::size_t begin, std::size_t end, double adjoint,
                           double with_state) {
    for (std::size_t k = begin; k < end; ++k) {
        const double part = weights[k] * exponentials[k];
        sums[Stride * k] += adjoint * part;
        if constexpr (Stride == 2) sums[2 * k + 1] += with_state * part;
    }
}
// Picks the stride once for a whole run, so that the loop itself holds no branch. The sums must
// not overlap the weights or the exponentials, as the template's pointers are declared __restrict.
void add_exponential_parts(std::size_t stride, const double* weights, const double* exponentials, double* sums,
                           std::size_t begin, std::size_t end, double adjoint, double with_state) {
    if (stride == 2) {
        add_exponential_parts<2>(weights, exponentials, sums, begin, end, adjoint, with_state);
    } else {
        add_exponential_parts<1>(weights, exponentials, sums, begin, end, adjoint, with_state);
    }
}

// add_exponential_parts with every weight 1.
template <std::size_t Stride>
void add_unweighted_parts(const double* __restrict exponentials, double* __restrict sums, std::size_t begin,
                          std::size_t end, double adjoint, double with_state) {
    for (std::size_t k = begin; k < end; ++k) {
        const double e = exponentials[k];
        sums[Stride * k] += adjoint * e;
        if constexpr (Stride == 2) sums[2 * k + 1] += with_state * e;
    }
}
void add_unweighted_parts(std::size_t stride, const double* exponentials, double* sums, std::size_t begin,
                          std::size_t end, double adjoint, double with_state) {
    if (stride == 2) {
        add_unweighted_parts<2>(exponentials, sums, begin, end, adjoint, with_state);
    } else {
        add_unweighted_parts<1>(exponentials, sums, begin, end, adjoint, with_state);
    }
}

// The partials of the planned sums towards the model's points and zetas, date by
// date. A date's factors mostly share their lower point and zeta: their parts are
// summed in place and added once, rather than each into the same entry.
class PointPartials {
public:
    // h stays empty without slope sums, and flush relies on that to skip it. `with_h` must
    // therefore agree with the `WithH` of each add_date call, which indexes h when it is true.
    PointPartials(std::size_t points, std::size_t zetas, bool with_h)
        : discount(points, 0.0), h(with_h ? points : 0, 0.0), zeta(zetas, 0.0) {}

    // A date's sums (zeroed here), `WithH` with their slopes' beside them.
    template <bool WithH>
    void add_date(const std::vector<LgmFactorInputs>& inputs, const LgmFactorColumns& columns, double* sums,
                  std::size_t answers) {
        constexpr std::size_t stride = WithH ? 2 : 1;
        // The sums hold adjoint w e and adjoint w e x without the factor's constants, which come
        // in here: per_bond is d answer / d (scale e). With sums 2 and 3, per_bond 0.5 and scale
        // 4, the partial towards the scale is 1 and that towards the slope is 3 * -(4 * 0.5) = -6.
        for (std::size_t k = 0; k < answers; ++k) {
            const double per_bond = columns.per_bond[k];
            const double scale = sums[stride * k] * per_bond;
            double slope = 0.0;
            sums[stride * k] = 0.0;
            if constexpr (WithH) {
                slope = sums[2 * k + 1] * -(columns.scale[k] * per_bond);
                sums[2 * k + 1] = 0.0;
            }
            // The entry is already cleared by now, so skipping it leaves nothing behind. The
            // shared run stays open across skipped answers.
            if (scale == 0.0 && slope == 0.0) continue;
            const LgmFactorInputs& in = inputs[k];
            // A run lasts while both the lower point and the zeta stay the same; a change of
            // either writes the run out and opens a new one. A pair that comes back later is
            // handled too, since flush adds to the entries rather than setting them.
            if (!shared_ || shared_->lower != in.lower || shared_->zeta != in.zeta) {
                flush();
                shared_ = Shared{in.lower, in.zeta};
            }
            shared_->discount += scale * in.to_lower_discount;
            shared_->of_zeta += scale * in.to_zeta;
            discount[in.upper] += scale * in.to_upper_discount;
            if constexpr (WithH) {
                // The slope's partial enters with a minus at the lower point's h and a plus at the
                // upper's, because the slope grows with the upper h and falls with the lower one.
                // The scale's own dependence on both is added beside it.
                shared_->h += scale * in.to_lower_h - slope;
                h[in.upper] += scale * in.to_upper_h + slope;
            }
        }
    }
    // Must be called after the last add_date: the open run lives in shared_, also from one date to
    // the next, and is missing from the vectors until it is written out. Calling it with no open
    // run does nothing.
    void flush() {
        if (!shared_) return;
        discount[shared_->lower] += shared_->discount;
        if (!h.empty()) h[shared_->lower] += shared_->h;
        zeta[shared_->zeta] += shared_->of_zeta;
        shared_.reset();
    }

    std::vector<double> discount;  // per point
    std::vector<double> h;         // per point, or none
    std::vector<double> zeta;      // per zeta

private:
    struct Shared {
        std::uint32_t lower = 0;
        std::uint32_t zeta = 0;
        double discount = 0.0;
        double h = 0.0;
        double of_zeta = 0.0;
    };
    std::optional<Shared> shared_;
};

}  // namespace

// begin holds running offsets, one more than there are dates, so that date s owns the answers
// [begin[s], begin[s + 1]). Dates of 3 and 2 factors give 0, 3, 5, and with slope sums the array
// has 2 * 5 = 10 entries. Without a plan the result stays as constructed, and steps_ is not read.
LgmPlannedAdjoints LgmPlanPartials::zero_sums() const {
    LgmPlannedAdjoints sums;
    if (!plan_) return sums;
    sums.begin.push_back(0);
    for (const std::vector<LgmExponentialFactor>& factors : plan_->factors) {
        sums.begin.push_back(sums.begin.back() + factors.size());
    }
    sums.stride = plan_->slope_sums ? 2 : 1;
    sums.sums.assign(sums.stride * sums.begin.back(), 0.0);
    sums.steps.assign(steps_->step_inputs.size(), 0.0);
    sums.bases.assign(plan_->bases.size(), 0.0);
    return sums;
}

// Tells whether `sums` has the layout zero_sums gives for this plan, looking at sizes and offsets
// and not at the values. Without a plan, sums with all their arrays empty fit.
bool LgmPlanPartials::has_shape(const LgmPlannedAdjoints& sums) const {
    if (!plan_) return sums.begin.empty() && sums.sums.empty() && sums.steps.empty() && sums.bases.empty();
    // The size test comes first: it proves that begin has an element before front() reads it, and
    // bounds the begin[s + 1] of the loop below.
    if (sums.begin.size() != plan_->factors.size() + 1 || sums.begin.front() != 0 ||
        sums.steps.size() != steps_->step_inputs.size() || sums.bases.size() != plan_->bases.size()) {
        return false;
    }
    // Each date's offset is compared, not just the total: dates of 3 and 2 answers and dates of 2
    // and 3 both end at 5, but would put the second date's sums in different places.
    for (std::size_t s = 0; s < plan_->factors.size(); ++s) {
        if (sums.begin[s + 1] != sums.begin[s] + plan_->factors[s].size()) return false;
    }
    return sums.stride == (plan_->slope_sums ? 2u : 1u) && sums.sums.size() == sums.stride * sums.begin.back();
}

// Finishes the chain rule for step nodes whose partials towards the step inputs were kept beside
// the tape instead of as edges. It needs the path's adjoints already propagated, and must run on
// the thread whose tape recorded the path, since node numbers mean nothing on another tape. On an
// error, the steps handled before it have already been added to the sums.
CORVANE_PATH_LOOP
Result<void> LgmPlanPartials::add_step_adjoints(const LgmPlannedValues& path, LgmPlannedAdjoints& sums) const {
    const Tape& tape = this_thread_tape();
    for (const LgmPlannedValues::StepNode& step : path.step_nodes) {
        CORVANE_ASSERT(step.inputs + step.count <= sums.steps.size() &&
                           step.partials + step.count <= path.step_partials.size(),
                       "step partials out of step with the model's step inputs");
        const double adjoint = CORVANE_TRY(tape.adjoint(step.node));
        if (adjoint == 0.0) continue;
        // step.inputs is the node's first place among the model's step inputs, while step.partials
        // is its first place in the path's own list. The two offsets are unrelated, though both
        // runs are step.count long.
        double* to = sums.steps.data() + step.inputs;
        const double* partials = path.step_partials.data() + step.partials;
        for (std::uint32_t i = 0; i < step.count; ++i) to[i] += adjoint * partials[i];
    }
    return {};
}

// Adds to `node` the partials of a weighted sum of date s's answers towards the rate states, at
// most one edge per state. Two answers on the same state with weights 0.5 and 2 and partials -3
// and 1 give a single edge of 0.5 * -3 + 2 * 1 = 0.5. The dense weights belong to the first
// answers of the date, the sparse ones name their answer, and the scaled runs cover a range; an
// answer may occur in several of these, and its parts add up.
CORVANE_PATH_LOOP
void LgmPlanPartials::push_state_partials(std::size_t s, const LgmPlannedValues& path,
                                                 const LgmPlannedWeights& weights, NodeBuilder& node) const {
    const std::vector<std::uint32_t>& factor_states = plan_->factor_states[s];
    const std::vector<double>& to_state = path.to_state_at(s);
    const std::vector<DualFwd>& states = path.states[s];
    const std::span<const double> dense = weights.dense;
    const std::size_t n = dense.size();
    CORVANE_ASSERT(n <= to_state.size(), "planned partials out of step with the date's answers");
    for (const auto& [k, w] : weights.sparse) {
        CORVANE_ASSERT(k < to_state.size(), "planned partials out of step with the date's answers");
    }
    for (const LgmScaledWeights& run : weights.scaled) {
        CORVANE_ASSERT(run.begin <= run.end && run.end <= to_state.size(),
                       "planned partials out of step with the date's answers");
    }
    if (n == 0 && weights.sparse.empty() && weights.scaled.empty()) return;
    // A scaled run's sum on the state's run [begin, end), times its scale.
    const auto scaled_sum = [&](const LgmScaledWeights& scaled, std::size_t begin, std::size_t end) {
        // Clipped to the overlap, since a run of weights may cross states. The weights are counted
        // from the run's own start: a run over [4, 10) clipped to a state's [0, 6) leaves answers
        // 4 and 5, read from weights 0 and 1 and from to_state 4 and 5.
        begin = std::max<std::size_t>(begin, scaled.begin);
        end = std::min<std::size_t>(end, scaled.end);
        if (begin >= end) return 0.0;
        double sums[4] = {0.0, 0.0, 0.0, 0.0};
        lane_sums(scaled.weights + (begin - scaled.begin), to_state.data() + begin, 0, end - begin, sums);
        return ((sums[0] + sums[1]) + (sums[2] + sums[3])) * scaled.scale;
    };
    // With one state for the whole date, the runs need no splitting, and the first factor's state
    // stands for all of them.
    if (plan_->one_state[s]) {
        double sums[4] = {0.0, 0.0, 0.0, 0.0};
        lane_sums(dense.data(), to_state.data(), 0, n, sums);
        // Lane 0 already takes the dense tail, so the sparse terms go to lane 1. The choice of
        // lane changes the rounding, not the sum's meaning.
        for (const auto& [answer, w] : weights.sparse) sums[1] += w * to_state[answer];
        double total = (sums[0] + sums[1]) + (sums[2] + sums[3]);
        for (const LgmScaledWeights& scaled : weights.scaled) total += scaled_sum(scaled, 0, to_state.size());
        if (total != 0.0) node.add_parent(states[factor_states[0]].node(), total);
        return;
    }
    // d/dstate, per rate state (the states are few): each state's run of the dense
    // weights in four lanes, then the sparse ones.
    double state_weights[8] = {};
    // Up to 8 states use the array on the stack; from 9 on the vector takes over, so that the
    // usual small case allocates nothing.
    std::vector<double> more_states;
    if (states.size() > 8) more_states.assign(states.size(), 0.0);
    double* state_weight = states.size() > 8 ? more_states.data() : state_weights;
    for (const LgmResponsePlan::StateRun& run : plan_->state_runs[s]) {
        // The dense weights may stop before the date's last answer. With 5 of them, a state's run
        // [3, 9) is cut to [3, 5), and a run starting at 9 is skipped.
        const std::size_t end = std::min<std::size_t>(run.end, n);
        if (run.begin >= end) continue;
        double sums[4] = {0.0, 0.0, 0.0, 0.0};
        lane_sums(dense.data(), to_state.data(), run.begin, end, sums);
        state_weight[run.state] += (sums[0] + sums[1]) + (sums[2] + sums[3]);
    }
    for (const auto& [k, w] : weights.sparse) state_weight[factor_states[k]] += w * to_state[k];
    for (const LgmScaledWeights& scaled : weights.scaled) {
        for (const LgmResponsePlan::StateRun& run : plan_->state_runs[s]) {
            state_weight[run.state] += scaled_sum(scaled, run.begin, run.end);
        }
    }
    // A state whose weight is zero gets no edge, which keeps the node short and changes no
    // derivative.
    for (std::size_t q = 0; q < states.size(); ++q) {
        if (state_weight[q] != 0.0) node.add_parent(states[q].node(), state_weight[q]);
    }
}

// The sums leave out each factor's constants: per answer, sum adjoint w e towards
// its scale and sum adjoint w e x towards its slope, which hand_over
// multiplies by d answer / d (scale e) and by -(scale d answer / d (scale e)).
CORVANE_PATH_LOOP
void LgmPlanPartials::add_adjoints(std::size_t s, const LgmPlannedValues& path, const LgmPlannedWeights& weights,
                                          double adjoint, LgmPlannedAdjoints& sums) const {
    const std::vector<double>& exponentials = path.exponentials[s];
    const std::vector<DualFwd>& states = path.states[s];
    const std::vector<std::uint32_t>& factor_states = plan_->factor_states[s];
    const std::span<const double> dense = weights.dense;
    const std::size_t n = dense.size();
    CORVANE_ASSERT(n <= exponentials.size() && s < sums.dates() && sums.answers(s) == exponentials.size(),
                   "planned adjoints out of step with the date's answers");
    for (const auto& [k, w] : weights.sparse) {
        CORVANE_ASSERT(k < exponentials.size(), "planned adjoints out of step with the date's answers");
    }
    for (const LgmScaledWeights& run : weights.scaled) {
        CORVANE_ASSERT(run.begin <= run.end && run.end <= exponentials.size(),
                       "planned adjoints out of step with the date's answers");
    }
    const std::size_t stride = sums.stride;
    double* pairs = sums.at(s);
    // These partials are added without an exponential, so they must already be on the same footing
    // as w e: hand_over multiplies them by the same constants. The slope's sum takes nothing from
    // them.
    for (const auto& [k, partial] : weights.scales) {
        CORVANE_ASSERT(k < exponentials.size(), "planned adjoints out of step with the date's answers");
        pairs[stride * k] += adjoint * partial;
    }
    // A basis weight is per unit of exponential, so the factor's value on this path is multiplied
    // in here. The sum is kept per basis, and hand_over spreads it over the basis's four points.
    for (const LgmScaledBasisWeights& run : weights.bases) {
        const double adjoint_scaled = adjoint * run.scale;
        for (std::uint32_t i = 0; i < run.count; ++i) {
            const LgmBasisWeight& w = run.weights[i];
            CORVANE_ASSERT(w.factor < exponentials.size() && w.basis < sums.bases.size(),
                           "a basis weight out of step with the date's answers");
            sums.bases[w.basis] += adjoint_scaled * (w.per_exponential * exponentials[w.factor]);
        }
    }
    // No weight on an exponential (a sum whose runs were summed unweighted): done.
    if (n == 0 && weights.sparse.empty() && weights.scaled.empty()) return;
    // A scaled run's parts on the state's run [begin, end) whose state is `state`.
    const auto add_scaled = [&](std::size_t begin, std::size_t end, double state) {
        // Weights, exponentials and sums are all shifted to the overlap's start, and the loop then
        // counts from 0. For weights over [4, 10) and a state's run [0, 8), the overlap is [4, 8):
        // four entries, written from pairs + 8 when the stride is 2.
        for (const LgmScaledWeights& scaled : weights.scaled) {
            const std::size_t from = std::max<std::size_t>(begin, scaled.begin);
            const std::size_t to = std::min<std::size_t>(end, scaled.end);
            if (from >= to) continue;
            const double adjoint_scaled = adjoint * scaled.scale;
            add_exponential_parts(stride, scaled.weights + (from - scaled.begin), exponentials.data() + from,
                                  pairs + stride * from, 0, to - from, adjoint_scaled, adjoint_scaled * state);
        }
    };
    // `with_state` is the adjoint times the answer's state, already multiplied by the caller;
    // passing the bare state would lose the adjoint from the slope's sum.
    const auto add = [&](std::size_t k, double w, double with_state) {
        const double part = w * exponentials[k];
        pairs[stride * k] += adjoint * part;
        if (stride == 2) pairs[2 * k + 1] += with_state * part;
    };
    // A scaled run may be empty, so passing the return above does not prove that the date has
    // answers. The test for exponentials comes before factor_states[0] is read.
    if (plan_->one_state[s] && !exponentials.empty()) {
        const double with_state = adjoint * states[factor_states[0]].v();
        add_exponential_parts(stride, dense.data(), exponentials.data(), pairs, 0, n, adjoint, with_state);
        for (const auto& [k, w] : weights.sparse) add(k, w, with_state);
        add_scaled(0, exponentials.size(), states[factor_states[0]].v());
        return;
    }
    for (const LgmResponsePlan::StateRun& run : plan_->state_runs[s]) {
        const std::size_t end = std::min<std::size_t>(run.end, n);
        if (run.begin >= end) continue;
        add_exponential_parts(stride, dense.data(), exponentials.data(), pairs, run.begin, end, adjoint,
                              adjoint * states[run.state].v());
    }
    // Sparse weights come in no assumed order, so each looks up its own state instead of walking
    // the state runs.
    for (const auto& [k, w] : weights.sparse) add(k, w, adjoint * states[factor_states[k]].v());
    for (const LgmResponsePlan::StateRun& run : plan_->state_runs[s]) add_scaled(run.begin, run.end, states[run.state].v());
}

// Does what add_adjoints does for weights that are all 1 on [begin, end), without needing an array
// of ones. `pairs` is the start of the whole date's sums, not of the range: with a stride of 2,
// answer 3 is written to pairs[6] and pairs[7]. The stride comes from the plan, so the caller's
// sums must be laid out as zero_sums does.
CORVANE_PATH_LOOP
void LgmPlanPartials::add_exponentials(std::size_t s, const LgmPlannedValues& path, std::size_t begin,
                                              std::size_t end, double adjoint, double* pairs) const {
    const std::size_t stride = plan_->slope_sums ? 2 : 1;
    const std::vector<double>& exponentials = path.exponentials[s];
    const std::vector<DualFwd>& states = path.states[s];
    CORVANE_ASSERT(begin <= end && end <= exponentials.size(), "planned adjoints out of step with the date's answers");
    // An empty range returns before factor_states[0] is read, which a date without answers would
    // not have.
    if (begin == end) return;
    if (plan_->one_state[s]) {
        const double x = states[plan_->factor_states[s][0]].v();
        add_unweighted_parts(stride, exponentials.data(), pairs, begin, end, adjoint, adjoint * x);
        return;
    }
    for (const LgmResponsePlan::StateRun& run : plan_->state_runs[s]) {
        const std::size_t from = std::max<std::size_t>(begin, run.begin);
        const std::size_t to = std::min<std::size_t>(end, run.end);
        if (from < to) {
            add_unweighted_parts(stride, exponentials.data(), pairs, from, to, adjoint, adjoint * states[run.state].v());
        }
    }
}

// Turns the gathered sums into partials of a single node, however many paths went into them. The
// sums it reads are set to zero on the way, so they can gather afresh and a second call would not
// count them twice. Without a plan there is nothing to hand over.
Result<void> LgmPlanPartials::hand_over(LgmPlannedAdjoints& sums) const {
    if (!plan_) return {};
    const LgmResponsePlan& plan = *plan_;
    // The chain rule through each answer's scale and slope to the model's points and
    // zetas, in plain numbers; then those partials, added below the mark. Without
    // slope sums no H has a node (LgmModelCore::slopes_reach_inputs): its partials are left out.
    PointPartials to(plan.points.size(), plan.zetas.size(), plan.slope_sums);
    for (std::size_t s = 0; s < sums.dates() && s < plan.factor_inputs.size(); ++s) {
        const std::size_t answers = std::min(plan.factor_inputs[s].size(), sums.answers(s));
        if (plan.slope_sums) {
            CORVANE_ASSERT(sums.stride == 2, "planned adjoints without the plan's slope sums");
            to.add_date<true>(plan.factor_inputs[s], plan.columns[s], sums.at(s), answers);
        } else {
            to.add_date<false>(plan.factor_inputs[s], plan.columns[s], sums.at(s), answers);
        }
    }
    // The last run of shared lower point and zeta is still held back, and must be written before
    // the vectors are read below.
    to.flush();
    std::vector<double>& to_discount = to.discount;
    const std::vector<double>& to_h = to.h;
    const std::vector<double>& to_zeta = to.zeta;
    // B = P_0 P_1 / (P_2 P_3): d B / d P_q = +-B / P_q.
    for (std::size_t b = 0; b < sums.bases.size() && b < plan.bases.size(); ++b) {
        // With B = 2, an adjoint of 3 gives part = 6: a P_0 of 0.8 receives 6 / 0.8 = 7.5, and a
        // P_2 of 0.5 receives -6 / 0.5 = -12. A point that occurs twice gets both parts, so one on
        // both sides of the fraction cancels. These parts join the factors' own in to_discount, so
        // each point still gets one discount edge.
        const double to_basis = sums.bases[b];
        sums.bases[b] = 0.0;
        if (to_basis == 0.0) continue;
        const LgmPlannedBasis& basis = plan.bases[b];
        const double part = to_basis * basis.value;
        for (std::size_t q = 0; q < 4; ++q) {
            const std::uint32_t point = basis.points[q];
            CORVANE_ASSERT(plan.points[point], "a basis without its points");
            const double partial = part / plan.points[point]->discount.v();
            to_discount[point] += q < 2 ? partial : -partial;
        }
    }
    NodeBuilder node(this_thread_tape());
    for (std::size_t p = 0; p < plan.points.size(); ++p) {
        // A place in the plan's points may be empty; it has no node to point to and is passed
        // over.
        if (!plan.points[p]) continue;
        if (to_discount[p] != 0.0) node.add_parent(plan.points[p]->discount.node(), to_discount[p]);
        if (!to_h.empty() && to_h[p] != 0.0) node.add_parent(plan.points[p]->h.node(), to_h[p]);
    }
    for (std::size_t q = 0; q < plan.zetas.size(); ++q) {
        if (to_zeta[q] != 0.0) node.add_parent(plan.zetas[q].node(), to_zeta[q]);
    }
    // The step inputs' sums already hold complete partials, as add_step_adjoints applied the chain
    // rule, so they become edges unchanged. Each is cleared after it is read, whether or not it
    // gave an edge.
    for (std::size_t i = 0; i < sums.steps.size() && i < steps_->step_inputs.size(); ++i) {
        if (sums.steps[i] != 0.0) node.add_parent(steps_->step_inputs[i].node(), sums.steps[i]);
        sums.steps[i] = 0.0;
    }
    // With no partial left, or a tape that is not recording, nothing is added. The sums are
    // cleared by this point in either case.
    if (node.parent_count() == 0 || !this_thread_tape().recording()) return {};
    // Every parent is a node of the plan, below the mark.
    add_below_mark(node);
    return {};
}

}  // namespace corvane
