// A path's planned LGM answers and the weighted sums of them that readers take
// derivatives of: the values, exponentials and state derivatives of each date's
// bonds and forwards, the weights a reader folds them with, and the adjoints summed
// over paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "ad/forward.hpp"
#include "ad/tape.hpp"

namespace corvane {

// The normals the first path of an antithetic pair drew, in order and with their
// keys: the second path's are the same negated, read back instead of drawn again.
struct LgmPairNormals {
    std::vector<double> drawn;
    std::vector<std::uint64_t> keys;
    std::uint16_t pair_low = 0;
    std::uint64_t pair_high = 0;
    bool complete = false;
};

// One path's planned answers, per date: each distinct bond's and forward's value
// in plain numbers, in the order of the date's factors, its exponential
// exp(-slope x) (from which its derivatives towards its scale and slope follow),
// its derivative towards its rate state, and the rate states the answers were
// given from. Readers that take their answers from here by index hand their
// partials on with LgmPlanPartials (push_state_partials and add_adjoints).
// A path read date by date as it is answered (LgmPathStepper::begin_path's read_per_date, every date final
// when answered) keeps the values and derivatives of the date being read alone,
// in one list that stays in the cache; otherwise it keeps every date's.
struct LgmPlannedValues {
    std::vector<std::vector<double>> values;
    std::vector<std::vector<double>> exponentials;
    std::vector<std::vector<double>> to_state;
    std::vector<std::vector<DualFwd>> states;
    std::vector<std::vector<DualFwd>> fx_states;  // per date, the FX factors' states
    LgmPairNormals normals;
    bool every_date = true;
    // With `defer_step_partials`, a path's FX steps and rate integrals keep their
    // partials towards what every path shares (their planned coefficients and the
    // foreign states' drifts, all below the tape mark) here, in plain numbers,
    // instead of as edges of their nodes: per step node, its link, where its
    // inputs stand among the model's step inputs, and its partials. After the
    // sweep, add_step_adjoints sums them times each node's adjoint.
    struct StepNode {
        TapeLink node;
        std::uint32_t inputs = 0;
        std::uint32_t partials = 0;
        std::uint32_t count = 0;
    };
    bool defer_step_partials = false;
    std::vector<StepNode> step_nodes;
    std::vector<double> step_partials;

    std::vector<double>& values_at(std::size_t s) { return values[every_date ? s : 0]; }
    const std::vector<double>& values_at(std::size_t s) const { return values[every_date ? s : 0]; }
    std::vector<double>& to_state_at(std::size_t s) { return to_state[every_date ? s : 0]; }
    const std::vector<double>& to_state_at(std::size_t s) const { return to_state[every_date ? s : 0]; }
    std::vector<DualFwd>& fx_states_at(std::size_t s) { return fx_states[every_date ? s : 0]; }
    const std::vector<DualFwd>& fx_states_at(std::size_t s) const { return fx_states[every_date ? s : 0]; }
};

// Per date and answer, the sums towards its scale and its slope side by side,
// every date's after the one before: a path's adjoints walk them in one stream.
// Where no slope reaches an input (LgmResponsePlan::slope_sums), an answer has its
// scale's sum alone: `stride` 1, else 2.
struct LgmPlannedAdjoints {
    std::vector<double> sums;
    std::vector<std::size_t> begin;  // per date, its first answer's place; then the end
    std::vector<double> steps;       // per step input (see LgmPlannedValues::defer_step_partials)
    std::vector<double> bases;       // per basis, the sum's derivative towards it
    std::size_t stride = 2;          // sums per answer

    std::size_t dates() const { return begin.empty() ? 0 : begin.size() - 1; }
    std::size_t answers(std::size_t s) const { return begin[s + 1] - begin[s]; }
    double* at(std::size_t s) { return sums.data() + stride * begin[s]; }
    // Another run's sums of the same plan added entry by entry (taken whole when
    // these have no shape yet).
    void add(const LgmPlannedAdjoints& other);
};

// Weights on the answers [begin, end) of a date, all times one number of the path
// (the FX rate that converts flows in another currency): weights[k - begin] for answer k.
struct LgmScaledWeights {
    const double* weights = nullptr;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    double scale = 1.0;
};

// A weight w on B P_d(t, start), a bond to a forward's start times its basis B,
// folded into the weights of the bond P_d(t, start) as w B: the sum's derivative
// towards B is w P_d(t, start) = w scale e, `per_exponential` = w scale of the
// date's factor `factor`.
struct LgmBasisWeight {
    std::uint32_t factor = 0;
    std::uint32_t basis = 0;
    double per_exponential = 0.0;
};

// Basis weights, all times one number of the path (as LgmScaledWeights).
struct LgmScaledBasisWeights {
    const LgmBasisWeight* weights = nullptr;
    std::uint32_t count = 0;
    double scale = 1.0;
};

// A reader's basis weights, kept as the model folds them (fold_forward_on_start_bond)
// and read back as runs [begin, end) by LgmPlannedSums: readers keep, count and join
// them, never look inside.
class LgmFoldedBases {
public:
    std::size_t size() const { return weights_.size(); }
    void append(const LgmFoldedBases& other) {
        weights_.insert(weights_.end(), other.weights_.begin(), other.weights_.end());
    }
    void add(const LgmBasisWeight& weight) { weights_.push_back(weight); }
    const LgmBasisWeight* data() const { return weights_.data(); }

private:
    std::vector<LgmBasisWeight> weights_;
};

// The weights of a sum: one per answer of the date (`dense`, none when empty),
// (answer, weight) pairs on top of them, scaled runs of weights, and the basis
// weights folded into them.
struct LgmPlannedWeights {
    std::span<const double> dense;
    std::span<const std::pair<std::uint32_t, double>> sparse;
    std::span<const LgmScaledWeights> scaled = {};
    std::span<const LgmScaledBasisWeights> bases = {};
    // (bond answer, partial) pairs towards a bond's scale alone: a ratio of two
    // bonds on one state and slope, whose exponentials cancel.
    std::span<const std::pair<std::uint32_t, double>> scales = {};
};

}  // namespace corvane
