#include "xva/claim_readings.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <variant>

namespace corvane {

namespace {

// Calls `read(date, place)` for each answer a claim reading its rows reads at date
// j: its own (and a scripted product's events), the fixing date's of a rate fixed
// on the path, and the discount to the end of a period compounding on the path.
// Places past a date's list are skipped: valuing refuses them.
template <class Read>
void visit_row_reads(const CashflowClaim& claim, std::size_t j, const std::vector<std::vector<std::uint32_t>>& answers,
                     const Read& read) {
    if (!claim.request_slot) return;
    const auto read_request = [&](std::size_t date, std::size_t request) {
        if (date >= answers.size()) return;
        const std::size_t place = answer_place(answers[date], request);
        if (place < answers[date].size()) read(date, place);
    };
    read_request(j, *claim.request_slot);
    if (const auto* scripted = std::get_if<ScriptedClaim>(&claim.evaluation_strategy)) {
        const std::size_t events = scripted->product ? scripted->product->event_count() : 0;
        for (std::size_t k = 1; k <= events; ++k) read_request(j, *claim.request_slot + k);
    }
    if (claim.fixed_at(j)) read_request(*claim.fixing_exposure_date, *claim.request_slot);
    if (claim.running) read_request(j, claim.running->end_slot);
}

// Per currency other than the model's `currency` of the claims alive at a date, the
// row of the first such claim that has one: its response carries the date's FX rate
// for all of them.
struct FxRow {
    Currency currency = Currency::USD;
    std::size_t row = 0;
};
std::vector<FxRow> converted_fx_rows(const std::vector<AliveClaim>& alive, Currency currency) {
    std::vector<FxRow> rows;
    for (const AliveClaim& entry : alive) {
        if (entry.claim->currency == currency || !entry.row || !entry.claim->request_slot) continue;
        const bool seen = std::any_of(rows.begin(), rows.end(),
                                      [&](const FxRow& row) { return row.currency == entry.claim->currency; });
        if (!seen) rows.push_back({entry.claim->currency, *entry.row});
    }
    return rows;
}

// Moves the date's entries worth a constant times one bond into dense weights,
// which a path applies without looking at the entries.
void gather_bond_weights(DateReadings& date, std::size_t answers, bool trim) {
    std::vector<PlannedClaims> kept;
    kept.reserve(date.planned.size());
    for (const PlannedClaims& entry : date.planned) {
        if (entry.forward != PlannedClaims::none || entry.discount == PlannedClaims::none) {
            kept.push_back(entry);
            continue;
        }
        if (date.bond_weights.empty()) date.bond_weights.assign(answers, 0.0);
        date.bond_weights[entry.discount] += entry.fixed;
    }
    if (trim && !date.bond_weights.empty()) {
        // The answers of other states, which the set's own-currency claims mostly leave
        // alone, are then not read.
        const double* weights = date.bond_weights.data();
        std::size_t first = 0;
        std::size_t last = answers;
        while (first < last && weights[first] == 0.0) ++first;
        while (last > first && weights[last - 1] == 0.0) --last;
        date.trimmed = true;
        date.bonds_begin = static_cast<std::uint32_t>(first);
        date.bonds_end = static_cast<std::uint32_t>(last);
    }
    date.planned = std::move(kept);
}

// One exposure date's readings (plan_claim_readings), made claim by claim in
// schedule order: the claims read by index in entries by discount and forward, the
// claims in other currencies grouped per currency, the rest reading their rows.
class DateReadingsBuilder {
public:
    DateReadingsBuilder(const ExposureContext& context, const LgmMarketModel& model,
                        const std::map<const CashflowClaim*, std::uint32_t>& discount_slots, std::size_t j,
                        const std::vector<ClaimReading>* chosen, DateReadings& date)
        : context_(context), model_(model), discount_slots_(discount_slots), j_(j), chosen_(chosen), date_(date),
          planned_(model.has_response_plan() && j < model.active_requests().size() && j < context.answers.size()),
          plan_(model.planned()), answers_(planned_ ? plan_.answer_count(j) + 1 : 0),
          by_discount_(answers_, PlannedClaims::none),
          fx_rows_(planned_ ? converted_fx_rows(context.claim_schedule[j], model.currency()) : std::vector<FxRow>{}) {}

    void add(std::uint32_t e) {
        const AliveClaim& alive = context_.claim_schedule[j_][e];
        date_.alive = true;
        ClaimReading reading = ClaimReading::Rows;
        if (planned_ && chosen_ != nullptr) {
            CORVANE_ASSERT(e < chosen_->size(), "a claim's reading chosen for another schedule");
            reading = (*chosen_)[e];
        } else if (planned_) {
            reading = claim_reading(alive, j_, context_.answers[j_].size(), model_);
        }
        switch (reading) {
            case ClaimReading::Linear:
                add_by_index(alive);
                break;
            case ClaimReading::Running:
                add_running(alive);
                break;
            case ClaimReading::Rows:
                add_row_claim(e, *alive.claim);
                break;
        }
    }

    void finish() {
        close_converting();
        if (planned_) gather_bond_weights(date_, plan_.answer_count(j_), !plan_.on_one_state(j_));
    }

private:
    // The claims in one other currency.
    struct Converting {
        ConvertedClaims claims;
        std::vector<PlannedClaims> planned;
        std::vector<PlannedRunning> running;
        LgmFoldedBases bases;
        // Per discount place, its first entry; per entry, the next of its discount.
        std::vector<std::uint32_t> by_discount;
        std::vector<std::uint32_t> next_of_discount;
    };

    // Places are answers of the date, or none (the last place).
    std::uint32_t place(std::uint32_t k) const {
        return k == PlannedClaims::none ? static_cast<std::uint32_t>(answers_ - 1) : k;
    }

    // The set's entry of (forward, discount): its first entry of that discount, which
    // any claim of that discount joins while the entry's forward is unset or the
    // claim's, then the set's further entries of that discount, one per forward, each
    // linked to the next.
    std::uint32_t entry_of(std::uint32_t forward, std::uint32_t discount) {
        std::uint32_t& first = by_discount_[place(discount)];
        const auto added = static_cast<std::uint32_t>(date_.planned.size());
        if (first != PlannedClaims::none) {
            if (forward == PlannedClaims::none) return first;
            std::uint32_t last = first;
            for (std::uint32_t g = first; g != PlannedClaims::none; g = next_of_discount_[g]) {
                if (date_.planned[g].forward == forward) return g;
                last = g;
            }
            if (date_.planned[first].forward == PlannedClaims::none) {
                date_.planned[first].forward = forward;
                return first;
            }
            next_of_discount_[last] = added;
        } else {
            first = added;
        }
        date_.planned.push_back({forward, discount, 0.0, 0.0});
        next_of_discount_.push_back(PlannedClaims::none);
        return added;
    }

    Converting& converting_of(Currency currency) {
        for (Converting& group : converting_) {
            if (group.claims.currency == currency) return group;
        }
        const auto fx = std::find_if(fx_rows_.begin(), fx_rows_.end(),
                                     [&](const FxRow& row) { return row.currency == currency; });
        CORVANE_ASSERT(fx != fx_rows_.end(), "a converted claim without the row of its FX rate");
        converting_.emplace_back();
        converting_.back().claims.currency = currency;
        converting_.back().claims.fx_row = static_cast<std::uint32_t>(fx->row);
        converting_.back().claims.fx_factor = model_.fx_state_factor(j_, fx->row);
        CORVANE_ASSERT(converting_.back().claims.fx_factor || plan_.writes_response(j_, fx->row),
                       "converted claims read an FX rate their plan leaves unwritten");
        return converting_.back();
    }

    // The group's entry of (forward, discount), added after the others when new.
    static PlannedClaims& converted_entry(Converting& group, std::size_t answers, std::uint32_t forward,
                                          std::uint32_t discount) {
        if (group.by_discount.empty()) group.by_discount.assign(answers, PlannedClaims::none);
        const std::uint32_t at = discount == PlannedClaims::none ? static_cast<std::uint32_t>(answers - 1) : discount;
        std::uint32_t* link = &group.by_discount[at];
        for (; *link != PlannedClaims::none; link = &group.next_of_discount[*link]) {
            if (group.planned[*link].forward == forward) return group.planned[*link];
        }
        *link = static_cast<std::uint32_t>(group.planned.size());
        group.planned.push_back({forward, discount, 0.0, 0.0});
        group.next_of_discount.push_back(PlannedClaims::none);
        return group.planned.back();
    }

    // The entry of (forward, discount) of the set's claims in the currency of `group`
    // (none: the model's).
    PlannedClaims& entry_for(Converting* group, std::uint32_t forward, std::uint32_t discount) {
        if (group != nullptr) return converted_entry(*group, answers_, forward, discount);
        return date_.planned[entry_of(forward, discount)];
    }

    // The converted claims, each currency's after the other's, in order of first claim.
    void close_converting() {
        for (Converting& group : converting_) close_group(group);
        converting_.clear();
    }

    void close_group(Converting& group) {
        // Entries worth a constant times one bond become weights on the bonds they read.
        const auto by_bond = [](const PlannedClaims& entry) {
            return entry.forward == PlannedClaims::none && entry.discount != PlannedClaims::none;
        };
        std::uint32_t first = PlannedClaims::none;
        std::uint32_t last = 0;
        for (const PlannedClaims& entry : group.planned) {
            if (!by_bond(entry)) continue;
            first = std::min(first, entry.discount);
            last = std::max(last, entry.discount + 1);
        }
        group.claims.planned_begin = static_cast<std::uint32_t>(date_.converted_planned.size());
        if (first != PlannedClaims::none) {
            const auto offset = static_cast<std::uint32_t>(date_.converted_bond_weights.size());
            group.claims.bond_weights = offset;
            group.claims.bonds_begin = first;
            group.claims.bonds_end = last;
            date_.converted_bond_weights.resize(offset + (last - first), 0.0);
            for (const PlannedClaims& entry : group.planned) {
                if (!by_bond(entry)) {
                    date_.converted_planned.push_back(entry);
                    continue;
                }
                date_.converted_bond_weights[offset + (entry.discount - first)] += entry.fixed;
            }
        } else {
            date_.converted_planned.insert(date_.converted_planned.end(), group.planned.begin(), group.planned.end());
        }
        group.claims.planned_end = static_cast<std::uint32_t>(date_.converted_planned.size());
        group.claims.running_begin = static_cast<std::uint32_t>(date_.converted_running.size());
        date_.converted_running.insert(date_.converted_running.end(), group.running.begin(), group.running.end());
        group.claims.running_end = static_cast<std::uint32_t>(date_.converted_running.size());
        group.claims.bases_begin = static_cast<std::uint32_t>(date_.converted_basis_weights.size());
        date_.converted_basis_weights.append(group.bases);
        group.claims.bases_end = static_cast<std::uint32_t>(date_.converted_basis_weights.size());
        date_.converted.push_back(group.claims);
    }

    // A claim that reads its answer rows, each of which a planned path writes.
    void add_row_claim(std::uint32_t e, const CashflowClaim& claim) {
        if (planned_) {
            visit_row_reads(claim, j_, context_.answers, [&](std::size_t date, std::size_t place) {
                CORVANE_ASSERT(plan_.writes_response(date, place),
                               "a claim reads a response its plan leaves unwritten");
            });
        }
        const auto slot = discount_slots_.find(&claim);
        date_.others.push_back({e, slot != discount_slots_.end() ? slot->second : PlannedClaims::none,
                                claim.running_coupon(j_, &context_.answers)});
    }

    // A planned answer's discount at place `place` of the date's active requests.
    std::uint32_t discount_at(std::size_t place) const {
        if (place >= model_.active_requests()[j_].size()) return PlannedClaims::none;
        return plan_.discount(j_, place);
    }

    // A floating coupon compounding on the path: its discounts by index; the forward
    // its request asks goes unread.
    void add_running(const AliveClaim& alive) {
        const CashflowClaim& claim = *alive.claim;
        CORVANE_ASSERT(plan_.from_answers(j_, *alive.row),
                       "a running claim read by index from an answer its plan does not give");
        PlannedRunning running{PlannedClaims::none, PlannedClaims::none, *claim.running_coupon(j_, &context_.answers)};
        running.discount = discount_at(running.coupon.places[0]);
        running.end = discount_at(running.coupon.places[1]);
        // Paid at its period's end on the curve it compounds on, or on another curve
        // whose bond there has the same state and slope (the discount over the end
        // bond is then the ratio of their scales): its discount part joins the set's
        // constant weights.
        const std::uint32_t bond = running.discount;
        const bool by_scales = bond != running.end && plan_.bonds_share_exponential(j_, bond, running.end);
        const bool paid_at_end = bond != PlannedClaims::none && (bond == running.end || by_scales);
        const double on_bond = running.coupon.notional * (running.coupon.spread * running.coupon.tau - 1.0);
        if (by_scales) {
            const double discount_scale = plan_.scale(j_, bond);
            const double end_scale = plan_.scale(j_, running.end);
            running.growth_only = true;
            running.by_scales = true;
            running.ratio = discount_scale / end_scale;
            running.per_discount_scale = 1.0 / discount_scale;
            running.per_end_scale = -1.0 / end_scale;
        } else if (paid_at_end) {
            running.discount = PlannedClaims::none;
            running.end = PlannedClaims::none;
            running.growth_only = true;
        }
        if (claim.currency != model_.currency()) {
            Converting& group = converting_of(claim.currency);
            if (paid_at_end) converted_entry(group, answers_, PlannedClaims::none, bond).fixed += on_bond;
            group.running.push_back(running);
            return;
        }
        if (paid_at_end) date_.planned[entry_of(PlannedClaims::none, bond)].fixed += on_bond;
        date_.running_planned.push_back(running);
    }

    // A claim read by its linear terms: N (a + b F) tau D joins the set's entry of its
    // forward and discount.
    void add_by_index(const AliveClaim& alive) {
        const CashflowClaim& claim = *alive.claim;
        const std::size_t row = *alive.row;
        CORVANE_ASSERT(plan_.from_answers(j_, row),
                       "a claim read by index from an answer its plan does not give");
        const LinearTerms terms = *claim.linear_terms();
        double fixed = terms.fixed();
        double per_forward = terms.per_forward();
        std::uint32_t forward = terms.forward ? plan_.forward(j_, row) : PlannedClaims::none;
        Converting* group = claim.currency != model_.currency() ? &converting_of(claim.currency) : nullptr;
        const std::uint32_t start_bond = terms.forward ? plan_.start_bond(j_, row) : PlannedClaims::none;
        if (start_bond != PlannedClaims::none) {
            // F D = (P(t, start) - D) / forward accrual: two bonds, the first times the
            // period's basis where it is another curve's.
            double on_start_bond = 0.0;
            const double per_bond = plan_.fold_forward_on_start_bond(
                j_, row, per_forward, on_start_bond, group != nullptr ? group->bases : date_.basis_weights);
            entry_for(group, PlannedClaims::none, start_bond).fixed += on_start_bond;
            fixed -= per_bond;
            per_forward = 0.0;
            forward = PlannedClaims::none;
        }
        PlannedClaims& entry = entry_for(group, forward, plan_.discount(j_, row));
        entry.fixed += fixed;
        entry.per_forward += per_forward;
    }

    const ExposureContext& context_;
    const LgmMarketModel& model_;
    const std::map<const CashflowClaim*, std::uint32_t>& discount_slots_;
    std::size_t j_;
    const std::vector<ClaimReading>* chosen_;  // the date's readings as chosen before, if given
    DateReadings& date_;
    bool planned_;
    const LgmPlannedView plan_;  // the model's plan, taken once: each view shares the plan it reads
    std::size_t answers_;  // the date's answers and none
    std::vector<std::uint32_t> by_discount_;       // per discount place, the set's first entry
    std::vector<std::uint32_t> next_of_discount_;  // per entry of the date, the next of its discount
    std::vector<FxRow> fx_rows_;
    std::vector<Converting> converting_;
};

}  // namespace

ClaimReading claim_reading(const AliveClaim& alive, std::size_t j, std::size_t answers, const LgmMarketModel& model) {
    const CashflowClaim& claim = *alive.claim;
    if (!claim.request_slot || !alive.row || *alive.row >= answers || claim.spread_discount) return ClaimReading::Rows;
    if (claim.runs_at(j)) {
        return std::holds_alternative<FloatingRate>(claim.evaluation_strategy) ? ClaimReading::Running
                                                                               : ClaimReading::Rows;
    }
    if (claim.fixed_at(j)) return ClaimReading::Rows;
    const std::optional<LinearTerms> terms = claim.linear_terms();
    if (!terms) return ClaimReading::Rows;
    // An instantaneous rate is answered from the path's state, not from its planned answers.
    if (terms->forward && claim.fixing_index) {
        const ForwardPeriod period = claim.forward_period();
        if (model.forward_times(period.start, period.end).instantaneous()) return ClaimReading::Rows;
    }
    return ClaimReading::Linear;
}

IndexReadAnswers index_read_answers(const ExposureContext& context, const LgmMarketModel& model,
                                    const DateWalked& walked) {
    const std::size_t m = context.answers.size();
    using ForwardUse = LgmForwardUse;
    IndexReadAnswers reads{std::vector<std::vector<bool>>(m), std::vector<std::vector<ForwardUse>>(m), {}};
    std::vector<std::vector<bool>>& planned = reads.planned;
    std::vector<std::vector<char>> in_rows(m);  // per date and answer, whether some claim reads its row
    for (std::size_t j = 0; j < m; ++j) {
        planned[j].assign(context.answers[j].size(), false);
        in_rows[j].assign(context.answers[j].size(), 0);
        reads.forward_uses[j].assign(context.answers[j].size(), ForwardUse::None);
    }
    reads.readings.resize(std::min(context.claim_schedule.size(), m));
    for (std::size_t j = 0; j < reads.readings.size(); ++j) {
        reads.readings[j].reserve(context.claim_schedule[j].size());
        for (const AliveClaim& entry : context.claim_schedule[j]) {
            const CashflowClaim& claim = *entry.claim;
            const ClaimReading reading = claim_reading(entry, j, planned[j].size(), model);
            reads.readings[j].push_back(reading);
            switch (reading) {
                case ClaimReading::Linear:
                    planned[j][*entry.row] = true;
                    reads.forward_uses[j][*entry.row] = ForwardUse::TimesDiscount;
                    break;
                case ClaimReading::Running: {
                    planned[j][*entry.row] = true;
                    const std::size_t end = answer_place(context.answers[j], claim.running->end_slot);
                    if (end < planned[j].size()) planned[j][end] = true;
                    break;
                }
                case ClaimReading::Rows:
                    visit_row_reads(claim, j, context.answers,
                                    [&](std::size_t date, std::size_t place) { in_rows[date][place] = 1; });
                    break;
            }
        }
        for (const FxRow& fx : converted_fx_rows(context.claim_schedule[j], model.currency())) {
            if (fx.row < in_rows[j].size() && !model.fx_state_factor(j, fx.row)) in_rows[j][fx.row] = 1;
        }
        if (walked) walked(j);
    }
    if (const CsaRecord* record = context.csa_record) {
        for (std::size_t k = 0; k < record->remuneration_requests.size() && k < m; ++k) {
            const std::size_t place = answer_place(context.answers[k], record->remuneration_requests[k]);
            if (place < in_rows[k].size()) in_rows[k][place] = 1;
        }
    }
    for (std::size_t j = 0; j < m; ++j) {
        for (std::size_t r = 0; r < planned[j].size(); ++r) {
            if (in_rows[j][r] != 0) planned[j][r] = false;
        }
    }
    return reads;
}

std::vector<const AliveClaim*> discounted_claims(const ClaimSchedule& schedule) {
    std::vector<const AliveClaim*> claims;
    std::set<const CashflowClaim*> seen;
    for (const std::vector<AliveClaim>& alive : schedule) {
        for (const AliveClaim& entry : alive) {
            const CashflowClaim* claim = entry.claim;
            if (claim->spread_discount && claim->spread_discount->recorded() && seen.insert(claim).second) {
                claims.push_back(&entry);
            }
        }
    }
    return claims;
}

ClaimReadings plan_claim_readings(const ExposureContext& context, const LgmMarketModel& model,
                                  const std::vector<const AliveClaim*>& discounted, const DateWalked& walked,
                                  const ClaimReadingTable* chosen) {
    std::map<const CashflowClaim*, std::uint32_t> discount_slots;
    for (const AliveClaim* entry : discounted) {
        discount_slots.emplace(entry->claim, static_cast<std::uint32_t>(discount_slots.size()));
    }
    ClaimReadings readings(context.claim_schedule.size());
    for (std::size_t j = 0; j < context.claim_schedule.size(); ++j) {
        const std::vector<ClaimReading>* date_chosen = chosen != nullptr && j < chosen->size() ? &(*chosen)[j] : nullptr;
        DateReadingsBuilder date(context, model, discount_slots, j, date_chosen, readings[j]);
        for (std::size_t e = 0; e < context.claim_schedule[j].size(); ++e) date.add(static_cast<std::uint32_t>(e));
        date.finish();
        if (walked) walked(j);
    }
    return readings;
}

}  // namespace corvane
