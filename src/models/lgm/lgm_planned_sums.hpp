// A reader's weighted sums of a path's planned answers: the weights it sums each
// date's answers with, kept per path, and what they hand on once the path's tape is
// swept. A reader begins a sum on a date, adds its weights (partials towards single
// answers, runs of weights, basis weights, each run times one number of the path),
// and finishes it as one value node; the sum's partials towards the rate states join
// that node, and after the sweep its adjoint carries the partials towards the
// answers' shared factors, summed over the paths (and over the runs that add theirs
// together) and handed to the tape once.
//
// The weights of the dense and scaled runs are mostly the same on every path. Such
// a run is kept: copied once per run, before its first sum, into storage the sums
// own (`keep`), and named by the handle that gives (LgmKeptWeights, LgmKeptBases),
// which the caller reads its own values with too (`kept_weights`); no one can change those
// numbers until the next `start`. A date's first sum of kept runs (none overlapping,
// each basis run inside the run of its scale) sets its layout, and a later sum of the
// date that names the same kept runs sums only adjoint e and adjoint x e per answer;
// the hand-over multiplies them by the kept weights once, the basis weights' parts
// following from the same sums. Any other sum (other runs, or a path's own weights)
// takes every weight per path.
//
// A sum reads a path's own weights where its caller gives them until it is finished
// (its partials towards the rate states are summed there, while they are in cache),
// and no longer: from then on in the path's copy of them, so that a caller may refill
// its buffer of weights once the sum is finished.
//
// The protocol, checked (an InternalFault on misuse): `start` binds a run and opens
// its first path; per path `clear_path` (the first after `start` may be left out),
// then sums each `begin`, its weights, `finish`, then after the sweep `add_adjoints`
// once; after the run's last path `hand_over`, which ends the run until the next
// `start`. Weights are kept between `start` and the run's first sum, with a handle
// of that run named, and given inside a sum only. The partials, given per claim on
// every date of every path, are checked at the protocol's next step rather than at
// the call, which keeps that loop free of the check: a partial given outside a sum
// is refused by the next `begin`, `clear_path`, `add_adjoints`, `hand_over` or
// `start`.
// A path whose sums were finished must have its adjoints added before the next is
// cleared or the run handed over: they would be lost. A run that fails part way is
// dropped by the next `start`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ad/forward.hpp"
#include "ad/tape.hpp"
#include "foundation/errors/internal_fault.hpp"
#include "foundation/errors/result.hpp"
#include "models/lgm/kept_runs.hpp"
#include "models/lgm/lgm_plan_partials.hpp"

namespace corvane {

class LgmPlannedSums;

// A run of weights kept by LgmPlannedSums::keep for one run of paths: its copy in the
// sums' storage (which stays in place until the next run starts), and the sums and
// the run it was kept for. Empty: no weights.
template <class Weight>
class LgmKept {
public:
    LgmKept() = default;
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    friend class LgmPlannedSums;
    LgmKept(const Weight* data, std::size_t size, const LgmPlannedSums* sums, std::uint64_t run)
        : data_(data), size_(size), sums_(sums), run_(run) {}
    const Weight* data_ = nullptr;
    std::size_t size_ = 0;
    const LgmPlannedSums* sums_ = nullptr;
    std::uint64_t run_ = 0;
};
using LgmKeptWeights = LgmKept<double>;
using LgmKeptBases = LgmKept<LgmBasisWeight>;

class LgmPlannedSums {
public:
    // Binds the sums to a model's plans for a run of paths (LgmMarketModel::
    // planned_partials), its adjoints from zero. The paths' FX steps and rate
    // integrals keep their partials towards what every path shares in plain numbers,
    // handed over with the answers'.
    void start(LgmPlanPartials partials);
    // Where a path's planned answers go (LgmPathOutputs::planned).
    LgmPlannedValues* path() { return &path_; }
    // Date j's answers in plain numbers, in the order of its factors.
    const std::vector<double>& values(std::size_t j) const { return path_.values_at(j); }
    // Date j's state of FX factor k (the model's fx_state_factor).
    const DualFwd& fx_state(std::size_t j, std::uint32_t k) const {
        const std::vector<DualFwd>& states = path_.fx_states_at(j);
        CORVANE_ASSERT(k < states.size(), "an FX state read that the path did not keep");
        return states[k];
    }
    // Before each path: no sums yet.
    void clear_path();

    // Weights the same on every path of the run, copied into the sums' storage:
    // kept between `start` and the run's first sum, for this run only.
    LgmKeptWeights keep(std::span<const double> weights);
    // The basis weights [begin, end) of `bases`, alike.
    LgmKeptBases keep(const LgmFoldedBases& bases, std::size_t begin, std::size_t end);
    // The numbers kept, which the caller values its sums with: in place until the
    // next `start`, whatever is kept after them.
    std::span<const double> kept_weights(const LgmKeptWeights& kept) const {
        expect_this_run(kept);
        return {kept.data_, kept.size_};
    }

    // A sum of date j's answers.
    void begin(std::size_t j);
    // One weight per answer of the date (none when empty): kept ones, or the path's own.
    void set_dense(const LgmKeptWeights& weights);
    void set_dense(std::span<const double> weights);
    // A weight that varies with the path, on answer k.
    [[gnu::always_inline]] void add_partial(std::uint32_t k, double partial) { partials_.emplace_back(k, partial); }
    // A partial towards bond k's scale alone: a ratio of two bonds on one state and
    // slope, whose exponentials cancel.
    [[gnu::always_inline]] void add_scale_partial(std::uint32_t k, double partial) {
        scale_partials_.emplace_back(k, partial);
    }
    // The partials added so far, and the later ones times `factor`.
    std::size_t partial_count() const { return partials_.size(); }
    void scale_partials_from(std::size_t first, double factor) {
        expect_in_sum("partials scaled");
        for (std::size_t k = first; k < partials_.size(); ++k) partials_[k].second *= factor;
    }
    // Weights on the answers [begin, begin + weights.size()), weights[k - begin] on
    // answer k, times `scale`: kept ones, or the path's own.
    void add_run(const LgmKeptWeights& weights, std::uint32_t begin, double scale);
    void add_run(std::span<const double> weights, std::uint32_t begin, double scale);
    // Basis weights times `scale`: kept ones, or the path's own [begin, end) of `bases`.
    void add_bases(const LgmKeptBases& bases, double scale);
    void add_bases(const LgmFoldedBases& bases, std::size_t begin, std::size_t end, double scale);
    // Ends the sum: its partials towards the rate states join `node`, recorded as
    // one node of value `value`.
    DualFwd finish(double value, NodeBuilder& node);

    // After a path's sweep: each sum's adjoint times its partials towards the
    // answers' shared factors, and the deferred step partials, added to the run's.
    Result<void> add_adjoints();
    // After the run's last path: the run's sums, weighed, added to `into` (of the
    // plan's shape, or none yet); its own are zero again. The model hands summed runs
    // to the tape's set-up once (LgmPlanPartials::hand_over).
    void hand_over(LgmPlannedAdjoints& into);

private:
    struct Sum {
        std::size_t date = 0;
        std::span<const double> dense;
        std::size_t offset = 0;
        std::size_t count = 0;
        TapeLink node;
        std::size_t scaled_offset = 0;
        std::size_t scaled_count = 0;
        std::size_t bases_offset = 0;
        std::size_t bases_count = 0;
        std::size_t scales_offset = 0;
        std::size_t scales_count = 0;
        // Where the path's copy of the dense weights starts (a sum read in copies).
        std::size_t dense_copy = 0;
        // Every run given so far was kept; and, once finished, where its runs are read.
        bool all_kept = true;
        enum class Reads : std::uint8_t {
            Layout,  // the date's layout: summed unweighted, weighed at the hand-over
            Kept,    // the kept weights, weighed per path
            Copies,  // the path's copies of its own weights, weighed per path
        };
        Reads reads = Reads::Copies;
    };
    LgmPlannedWeights weights_of(const Sum& sum) const;

    // A kept run of weights: the dense weights (times 1) or a scaled run, [begin,
    // end) of the date's answers, and its weights in the sums' storage, which later
    // sums are compared with (by where they stand) and the hand-over reads.
    struct ConstantRun {
        std::uint32_t begin = 0;
        std::uint32_t end = 0;
        const double* weights = nullptr;
    };
    // Kept basis weights and the constant run, times the same number, that holds
    // their bonds.
    struct LinkedBases {
        std::uint32_t count = 0;
        std::uint32_t run = 0;
        const LgmBasisWeight* weights = nullptr;
    };
    // A date's kept runs as the run's first sum there gave them (the lists kept from
    // run to run, so that they are sized once).
    struct DateLayout {
        enum class Kind : std::uint8_t { Unset, Kept, PerPath };
        Kind kind = Kind::Unset;
        bool dense = false;  // the first run is the dense weights, times 1
        std::vector<ConstantRun> runs;
        std::vector<LinkedBases> bases;
    };
    // A finished sum's own weights, copied for the path. The path's copies grow (and
    // move) as its sums are given, so a sum read in copies is pointed at them only
    // once the path's sums are all given (add_adjoints), and is not read before.
    void copy_weights(Sum& sum);
    void point_at_copies(Sum& sum);
    // Where the finished sum's runs are read: records the date's layout on its first
    // sum, then compares each later sum of kept runs with it.
    Sum::Reads reads_of(const Sum& sum);
    void record_layout(const Sum& sum, DateLayout& layout) const;
    bool has_layout(const Sum& sum, const DateLayout& layout) const;
    // The number of the path that run r of the sum is times: 1 for the dense weights
    // (run 0 when there are any), the scaled run's own number otherwise.
    double run_scale(const Sum& sum, std::size_t r) const {
        const std::size_t dense = sum.dense.empty() ? 0 : 1;
        return r < dense ? 1.0 : scaled_[sum.scaled_offset + r - dense].scale;
    }
    // Per answer of the sum's runs, adjoint times the run's number times e and e x.
    void add_unweighted(const Sum& sum, double adjoint);
    // The unweighted sums times the weights, added to the adjoints; then zero.
    void weigh_layouts();
    // Where the protocol stands: in a path between its sums, inside a sum, past the
    // path's adjoints. After a hand-over the adjoints are all zero: the next start
    // keeps them if they have the plan's layout.
    enum class Phase : std::uint8_t { Unbound, BetweenSums, InSum, Added, HandedOver };
    void expect(Phase phase, const char* misuse) const;
    // Weights kept between the start and the run's first sum; named in that run of
    // these sums only.
    void expect_keeping() const;
    template <class Weight>
    [[gnu::always_inline]] void expect_this_run(const LgmKept<Weight>& kept) const {
        if ((kept.sums_ != this || kept.run_ != run_) && !kept.empty()) [[unlikely]] kept_for_another_run();
    }
    [[noreturn]] static void kept_for_another_run();
    // A sum's weights, given inside a sum only.
    [[gnu::always_inline]] void expect_in_sum(const char* given) const {
        if (phase_ != Phase::InSum) [[unlikely]] weights_outside_sum(given);
    }
    [[noreturn]] static void weights_outside_sum(const char* given);
    // That no partial was given since the last sum ended (or the path was cleared).
    void expect_no_stray_partials() const;
    // Whether a path may end here (cleared after, or the run handed over): its
    // adjoints added, or no sum finished whose adjoints would be lost.
    void expect_path_done(const char* step) const;

    std::optional<LgmPlanPartials> plan_;  // the plans of the run started
    Phase phase_ = Phase::Unbound;
    // The run's number, from 1, and whether it keeps weights still (no sum begun).
    std::uint64_t run_ = 0;
    bool keeping_ = false;
    // The run's kept weights: they stay where they are from its first sum to its end.
    KeptRuns<double> kept_weights_;
    KeptRuns<LgmBasisWeight> kept_bases_;
    LgmPlannedValues path_;
    LgmPlannedAdjoints adjoints_;
    std::vector<Sum> sums_;
    Sum current_;
    std::vector<std::pair<std::uint32_t, double>> partials_;
    std::vector<std::pair<std::uint32_t, double>> scale_partials_;
    // How many of each the path's sums hold: any beyond were given outside a sum.
    std::size_t partials_in_sums_ = 0;
    std::size_t scale_partials_in_sums_ = 0;
    std::vector<LgmScaledWeights> scaled_;
    std::vector<LgmScaledBasisWeights> bases_;
    // Per scaled run and basis run of a sum not kept, where its copy starts in the
    // path's copies, refilled path by path.
    std::vector<std::size_t> scaled_copies_;
    std::vector<std::size_t> bases_copies_;
    std::vector<double> copied_weights_;
    std::vector<LgmBasisWeight> copied_bases_;
    std::vector<DateLayout> layouts_;    // per date
    // Per date and answer, laid out as adjoints_.sums: non-zero only inside the runs of
    // kept layouts, which the hand-over zeroes as it weighs them.
    std::vector<double> unweighted_;
};

}  // namespace corvane
