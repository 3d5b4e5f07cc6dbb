#include "pricers/rates/discounting_plan.hpp"

#include <algorithm>
#include <array>

#include "ad/tape.hpp"
#include "rates/yieldtermstructure/discount_term_structure.hpp"

namespace corvane {

namespace {

std::uint32_t curve_of(std::uint64_t key) { return std::uint32_t(key); }
Date date_of(std::uint64_t key) { return Date::from_serial(std::int32_t(std::uint32_t(key >> 32) ^ 0x80000000u)); }

}  // namespace

DiscountingPlan::DiscountingPlan(std::size_t flows) {
    terms_.reserve(flows);
    // A flow reads at most three discount factors (start, end, payment).
    read_room_ = 3 * flows;
    reads_ = std::make_unique_for_overwrite<Read[]>(read_room_);
}

void DiscountingPlan::grow_reads() {
    const std::size_t room = 2 * read_room_ + 8;
    auto reads = std::make_unique_for_overwrite<Read[]>(room);
    std::copy(reads_.get(), reads_.get() + read_count_, reads.get());
    reads_ = std::move(reads);
    read_room_ = room;
}

std::uint32_t DiscountingPlan::curve(const YieldTermStructure<DualFwd>& curve) {
    for (std::size_t i = 0; i < curves_.size(); ++i) {
        if (curves_[i] == &curve) return std::uint32_t(i);
    }
    curves_.push_back(&curve);
    return std::uint32_t(curves_.size() - 1);
}

std::uint32_t DiscountingPlan::fx(const DualFwd& rate) {
    fx_.push_back(rate);
    return std::uint32_t(fx_.size() - 1);
}

void DiscountingPlan::end_leg() {
    // Insertion sort: a coupon's dates are out of order only with its neighbours',
    // so this is linear in the leg's reads, and a schedule's reads, already in
    // order, are only compared. The legs' runs are merged when the slots are
    // assigned.
    Read* const first = reads_.get() + leg_start_;
    Read* const last = reads_.get() + read_count_;
    for (Read* i = first; i != last; ++i) {
        if (i == first || !(i->key < (i - 1)->key)) continue;
        const Read read = *i;
        Read* j = i;
        for (; j != first && read.key < (j - 1)->key; --j) *j = *(j - 1);
        *j = read;
    }
    if (leg_start_ != read_count_) {
        if (runs_ < run_ends_.size()) {
            run_ends_[runs_++] = read_count_;
        } else {
            // A third leg or more joins the second run.
            std::inplace_merge(reads_.get() + run_ends_[0], first, last,
                               [](const Read& a, const Read& b) { return a.key < b.key; });
            run_ends_[1] = read_count_;
        }
    }
    leg_start_ = read_count_;
}

void DiscountingPlan::add_amount(double sign, const DualFwd& amount, const Payment& payment) {
    if (!amount.has_node()) {
        add_amount(sign, amount.v(), payment);
        return;
    }
    active_.push_back(amount);
    Term& term = new_term(Kind::Active, sign, payment);
    term.amount = double(active_.size() - 1);
}

void DiscountingPlan::assign_slots() {
    if (leg_start_ != read_count_) end_leg();
    slot_of_read_.resize(read_count_);
    // The legs' sorted runs (at most two) merged in one pass; equal keys share one slot.
    const std::size_t n = read_count_;
    const std::size_t a_end = runs_ > 1 ? run_ends_[0] : n;
    slot_keys_.resize(n);
    std::size_t slots = 0;
    for (std::size_t a = 0, b = a_end; a != a_end || b != n;) {
        const bool from_b = a == a_end || (b != n && reads_[b].key < reads_[a].key);
        const auto& [key, number] = reads_[from_b ? b++ : a++];
        if (slots == 0 || slot_keys_[slots - 1] != key) slot_keys_[slots++] = key;
        slot_of_read_[number] = std::uint32_t(slots - 1);
    }
    slot_keys_.resize(slots);
    for (Term& term : terms_) {
        term.pay = slot_of_read_[term.pay];
        if (term.kind == Kind::Forward) {
            term.start = slot_of_read_[term.start];
            term.end = slot_of_read_[term.end];
        }
    }
}

Result<void> DiscountingPlan::read_slots(bool recording) {
    discount_factors_.resize(slot_keys_.size());
    // A slot's weights stay "not walked" unless its curve's walk covers it.
    if (recording) slot_weights_.assign(slot_keys_.size(), PillarWeights{});
    std::vector<PillarWeights> scattered_weights;
    std::vector<Date> dates;
    dates.reserve(slot_keys_.size());
    std::vector<std::uint32_t> slots;
    std::vector<DualFwd> values;
    for (std::uint32_t c = 0; c < curves_.size(); ++c) {
        const YieldTermStructure<DualFwd>& curve = *curves_[c];
        const auto* pillars = dynamic_cast<const DiscountTermStructure<DualFwd>*>(&curve);
        // With one curve every slot is its own, in date order.
        const bool all = curves_.size() == 1;
        dates.clear();
        slots.clear();
        for (std::uint32_t slot = 0; slot < slot_keys_.size(); ++slot) {
            if (!all && curve_of(slot_keys_[slot]) != c) continue;
            dates.push_back(date_of(slot_keys_[slot]));
            if (!all) slots.push_back(slot);
        }
        std::span<DualFwd> out(discount_factors_);
        std::span<PillarWeights> weights(slot_weights_);
        if (!all) {
            values.resize(dates.size());
            out = values;
            scattered_weights.resize(dates.size());
            weights = scattered_weights;
        }
        if (pillars != nullptr && recording) {
            // Plain reads with their pillar weights: the total's node reaches the
            // pillars directly, and no read adds a node of its own.
            CORVANE_TRY(pillars->discount_factors_at(dates, out, weights));
        } else if (pillars != nullptr) {
            CORVANE_TRY(pillars->discount_factors_at(dates, out));
        } else {
            for (std::size_t i = 0; i < dates.size(); ++i) out[i] = CORVANE_TRY(curve.discount_factor(dates[i]));
        }
        if (!all) {
            for (std::size_t i = 0; i < dates.size(); ++i) discount_factors_[slots[i]] = values[i];
            if (recording) {
                for (std::size_t i = 0; i < dates.size(); ++i) slot_weights_[slots[i]] = scattered_weights[i];
            }
        }
    }
    return {};
}

Result<DualFwd> DiscountingPlan::total() {
    assign_slots();
    Tape& tape = this_thread_tape();
    const bool recording = tape.recording();
    CORVANE_TRY(read_slots(recording));
    // d total / d discount factor per slot, d total / d FX rate per rate.
    std::vector<double> slot_partials, fx_partials;
    std::optional<NodeBuilder> node;
    if (recording) {
        slot_partials.assign(slot_keys_.size(), 0.0);
        fx_partials.assign(fx_.size(), 0.0);
        node.emplace(tape);
        node->reserve(slot_keys_.size() + fx_.size() + active_.size());
    }
    double total = 0.0;
    for (const Term& term : terms_) {
        const double discount = discount_factors_[term.pay].v();
        const double fx = term.fx < 0 ? 1.0 : fx_[std::size_t(term.fx)].v();
        double amount = term.amount;
        double start = 0.0, end = 0.0;
        if (term.kind == Kind::Active) {
            amount = active_[std::size_t(term.amount)].v();
        } else if (term.kind == Kind::Forward) {
            start = discount_factors_[term.start].v();
            end = discount_factors_[term.end].v();
            const double ratio = start / end;
            if (term.positive_ratio && ratio <= 0.0) return CoreError::invalid_value("Positive compound factor required");
            amount = ((ratio - 1.0) / term.tau + term.spread) * term.scale;
        }
        const double value = term.fx < 0 ? amount * discount : (amount * fx) * discount;
        total = total + term.sign * value;
        if (!recording) continue;
        slot_partials[term.pay] += term.sign * (amount * fx);
        if (term.fx >= 0) fx_partials[std::size_t(term.fx)] += term.sign * (amount * discount);
        // d total / d amount.
        const double weight = term.sign * (fx * discount);
        if (term.kind == Kind::Active) {
            node->add_parent(active_[std::size_t(term.amount)].node(), weight);
        } else if (term.kind == Kind::Forward) {
            const double per_start = weight * term.scale / (term.tau * end);
            slot_partials[term.start] += per_start;
            slot_partials[term.end] -= per_start * start / end;
        }
    }
    if (!recording) return DualFwd(total);
    // A walked discount factor passes its partial on to the two pillars it stands
    // on; any other is a parent itself.
    std::vector<std::vector<double>> pillar_partials(curves_.size());
    for (std::size_t slot = 0; slot < slot_partials.size(); ++slot) {
        const PillarWeights& weights = slot_weights_[slot];
        if (!weights.walked) {
            if (slot_partials[slot] != 0.0) node->add_parent(discount_factors_[slot].node(), slot_partials[slot]);
            continue;
        }
        std::vector<double>& partials = pillar_partials[curve_of(slot_keys_[slot])];
        partials.resize(std::max(partials.size(), std::max(weights.anchor, weights.other) + 1), 0.0);
        partials[weights.anchor] += slot_partials[slot] * weights.to_anchor;
        partials[weights.other] += slot_partials[slot] * weights.to_other;
    }
    for (std::size_t c = 0; c < curves_.size(); ++c) {
        if (pillar_partials[c].empty()) continue;
        const auto& pillars = dynamic_cast<const DiscountTermStructure<DualFwd>&>(*curves_[c]).discount_factors();
        for (std::size_t k = 0; k < pillar_partials[c].size(); ++k) {
            if (pillar_partials[c][k] != 0.0) node->add_parent(pillars[k].node(), pillar_partials[c][k]);
        }
    }
    for (std::size_t i = 0; i < fx_.size(); ++i) node->add_parent(fx_[i].node(), fx_partials[i]);
    return DualFwd(total, tape.record(*node));
}

}  // namespace corvane
