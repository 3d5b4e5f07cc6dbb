#include "models/lgm/lgm_planned_sums.hpp"

#include <algorithm>

namespace corvane {

void LgmPlannedSums::expect(Phase phase, const char* misuse) const {
    if (phase_ != phase) raise_internal_fault(misuse);
}

void LgmPlannedSums::start(const LgmMarketModel& model) {
    model_ = &model;
    // A chunk's sums are as large as the plan: kept from the chunk before, zeroed by
    // its hand-over, they cost no allocation and no fresh pages.
    if (phase_ != Phase::HandedOver || !model.has_plan_shape(adjoints_)) {
        adjoints_ = model.planned_adjoints();
        unweighted_.assign(adjoints_.sums.size(), 0.0);
    }
    // The layouts are the last run's, whose readings may be gone.
    layouts_.resize(adjoints_.dates());
    for (DateLayout& layout : layouts_) {
        layout.kind = DateLayout::Kind::Unset;
        layout.runs.clear();
        layout.bases.clear();
    }
    phase_ = Phase::BetweenSums;
    path_.defer_step_partials = true;
    clear_path();
}

void LgmPlannedSums::clear_path() {
    expect(Phase::BetweenSums, "planned sums: a path cleared outside a run or inside a sum");
    sums_.clear();
    partials_.clear();
    scale_partials_.clear();
    scaled_.clear();
    bases_.clear();
}

void LgmPlannedSums::begin(std::size_t j) {
    expect(Phase::BetweenSums, "planned sums: a sum begun outside a run or inside another");
    phase_ = Phase::InSum;
    current_ = Sum{j, {}, partials_.size(), 0, {}, scaled_.size(), 0, bases_.size(), 0, scale_partials_.size(), 0};
}

LgmPlannedWeights LgmPlannedSums::weights_of(const Sum& sum) const {
    return LgmPlannedWeights{
        sum.dense,
        std::span<const std::pair<std::uint32_t, double>>(partials_).subspan(sum.offset, sum.count),
        std::span<const LgmScaledWeights>(scaled_).subspan(sum.scaled_offset, sum.scaled_count),
        std::span<const LgmScaledBasisWeights>(bases_).subspan(sum.bases_offset, sum.bases_count),
        std::span<const std::pair<std::uint32_t, double>>(scale_partials_).subspan(sum.scales_offset,
                                                                                    sum.scales_count)};
}

DualFwd LgmPlannedSums::finish(double value, NodeBuilder& node) {
    expect(Phase::InSum, "planned sums: a sum finished that was not begun");
    phase_ = Phase::BetweenSums;
    current_.count = partials_.size() - current_.offset;
    current_.scales_count = scale_partials_.size() - current_.scales_offset;
    current_.scaled_count = scaled_.size() - current_.scaled_offset;
    current_.bases_count = bases_.size() - current_.bases_offset;
    model_->push_planned_state_partials(current_.date, path_, weights_of(current_), node);
    const DualFwd sum(value, record_tape_node(node));
    current_.node = sum.node();
    sums_.push_back(current_);
    return sum;
}

LgmPlannedSums::ConstantRun LgmPlannedSums::run_of(const Sum& sum, std::size_t r) const {
    if (!sum.dense.empty()) {
        if (r == 0) return {sum.dense.data(), 0, static_cast<std::uint32_t>(sum.dense.size())};
        --r;
    }
    const LgmScaledWeights& scaled = scaled_[sum.scaled_offset + r];
    return {scaled.weights, scaled.begin, scaled.end};
}

double LgmPlannedSums::run_scale(const Sum& sum, std::size_t r) const {
    if (!sum.dense.empty()) {
        if (r == 0) return 1.0;
        --r;
    }
    return scaled_[sum.scaled_offset + r].scale;
}

void LgmPlannedSums::record_layout(const Sum& sum, DateLayout& layout) const {
    layout.kind = DateLayout::Kind::PerPath;
    const std::size_t answers = adjoints_.answers(sum.date);
    for (std::size_t r = 0; r < run_count(sum); ++r) {
        const ConstantRun run = run_of(sum, r);
        if (run.begin > run.end || run.end > answers) return;
        // Runs that share an answer would share its unweighted sums.
        for (const ConstantRun& other : layout.runs) {
            if (run.begin < other.end && other.begin < run.end) return;
        }
        layout.runs.push_back(run);
    }
    for (std::size_t i = 0; i < sum.bases_count; ++i) {
        const LgmScaledBasisWeights& bases = bases_[sum.bases_offset + i];
        const auto inside = [&](const ConstantRun& run) {
            return std::all_of(bases.weights, bases.weights + bases.count, [&](const LgmBasisWeight& w) {
                return run.begin <= w.factor && w.factor < run.end && w.basis < adjoints_.bases.size();
            });
        };
        std::size_t r = 0;
        while (r < layout.runs.size() && !(run_scale(sum, r) == bases.scale && inside(layout.runs[r]))) ++r;
        if (r == layout.runs.size()) return;
        layout.bases.push_back({bases.weights, bases.count, static_cast<std::uint32_t>(r)});
    }
    layout.kind = DateLayout::Kind::Kept;
}

bool LgmPlannedSums::has_layout(const Sum& sum, const DateLayout& layout) const {
    if (run_count(sum) != layout.runs.size() || sum.bases_count != layout.bases.size()) return false;
    for (std::size_t r = 0; r < layout.runs.size(); ++r) {
        if (!(run_of(sum, r) == layout.runs[r])) return false;
    }
    for (std::size_t i = 0; i < layout.bases.size(); ++i) {
        const LgmScaledBasisWeights& bases = bases_[sum.bases_offset + i];
        const LinkedBases& linked = layout.bases[i];
        if (bases.weights != linked.weights || bases.count != linked.count ||
            bases.scale != run_scale(sum, linked.run)) {
            return false;
        }
    }
    return true;
}

bool LgmPlannedSums::takes_layout(const Sum& sum) {
    CORVANE_ASSERT(sum.date < layouts_.size(), "a planned sum beyond the plan's dates");
    DateLayout& layout = layouts_[sum.date];
    if (layout.kind == DateLayout::Kind::Unset) record_layout(sum, layout);
    return layout.kind == DateLayout::Kind::Kept && has_layout(sum, layout);
}

Result<void> LgmPlannedSums::add_adjoints() {
    expect(Phase::BetweenSums, "planned sums: adjoints added outside a run or inside a sum");
    CORVANE_TRY(model_->add_step_adjoints(path_, adjoints_));
    for (const Sum& sum : sums_) {
        if (sum.node.is_null()) continue;
        const double adjoint = CORVANE_TRY(this_thread_tape().adjoint(sum.node));
        if (adjoint == 0.0) continue;
        LgmPlannedWeights weights = weights_of(sum);
        if (takes_layout(sum)) {
            double* unweighted = unweighted_.data() + 2 * adjoints_.begin[sum.date];
            for (std::size_t r = 0; r < run_count(sum); ++r) {
                const ConstantRun run = run_of(sum, r);
                model_->add_planned_exponentials(sum.date, path_, run.begin, run.end, adjoint * run_scale(sum, r),
                                                 unweighted);
            }
            weights.dense = {};
            weights.scaled = {};
            weights.bases = {};
            if (weights.sparse.empty() && weights.scales.empty()) continue;
        }
        model_->add_planned_adjoints(sum.date, path_, weights, adjoint, adjoints_);
    }
    return {};
}

void LgmPlannedSums::weigh_layouts() {
    for (std::size_t s = 0; s < layouts_.size(); ++s) {
        const DateLayout& layout = layouts_[s];
        if (layout.kind != DateLayout::Kind::Kept) continue;
        double* pairs = adjoints_.at(s);
        double* unweighted = unweighted_.data() + 2 * adjoints_.begin[s];
        for (const LinkedBases& linked : layout.bases) {
            for (std::uint32_t i = 0; i < linked.count; ++i) {
                const LgmBasisWeight& w = linked.weights[i];
                adjoints_.bases[w.basis] += w.per_exponential * unweighted[2 * w.factor];
            }
        }
        for (const ConstantRun& run : layout.runs) {
            for (std::uint32_t k = run.begin; k < run.end; ++k) {
                const double weight = run.weights[k - run.begin];
                pairs[2 * k] += weight * unweighted[2 * k];
                pairs[2 * k + 1] += weight * unweighted[2 * k + 1];
                unweighted[2 * k] = 0.0;
                unweighted[2 * k + 1] = 0.0;
            }
        }
    }
}

Result<void> LgmPlannedSums::hand_over() {
    expect(Phase::BetweenSums, "planned sums: handed over outside a run or inside a sum");
    weigh_layouts();
    CORVANE_TRY(model_->hand_over_planned_adjoints(adjoints_));
    phase_ = Phase::HandedOver;
    return {};
}

}  // namespace corvane
