/*
 * Gathers weighted sums of a path's planned answers and turns the tape's adjoints of them into
 * totals over many paths. A run goes from start through its paths to hand_over; each path takes
 * its sums in begin and finish pairs, then add_adjoints after the sweep, then clear_path before
 * the next path, and phase_ guards that order. Sums that match their date's layout of kept weights
 * gather exponentials unweighted and meet the weights once, at the hand-over. The others are
 * weighted path by path.
 */
#include "models/lgm/lgm_planned_sums.hpp"

#include <algorithm>
#include <string>

#include "ad/path_loop.hpp"

namespace corvane {

void LgmPlannedSums::expect(Phase phase, const char* misuse) const {
    if (phase_ != phase) raise_internal_fault(misuse);
}

namespace {

// The message is made only on a fault: a path checks its step every time.
[[noreturn]] void step_fault(const char* step, const char* why) {
    raise_internal_fault(std::string("planned sums: ") + step + why);
}

}  // namespace

void LgmPlannedSums::weights_outside_sum(const char* given) {
    step_fault(given, " given outside a sum");
}

void LgmPlannedSums::expect_keeping() const {
    if (!keeping_) raise_internal_fault("planned sums: weights kept outside a run or after its first sum");
}

void LgmPlannedSums::kept_for_another_run() {
    raise_internal_fault("planned sums: weights kept by other sums or for another run");
}

// finish moves both marks to the ends of the lists, so a longer list means an entry came in
// between two sums. It would lie outside every sum's offset and count, and its derivative would be
// lost.
void LgmPlannedSums::expect_no_stray_partials() const {
    if (partials_.size() != partials_in_sums_) weights_outside_sum("a partial");
    if (scale_partials_.size() != scale_partials_in_sums_) weights_outside_sum("a scale partial");
}

// A path may be left once its adjoints are in, or if it finished no sum. step_fault does not
// return, so no case runs on into the next.
void LgmPlannedSums::expect_path_done(const char* step) const {
    switch (phase_) {
        case Phase::Added: return;
        case Phase::BetweenSums:
            if (sums_.empty()) return;
            step_fault(step, " before the path's adjoints were added");
        case Phase::InSum: step_fault(step, " inside a sum");
        case Phase::Unbound:
        case Phase::HandedOver: step_fault(step, " outside a run");
    }
}

void LgmPlannedSums::start(LgmPlanPartials partials) {
    // A run that failed inside a sum is dropped with the partials that sum was given.
    if (phase_ == Phase::InSum) {
        partials_in_sums_ = partials_.size();
        scale_partials_in_sums_ = scale_partials_.size();
    }
    plan_.emplace(std::move(partials));
    // A chunk's sums are as large as the plan: kept from the chunk before, zeroed by
    // its hand-over, they cost no allocation and no fresh pages.
    if (phase_ != Phase::HandedOver || !plan_->has_shape(adjoints_)) {
        // A run dropped before its hand-over may leave part sums in both lists, so a matching
        // shape alone does not allow reuse.
        adjoints_ = plan_->zero_sums();
        unweighted_.assign(adjoints_.sums.size(), 0.0);
    }
    // The layouts and kept weights are the last run's, which this run's handles do not name.
    layouts_.resize(adjoints_.dates());
    for (DateLayout& layout : layouts_) {
        layout.kind = DateLayout::Kind::Unset;
        layout.runs.clear();
        layout.bases.clear();
    }
    kept_weights_.clear();
    kept_bases_.clear();
    ++run_;
    keeping_ = true;
    // Added counts as a finished path, so clear_path passes even after a run dropped halfway, and
    // then opens the first path.
    phase_ = Phase::Added;
    path_.defer_step_partials = true;
    clear_path();
}

// Empties the lists that the sums' offsets point into, so it must follow add_adjoints, which still
// reads them. Kept weights and layouts belong to the run and stay.
void LgmPlannedSums::clear_path() {
    expect_path_done("a path cleared");
    expect_no_stray_partials();
    phase_ = Phase::BetweenSums;
    sums_.clear();
    partials_.clear();
    scale_partials_.clear();
    partials_in_sums_ = 0;
    scale_partials_in_sums_ = 0;
    scaled_.clear();
    bases_.clear();
    scaled_copies_.clear();
    bases_copies_.clear();
    copied_weights_.clear();
    copied_bases_.clear();
}

// Notes the present ends of the shared lists as the sum's offsets; finish takes their growth as
// its counts. With 4 partials listed now and 7 at finish, the sum owns offset 4, count 3, which is
// why sums cannot nest.
CORVANE_PATH_LOOP
void LgmPlannedSums::begin(std::size_t j) {
    expect(Phase::BetweenSums, "planned sums: a sum begun outside a path or inside another");
    expect_no_stray_partials();
    phase_ = Phase::InSum;
    keeping_ = false;
    current_ = Sum{j, {}, partials_.size(), 0, {}, scaled_.size(), 0, bases_.size(), 0, scale_partials_.size(), 0};
}

LgmKeptWeights LgmPlannedSums::keep(std::span<const double> weights) {
    expect_keeping();
    if (weights.empty()) return {};
    return {kept_weights_.add(weights), weights.size(), this, run_};
}

LgmKeptBases LgmPlannedSums::keep(const LgmFoldedBases& bases, std::size_t begin, std::size_t end) {
    expect_keeping();
    CORVANE_ASSERT(begin <= end && end <= bases.size(), "basis weights kept beyond their list");
    if (begin == end) return {};
    return {kept_bases_.add(std::span<const LgmBasisWeight>(bases.data() + begin, end - begin)), end - begin, this,
            run_};
}

CORVANE_PATH_LOOP
void LgmPlannedSums::set_dense(const LgmKeptWeights& weights) {
    expect_in_sum("dense weights");
    current_.dense = kept_weights(weights);
}

// Takes only the address of the caller's weights: they must stay in place until finish, which
// copies them. An empty span leaves all_kept as it was, and a second call replaces the first.
CORVANE_PATH_LOOP
void LgmPlannedSums::set_dense(std::span<const double> weights) {
    expect_in_sum("dense weights");
    current_.dense = weights;
    current_.all_kept = current_.all_kept && weights.empty();
}

// The run covers answers [begin, begin + size): three weights from 5 on fall on answers 5, 6 and
// 7.
CORVANE_PATH_LOOP
void LgmPlannedSums::add_run(const LgmKeptWeights& weights, std::uint32_t begin, double scale) {
    expect_in_sum("a run of weights");
    const std::span<const double> kept = kept_weights(weights);
    scaled_.push_back({kept.data(), begin, static_cast<std::uint32_t>(begin + kept.size()), scale});
}

CORVANE_PATH_LOOP
void LgmPlannedSums::add_run(std::span<const double> weights, std::uint32_t begin, double scale) {
    expect_in_sum("a run of weights");
    scaled_.push_back({weights.data(), begin, static_cast<std::uint32_t>(begin + weights.size()), scale});
    current_.all_kept = false;
}

CORVANE_PATH_LOOP
void LgmPlannedSums::add_bases(const LgmKeptBases& bases, double scale) {
    expect_in_sum("basis weights");
    expect_this_run(bases);
    bases_.push_back({bases.data_, static_cast<std::uint32_t>(bases.size_), scale});
}

CORVANE_PATH_LOOP
void LgmPlannedSums::add_bases(const LgmFoldedBases& bases, std::size_t begin, std::size_t end, double scale) {
    expect_in_sum("basis weights");
    bases_.push_back({bases.data() + begin, static_cast<std::uint32_t>(end - begin), scale});
    current_.all_kept = false;
}

// Copies all of the sum's weights, kept ones too where it mixes both. Places are noted instead of
// addresses, because the copy lists may grow and move while later sums of the path finish. The
// lists of places run parallel to scaled_ and bases_.
void LgmPlannedSums::copy_weights(Sum& sum) {
    sum.dense_copy = copied_weights_.size();
    copied_weights_.insert(copied_weights_.end(), sum.dense.begin(), sum.dense.end());
    scaled_copies_.resize(scaled_.size());
    for (std::size_t i = sum.scaled_offset; i < sum.scaled_offset + sum.scaled_count; ++i) {
        const LgmScaledWeights& run = scaled_[i];
        scaled_copies_[i] = copied_weights_.size();
        copied_weights_.insert(copied_weights_.end(), run.weights, run.weights + (run.end - run.begin));
    }
    bases_copies_.resize(bases_.size());
    for (std::size_t i = sum.bases_offset; i < sum.bases_offset + sum.bases_count; ++i) {
        const LgmScaledBasisWeights& bases = bases_[i];
        bases_copies_[i] = copied_bases_.size();
        copied_bases_.insert(copied_bases_.end(), bases.weights, bases.weights + bases.count);
    }
}

// Turns the noted places into addresses, which hold only once the path appends no more copies.
void LgmPlannedSums::point_at_copies(Sum& sum) {
    if (!sum.dense.empty()) sum.dense = {copied_weights_.data() + sum.dense_copy, sum.dense.size()};
    for (std::size_t i = sum.scaled_offset; i < sum.scaled_offset + sum.scaled_count; ++i) {
        scaled_[i].weights = copied_weights_.data() + scaled_copies_[i];
    }
    for (std::size_t i = sum.bases_offset; i < sum.bases_offset + sum.bases_count; ++i) {
        bases_[i].weights = copied_bases_.data() + bases_copies_[i];
    }
}

CORVANE_PATH_LOOP
LgmPlannedWeights LgmPlannedSums::weights_of(const Sum& sum) const {
    return LgmPlannedWeights{
        sum.dense,
        std::span<const std::pair<std::uint32_t, double>>(partials_).subspan(sum.offset, sum.count),
        std::span<const LgmScaledWeights>(scaled_).subspan(sum.scaled_offset, sum.scaled_count),
        std::span<const LgmScaledBasisWeights>(bases_).subspan(sum.bases_offset, sum.bases_count),
        std::span<const std::pair<std::uint32_t, double>>(scale_partials_).subspan(sum.scales_offset,
                                                                                    sum.scales_count)};
}

// Writes the sum's state partials into `node`, records it and keeps its link, by which
// add_adjoints asks the tape for the sum's adjoint. Where the weights are read from later is
// settled here, while the caller's own are still in place.
CORVANE_PATH_LOOP
DualFwd LgmPlannedSums::finish(double value, NodeBuilder& node) {
    expect(Phase::InSum, "planned sums: a sum finished that was not begun");
    phase_ = Phase::BetweenSums;
    current_.count = partials_.size() - current_.offset;
    current_.scales_count = scale_partials_.size() - current_.scales_offset;
    partials_in_sums_ = partials_.size();
    scale_partials_in_sums_ = scale_partials_.size();
    current_.scaled_count = scaled_.size() - current_.scaled_offset;
    current_.bases_count = bases_.size() - current_.bases_offset;
    // Read where the caller gave them; a path's own from here on in the path's copies.
    plan_->push_state_partials(current_.date, path_, weights_of(current_), node);
    current_.reads = reads_of(current_);
    if (current_.reads == Sum::Reads::Copies) copy_weights(current_);
    const DualFwd sum(value, record_tape_node(node));
    current_.node = sum.node();
    sums_.push_back(current_);
    return sum;
}

// Makes the date's first sum in the run its layout, if it fits. The kind stays PerPath until the
// last check has passed, so an early return leaves the date weighted path by path and the runs
// pushed so far unread.
void LgmPlannedSums::record_layout(const Sum& sum, DateLayout& layout) const {
    layout.kind = DateLayout::Kind::PerPath;
    layout.dense = !sum.dense.empty();
    const std::size_t answers = adjoints_.answers(sum.date);
    // The dense weights first, then the scaled runs.
    const auto add_run = [&](const double* weights, std::uint32_t begin, std::uint32_t end) {
        if (begin > end || end > answers) return false;
        // Runs that share an answer would share its unweighted sums.
        for (const ConstantRun& other : layout.runs) {
            // The ranges are half-open: beside [0, 5), a run [5, 8) passes since 5 < 5 fails,
            // while [4, 8) is refused since 4 < 5 and 0 < 8.
            if (begin < other.end && other.begin < end) return false;
        }
        layout.runs.push_back({begin, end, weights});
        return true;
    };
    if (layout.dense && !add_run(sum.dense.data(), 0, static_cast<std::uint32_t>(sum.dense.size()))) return;
    for (std::size_t i = 0; i < sum.scaled_count; ++i) {
        const LgmScaledWeights& scaled = scaled_[sum.scaled_offset + i];
        if (!add_run(scaled.weights, scaled.begin, scaled.end)) return;
    }
    for (std::size_t i = 0; i < sum.bases_count; ++i) {
        const LgmScaledBasisWeights& bases = bases_[sum.bases_offset + i];
        const auto inside = [&](const ConstantRun& run) {
            return std::all_of(bases.weights, bases.weights + bases.count, [&](const LgmBasisWeight& w) {
                return run.begin <= w.factor && w.factor < run.end && w.basis < adjoints_.bases.size();
            });
        };
        // A basis list takes its derivative from the unweighted sums of one run, so that run must
        // hold all its bonds and have the same scale, which those sums already contain. A list at
        // 1.5 cannot read a run at 2.
        std::size_t r = 0;
        while (r < layout.runs.size() && !(run_scale(sum, r) == bases.scale && inside(layout.runs[r]))) ++r;
        if (r == layout.runs.size()) return;
        layout.bases.push_back({bases.count, static_cast<std::uint32_t>(r), bases.weights});
    }
    layout.kind = DateLayout::Kind::Kept;
}

// Weights are compared by address, so equal numbers kept twice count as different and are weighted
// per path. A run's scale may change from path to path, as it enters the unweighted sums.
CORVANE_PATH_LOOP
bool LgmPlannedSums::has_layout(const Sum& sum, const DateLayout& layout) const {
    const bool dense = !sum.dense.empty();
    if (dense != layout.dense || sum.scaled_count + (dense ? 1 : 0) != layout.runs.size() ||
        sum.bases_count != layout.bases.size()) {
        return false;
    }
    // Each run the layout's kept weights on its answers; each basis run the layout's,
    // times the number of the run that holds its bonds.
    if (dense && (layout.runs.front().end != sum.dense.size() || layout.runs.front().weights != sum.dense.data())) {
        return false;
    }
    const LgmScaledWeights* scaled = scaled_.data() + sum.scaled_offset;
    for (std::size_t i = 0; i < sum.scaled_count; ++i) {
        const ConstantRun& kept = layout.runs[(dense ? 1 : 0) + i];
        if (scaled[i].begin != kept.begin || scaled[i].end != kept.end || scaled[i].weights != kept.weights) {
            return false;
        }
    }
    const LgmScaledBasisWeights* bases = bases_.data() + sum.bases_offset;
    for (std::size_t i = 0; i < sum.bases_count; ++i) {
        const LinkedBases& kept = layout.bases[i];
        if (bases[i].count != kept.count || bases[i].weights != kept.weights ||
            bases[i].scale != run_scale(sum, kept.run)) {
            return false;
        }
    }
    return true;
}

// Settles where add_adjoints finds the sum's weights: by the date's layout, in the kept storage or
// in the path's copies. The first sum finished on a date decides its layout for the whole run;
// later ones match it or are weighted on their own.
CORVANE_PATH_LOOP
LgmPlannedSums::Sum::Reads LgmPlannedSums::reads_of(const Sum& sum) {
    const Sum::Reads per_path = sum.all_kept ? Sum::Reads::Kept : Sum::Reads::Copies;
    if (sum.date >= layouts_.size()) return per_path;
    DateLayout& layout = layouts_[sum.date];
    if (layout.kind == DateLayout::Kind::Unset) {
        // A date whose first sum holds a path's own weights keeps no layout.
        if (!sum.all_kept) {
            layout.kind = DateLayout::Kind::PerPath;
            return per_path;
        }
        record_layout(sum, layout);
        return layout.kind == DateLayout::Kind::Kept ? Sum::Reads::Layout : per_path;
    }
    const bool in_layout = layout.kind == DateLayout::Kind::Kept && sum.all_kept && has_layout(sum, layout);
    return in_layout ? Sum::Reads::Layout : per_path;
}

// Leaves the weight out. With adjoint 2, run scale 1.5 and weight 4, answer k's scale entry
// gathers 3 e_k here and gives 12 e_k in weigh_layouts, so all paths share the one multiplication
// by 4. Dense weights have no scale of their own.
CORVANE_PATH_LOOP
void LgmPlannedSums::add_unweighted(const Sum& sum, double adjoint) {
    double* unweighted = unweighted_.data() + adjoints_.stride * adjoints_.begin[sum.date];
    if (!sum.dense.empty()) plan_->add_exponentials(sum.date, path_, 0, sum.dense.size(), adjoint, unweighted);
    const LgmScaledWeights* scaled = scaled_.data() + sum.scaled_offset;
    for (std::size_t i = 0; i < sum.scaled_count; ++i) {
        plan_->add_exponentials(sum.date, path_, scaled[i].begin, scaled[i].end, adjoint * scaled[i].scale,
                                unweighted);
    }
}

// Needs the tape's sweep done. The phase moves on before the work, so after a failure below a
// second call raises a fault instead of adding part of the path twice.
CORVANE_PATH_LOOP
Result<void> LgmPlannedSums::add_adjoints() {
    expect(Phase::BetweenSums, "planned sums: adjoints added outside a path, inside a sum or twice for a path");
    expect_no_stray_partials();
    phase_ = Phase::Added;
    CORVANE_TRY(plan_->add_step_adjoints(path_, adjoints_));
    // The path's copies stay where they are from here to the next path.
    for (Sum& sum : sums_) {
        if (sum.reads == Sum::Reads::Copies) point_at_copies(sum);
    }
    for (const Sum& sum : sums_) {
        if (sum.node.is_null()) continue;
        const double adjoint = CORVANE_TRY(this_thread_tape().adjoint(sum.node));
        if (adjoint == 0.0) continue;
        CORVANE_ASSERT(sum.date < layouts_.size(), "a planned sum beyond the plan's dates");
        if (sum.reads != Sum::Reads::Layout) {
            plan_->add_adjoints(sum.date, path_, weights_of(sum), adjoint, adjoints_);
            continue;
        }
        add_unweighted(sum, adjoint);
        // The pairs in the two partial lists are the path's own and no layout holds them, so they
        // are weighted now; the other weights are emptied to keep them from counting twice.
        if (sum.count == 0 && sum.scales_count == 0) continue;
        LgmPlannedWeights rest = weights_of(sum);
        rest.dense = {};
        rest.scaled = {};
        rest.bases = {};
        plan_->add_adjoints(sum.date, path_, rest, adjoint, adjoints_);
    }
    return {};
}

// Multiplies the gathered sums by their kept weights and zeroes them for the next run. Dates of
// another kind have nothing gathered, since only sums read by layout add there.
void LgmPlannedSums::weigh_layouts() {
    for (std::size_t s = 0; s < layouts_.size(); ++s) {
        const DateLayout& layout = layouts_[s];
        if (layout.kind != DateLayout::Kind::Kept) continue;
        const std::size_t stride = adjoints_.stride;
        double* pairs = adjoints_.at(s);
        double* unweighted = unweighted_.data() + stride * adjoints_.begin[s];
        // Bases come first, because the loop over the runs zeroes what they read. With stride 2,
        // factor 3 reads entry 6, its scale's sum; 8 gathered there and a per_exponential of 0.5
        // add 4 to the basis.
        for (const LinkedBases& linked : layout.bases) {
            for (std::uint32_t i = 0; i < linked.count; ++i) {
                const LgmBasisWeight& w = linked.weights[i];
                adjoints_.bases[w.basis] += w.per_exponential * unweighted[stride * w.factor];
            }
        }
        for (const ConstantRun& run : layout.runs) {
            for (std::uint32_t k = run.begin; k < run.end; ++k) {
                const double weight = run.weights[k - run.begin];
                for (std::size_t i = stride * k; i < stride * (k + 1); ++i) {
                    pairs[i] += weight * unweighted[i];
                    unweighted[i] = 0.0;
                }
            }
        }
    }
}

// Layouts still point at the kept weights here, so those are cleared only by the next start. The
// numbers go back to zero but the shape stays, which start relies on when it finds HandedOver.
void LgmPlannedSums::hand_over(LgmPlannedAdjoints& into) {
    expect_path_done("handed over");
    expect_no_stray_partials();
    weigh_layouts();
    into.add(adjoints_);
    std::fill(adjoints_.sums.begin(), adjoints_.sums.end(), 0.0);
    std::fill(adjoints_.steps.begin(), adjoints_.steps.end(), 0.0);
    std::fill(adjoints_.bases.begin(), adjoints_.bases.end(), 0.0);
    phase_ = Phase::HandedOver;
    keeping_ = false;
}

// Entries are matched by place alone, so a target that has a shape needs the same one in `other`;
// an empty `other` fails the assertion then.
void LgmPlannedAdjoints::add(const LgmPlannedAdjoints& other) {
    if (begin.empty() && sums.empty() && steps.empty() && bases.empty()) {
        *this = other;
        return;
    }
    CORVANE_ASSERT(begin == other.begin && stride == other.stride && sums.size() == other.sums.size() &&
                       steps.size() == other.steps.size() && bases.size() == other.bases.size(),
                   "planned adjoints of another plan");
    for (std::size_t i = 0; i < sums.size(); ++i) sums[i] += other.sums[i];
    for (std::size_t i = 0; i < steps.size(); ++i) steps[i] += other.steps[i];
    for (std::size_t i = 0; i < bases.size(); ++i) bases[i] += other.bases[i];
}

}  // namespace corvane
