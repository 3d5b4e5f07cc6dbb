/*
 * Builds a valuation as a list of terms that name their discount factors by slot number, then
 * turns the list into one signed total. While flows are added, each distinct key gets one slot and
 * nothing is read from a curve. The total then fills the slots curve by curve and walks the terms
 * over the numbers found, so all adding must come before it. When sensitivities are wanted, the
 * same walk gathers partial derivatives per slot and per FX rate, and the whole sum becomes a
 * single tape node.
 */
#include "pricers/rates/discounting_plan.hpp"

#include <algorithm>
#include <span>

#include "ad/tape.hpp"
#include "rates/yieldtermstructure/discount_term_structure.hpp"

namespace corvane {

// For 10 flows this makes room for 10 terms and 28 slots. The slot count is an estimate: look_up
// grows the room when it runs out.
DiscountingPlan::DiscountingPlan(std::size_t flows) {
    // Mostly a flow adds one new date, a floating coupon paid after its accrual end two.
    make_room(flows, 2 * flows + 8);
}

// Moves everything into one new block holding all five arrays. Terms, keys and dates are carried
// over; discount factors are not, because they are filled only once the slots are complete. Slot
// numbers held by terms stay valid since the order is kept.
void DiscountingPlan::make_room(std::size_t terms, std::size_t slots) {
    // A table at least one and a half times the slots keeps probes short.
    std::size_t table = 2;
    int bits = 1;
    // Keeps table equal to 2 to the power bits. For 28 slots the loop stops at the first power of
    // two not below 42, so table is 64 and bits is 6.
    for (; table < slots + slots / 2; table *= 2) ++bits;
    const std::size_t bytes = terms * sizeof(Term) + slots * (sizeof(std::uint64_t) + sizeof(DualFwd) + sizeof(Date)) +
                              table * sizeof(std::uint32_t);
    // The block starts uninitialised, so the hash table has to be zeroed below: a zero entry means
    // an empty bucket.
    auto storage = std::make_unique_for_overwrite<std::byte[]>(bytes);
    // Widest first, so that every array is aligned.
    static_assert(alignof(Term) == alignof(std::uint64_t) && alignof(DualFwd) <= alignof(std::uint64_t) &&
                  alignof(Date) >= alignof(std::uint32_t));
    auto* term_array = reinterpret_cast<Term*>(storage.get());
    auto* keys = reinterpret_cast<std::uint64_t*>(term_array + terms);
    auto* factors = reinterpret_cast<DualFwd*>(keys + slots);
    auto* dates = reinterpret_cast<Date*>(factors + slots);
    auto* entries = reinterpret_cast<std::uint32_t*>(dates + slots);
    std::copy(terms_, terms_ + term_count_, term_array);
    std::copy(slot_keys_, slot_keys_ + slot_count_, keys);
    std::copy(slot_dates_, slot_dates_ + slot_count_, dates);
    std::fill(entries, entries + table, 0u);
    // Frees the old block, so the copies above must be done by now.
    storage_ = std::move(storage);
    terms_ = term_array;
    term_room_ = terms;
    slot_keys_ = keys;
    discount_factors_ = factors;
    slot_dates_ = dates;
    table_ = entries;
    table_mask_ = table - 1;
    table_shift_ = 64 - bits;
    slot_room_ = slots;
    // Buckets depend on the table size, so every key is placed again rather than copied.
    for (std::size_t slot = 0; slot < slot_count_; ++slot) {
        std::size_t at = bucket_of(keys[slot]);
        while (entries[at] != 0) at = (at + 1) & table_mask_;
        entries[at] = std::uint32_t(slot + 1);
    }
}

// Returns the slot of a key, adding one if it is new. Only the key is compared, so equal keys must
// mean the same curve and date.
std::uint32_t DiscountingPlan::look_up(std::uint64_t key, Date date) {
    // Room for one more slot first (rarely needed: the room is made for the flows told of).
    if (slot_count_ == slot_room_) [[unlikely]] make_room(term_room_, 2 * slot_room_ + 8);
    // Computed after any growth, which changes the mask and the shift.
    std::size_t at = bucket_of(key);
    for (; table_[at] != 0; at = (at + 1) & table_mask_) {
        if (slot_keys_[table_[at] - 1] == key) return remember(key, table_[at] - 1);
    }
    const auto slot = std::uint32_t(slot_count_++);
    // Stored one higher than the slot, so that slot 0 differs from an empty bucket.
    table_[at] = slot + 1;
    slot_keys_[slot] = key;
    slot_dates_[slot] = date;
    return remember(key, slot);
}

// Curves are told apart by address and kept as bare pointers, so they must stay alive until the
// total has been read.
std::uint32_t DiscountingPlan::curve(const YieldTermStructure<DualFwd>& curve) {
    for (std::size_t i = 0; i < curves_.size(); ++i) {
        if (curves_[i] == &curve) return std::uint32_t(i);
    }
    curves_.push_back(&curve);
    return std::uint32_t(curves_.size() - 1);
}

// Equal rates are not merged: each call adds an entry with its own partial.
std::uint32_t DiscountingPlan::fx(const DualFwd& rate) {
    fx_.push_back(rate);
    return std::uint32_t(fx_.size() - 1);
}

void DiscountingPlan::add_amount(double sign, const DualFwd& amount, const Payment& payment) {
    if (!amount.has_node()) {
        add_amount(sign, amount.v(), payment);
        return;
    }
    active_.push_back(amount);
    Term& term = new_term(Kind::Active, sign, payment);
    // For an active amount this field holds its index in active_, which sum_terms casts back.
    term.amount = double(active_.size() - 1);
}

Result<void> DiscountingPlan::read_slots(bool recording) {
    const std::size_t n = slot_count_;
    // A slot's weights stay "not walked" unless its curve's walk covers it.
    if (recording) slot_weights_.assign(n, PillarWeights{});
    const auto read_curve = [&](const YieldTermStructure<DualFwd>& curve, std::span<const Date> dates,
                                std::span<DualFwd> out, std::span<PillarWeights> weights) -> Result<void> {
        const auto* pillars = dynamic_cast<const DiscountTermStructure<DualFwd>*>(&curve);
        if (pillars != nullptr && recording) {
            // Plain reads with their pillar weights: the total's node reaches the
            // pillars directly, and no read adds a node of its own.
            return pillars->discount_factors_at(dates, out, weights);
        }
        if (pillars != nullptr) return pillars->discount_factors_at(dates, out);
        for (std::size_t i = 0; i < dates.size(); ++i) out[i] = CORVANE_TRY(curve.discount_factor(dates[i]));
        return {};
    };
    // With one curve every slot is its own.
    if (curves_.size() == 1) {
        return read_curve(*curves_[0], std::span(slot_dates_, n), std::span(discount_factors_, n), slot_weights_);
    }
    // With several curves, the dates of each are gathered into one contiguous run, and the values
    // are scattered back to their slots.
    std::vector<Date> dates;
    std::vector<std::uint32_t> slots;
    std::vector<DualFwd> values;
    std::vector<PillarWeights> weights;
    for (std::uint32_t c = 0; c < curves_.size(); ++c) {
        dates.clear();
        slots.clear();
        for (std::uint32_t slot = 0; slot < n; ++slot) {
            if (curve_of(slot_keys_[slot]) != c) continue;
            dates.push_back(slot_dates_[slot]);
            slots.push_back(slot);
        }
        values.resize(dates.size());
        weights.resize(recording ? dates.size() : 0);
        CORVANE_TRY(read_curve(*curves_[c], dates, values, weights));
        for (std::size_t i = 0; i < dates.size(); ++i) discount_factors_[slots[i]] = values[i];
        if (recording) {
            for (std::size_t i = 0; i < dates.size(); ++i) slot_weights_[slots[i]] = weights[i];
        }
    }
    return {};
}

// Adds up sign x amount x FX rate x discount factor. The recording variant also accumulates the
// derivative of the total by each input.
template <bool Recording>
Result<double> DiscountingPlan::sum_terms(Partials& partials) const {
    double total = 0.0;
    for (const Term& term : std::span(terms_, term_count_)) {
        const double discount = discount_factors_[term.pay].v();
        const double fx = term.fx < 0 ? 1.0 : fx_[std::size_t(term.fx)].v();
        double amount = 0.0;
        double start = 0.0, end = 0.0;
        if (term.kind == Kind::Plain) {
            amount = term.amount;
        } else if (term.kind == Kind::Active) {
            amount = active_[std::size_t(term.amount)].v();
        } else {
            start = discount_factors_[term.start].v();
            end = discount_factors_[term.end].v();
            const double ratio = start / end;
            if (term.positive_ratio && ratio <= 0.0) return CoreError::invalid_value("Positive compound factor required");
            // With start 0.99, end 0.98, tau 0.5, no spread and scale 500000, the ratio is
            // 1.010204 and the amount about 10204.08.
            amount = ((ratio - 1.0) / term.tau + term.spread) * term.scale;
        }
        const double value = term.fx < 0 ? amount * discount : (amount * fx) * discount;
        total = total + term.sign * value;
        if constexpr (Recording) {
            // Added rather than assigned, because several flows can share a slot, and a coupon's
            // end slot can also be its payment slot.
            partials.slots[term.pay] += term.sign * (amount * fx);
            if (term.fx >= 0) partials.fx[std::size_t(term.fx)] += term.sign * (amount * discount);
            // d total / d amount.
            const double weight = term.sign * (fx * discount);
            if (term.kind == Kind::Active) {
                partials.node->add_parent(active_[std::size_t(term.amount)].node(), weight);
            } else if (term.kind == Kind::Forward) {
                // Derivative of the ratio's amount by start. In the example above, with weight 1,
                // it is about 1020408, and the derivative by end is about -1030820.
                const double per_start = weight * term.scale / (term.tau * end);
                partials.slots[term.start] += per_start;
                partials.slots[term.end] -= per_start * start / end;
            }
        }
    }
    return total;
}

Result<DualFwd> DiscountingPlan::total(TapeUse use) {
    const bool recording = use == TapeUse::WithSensitivities;
    CORVANE_TRY(read_slots(recording));
    if (!recording) {
        Partials none;
        // A price without a tape node.
        return DualFwd(CORVANE_TRY(sum_terms<false>(none)));
    }
    // d total / d discount factor per slot, d total / d FX rate per rate.
    std::vector<double> slot_partials(slot_count_, 0.0);
    std::vector<double> fx_partials(fx_.size(), 0.0);
    Tape& tape = this_thread_tape();
    NodeBuilder builder(tape);
    builder.reserve(slot_count_ + fx_.size() + active_.size());
    Partials partials{slot_partials, fx_partials, &builder};
    const double total = CORVANE_TRY(sum_terms<true>(partials));
    // A walked discount factor passes its partial on to the two pillars it stands
    // on; any other is a parent itself.
    std::vector<std::vector<double>> pillar_partials(curves_.size());
    for (std::size_t slot = 0; slot < slot_partials.size(); ++slot) {
        const PillarWeights& weights = slot_weights_[slot];
        if (!weights.walked) {
            if (slot_partials[slot] != 0.0) builder.add_parent(discount_factors_[slot].node(), slot_partials[slot]);
            continue;
        }
        std::vector<double>& on_pillars = pillar_partials[curve_of(slot_keys_[slot])];
        // Only ever grows, so partials gathered from earlier slots are kept.
        on_pillars.resize(std::max(on_pillars.size(), std::max(weights.anchor, weights.other) + 1), 0.0);
        // A slot partial of 100 with weights 0.6 and 0.4 adds 60 and 40. Neighbouring dates add to
        // the same pillars.
        on_pillars[weights.anchor] += slot_partials[slot] * weights.to_anchor;
        on_pillars[weights.other] += slot_partials[slot] * weights.to_other;
    }
    for (std::size_t c = 0; c < curves_.size(); ++c) {
        if (pillar_partials[c].empty()) continue;
        const auto& pillars = dynamic_cast<const DiscountTermStructure<DualFwd>&>(*curves_[c]).discount_factors();
        for (std::size_t k = 0; k < pillar_partials[c].size(); ++k) {
            if (pillar_partials[c][k] != 0.0) builder.add_parent(pillars[k].node(), pillar_partials[c][k]);
        }
    }
    for (std::size_t i = 0; i < fx_.size(); ++i) builder.add_parent(fx_[i].node(), fx_partials[i]);
    // Recorded last, once all parents are in; an error in the sum returns before this point.
    return DualFwd(total, tape.record(builder));
}

}  // namespace corvane
