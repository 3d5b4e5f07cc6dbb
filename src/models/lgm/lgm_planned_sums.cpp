#include "models/lgm/lgm_planned_sums.hpp"

namespace corvane {

void LgmPlannedSums::expect(Phase phase, const char* misuse) const {
    if (phase_ != phase) raise_internal_fault(misuse);
}

void LgmPlannedSums::start(const LgmMarketModel& model) {
    model_ = &model;
    // A chunk's sums are as large as the plan: kept from the chunk before, zeroed by
    // its hand-over, they cost no allocation and no fresh pages.
    if (phase_ != Phase::HandedOver || !model.has_plan_shape(adjoints_)) adjoints_ = model.planned_adjoints();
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

Result<void> LgmPlannedSums::add_adjoints() {
    expect(Phase::BetweenSums, "planned sums: adjoints added outside a run or inside a sum");
    CORVANE_TRY(model_->add_step_adjoints(path_, adjoints_));
    for (const Sum& sum : sums_) {
        if (sum.node.is_null()) continue;
        const double adjoint = CORVANE_TRY(this_thread_tape().adjoint(sum.node));
        if (adjoint == 0.0) continue;
        model_->add_planned_adjoints(sum.date, path_, weights_of(sum), adjoint, adjoints_);
    }
    return {};
}

Result<void> LgmPlannedSums::hand_over() {
    expect(Phase::BetweenSums, "planned sums: handed over outside a run or inside a sum");
    CORVANE_TRY(model_->hand_over_planned_adjoints(adjoints_));
    phase_ = Phase::HandedOver;
    return {};
}

}  // namespace corvane
