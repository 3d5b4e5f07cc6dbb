#include "xva/path_exposures.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <variant>

#include "ad/composites.hpp"
#include "ad/expression.hpp"
#include "math/prefetch.hpp"
#include "models/lgm/normal_keys.hpp"

#include "xva/collateral_balance.hpp"

namespace corvane {

namespace {

const ScenarioRow* row_at(const PathResponses& rows, std::size_t date_index, std::size_t position) {
    if (date_index >= rows.size() || position >= rows[date_index].size()) return nullptr;
    return &rows[date_index][position];
}

// 1 / D, D the remuneration discount of the period ending at date j, read at j - 1.
Result<DualFwd> remuneration_growth(const CollateralRows& positions, const PathResponses& rows, std::size_t j) {
    if (j == 0) return DualFwd(1.0);
    const ScenarioRow* row =
        j - 1 < positions.remuneration.size() ? row_at(rows, j - 1, positions.remuneration[j - 1]) : nullptr;
    if (row == nullptr || !row->discount) return CoreError::evaluation("Missing CSA remuneration discount");
    const DualFwd& discount = *row->discount;
    if (!std::isfinite(discount.v()) || !(discount.v() > 0.0)) {
        return CoreError::invalid_value("CSA remuneration discount must be finite and positive");
    }
    return 1.0 / discount;
}

Result<std::optional<DualFwd>> collateral_fx(const CollateralRows& positions, const PathResponses& rows,
                                             std::size_t j) {
    if (positions.fx.empty()) return std::optional<DualFwd>();
    const ScenarioRow* row = j < positions.fx.size() ? row_at(rows, j, positions.fx[j]) : nullptr;
    if (row == nullptr || !row->fx_state) return CoreError::evaluation("Missing CSA collateral FX rate");
    const DualFwd& fx = *row->fx_state;
    if (!std::isfinite(fx.v()) || !(fx.v() > 0.0)) {
        return CoreError::invalid_value("CSA collateral FX rate must be finite and positive");
    }
    return std::optional<DualFwd>(fx);
}

// Whether the claim's value at date j on every path is a product of its planned
// forward and discount with its constants and FX rate (push_value_at's kinds, its
// rate forecast over a period of some length, neither fixed nor compounding on the
// path by then).
bool reads_planned_answers(const CashflowClaim& claim, std::size_t j) {
    if (!claim.request_slot || claim.spread_discount || claim.runs_at(j) || claim.fixed_at(j)) return false;
    if (std::holds_alternative<KnownAmount>(claim.evaluation_strategy)) return true;
    if (!std::holds_alternative<FloatingRate>(claim.evaluation_strategy)) return false;
    if (claim.known_rate || (claim.accrued_factor && claim.accrued_start)) return false;
    if (!claim.fixing_index) return true;  // no forward asked: a rate of 0
    // The forward's period as the claim's request asks it.
    const Date fixing = claim.fixing_date.value_or(claim.payment_date);
    return claim.accrual_start.value_or(fixing) != claim.accrual_end.value_or(claim.payment_date);
}

// Whether the claim, compounding on the path at date j, reads its discounts from
// the date's planned answers (a floating coupon).
bool runs_on_planned_answers(const CashflowClaim& claim, std::size_t j) {
    return claim.request_slot && claim.runs_at(j) && !claim.spread_discount &&
           std::holds_alternative<FloatingRate>(claim.evaluation_strategy);
}

// Per netting set and currency other than the model's `currency` of the claims
// alive at a date, the row of the first such claim that has one: its response
// carries the date's FX rate for all of them.
struct FxRow {
    std::size_t set = 0;
    Currency currency = Currency::USD;
    std::size_t row = 0;
};
std::vector<FxRow> converted_fx_rows(const std::vector<AliveClaim>& alive, Currency currency) {
    std::vector<FxRow> rows;
    std::size_t set_begin = 0;
    std::optional<std::size_t> set;
    for (const AliveClaim& entry : alive) {
        if (set != entry.set) {
            set = entry.set;
            set_begin = rows.size();
        }
        if (entry.claim->currency == currency || !entry.row || !entry.claim->request_slot) continue;
        const bool seen = std::any_of(rows.begin() + static_cast<std::ptrdiff_t>(set_begin), rows.end(),
                                      [&](const FxRow& row) {
                                          return row.set == entry.set && row.currency == entry.claim->currency;
                                      });
        if (!seen) rows.push_back({entry.set, entry.claim->currency, *entry.row});
    }
    return rows;
}

// The value of claims summed into one entry, (a + b F) D, from the date's planned
// answers; its partials to them go to the set's sum.
// Inlined into its loops: a call per claim entry cost as much as its arithmetic.
[[gnu::always_inline]] inline double planned_claims_value(const PlannedClaims& claims,
                                                          const std::vector<double>& answers,
                                                          LgmPlannedSums& sums) {
    const double discount = claims.discount == PlannedClaims::none ? 1.0 : answers[claims.discount];
    const double forward = claims.forward == PlannedClaims::none ? 0.0 : answers[claims.forward];
    const double amount = claims.fixed + claims.per_forward * forward;
    if (claims.discount != PlannedClaims::none) sums.add_partial(claims.discount, amount);
    if (claims.forward != PlannedClaims::none) sums.add_partial(claims.forward, claims.per_forward * discount);
    return amount * discount;
}

// A running coupon's value, N tau D ((G - 1) / tau + s), G = a exp(I_j - I_start) / P_end,
// from the date's planned discounts and the path's rate integrals: its partials,
// times `scale` (the FX rate that converts it), go to the set's sum (the discounts,
// and a ratio's towards its bonds' scales), to `node` (the integral at its start)
// and to `to_integrals` (per rate, the integral at the date, which the coupons of a
// set share).
double planned_running_value(const PlannedRunning& running, std::size_t j, const std::vector<double>& answers,
                             const RateIntegrals& integrals, LgmPlannedSums& sums, NodeBuilder& node,
                             std::vector<double>& to_integrals, double scale = 1.0) {
    const RunningCoupon& coupon = running.coupon;
    CORVANE_ASSERT(integrals.covers(coupon.rate, j) && coupon.base_date <= j &&
                       (!coupon.point || *coupon.point < integrals.at_points[coupon.rate].size()),
                   "running claim without its rate integral");
    const std::vector<DualFwd>& at_dates = integrals.at_dates[coupon.rate];
    const DualFwd& integral = at_dates[j];
    const DualFwd& at_start = coupon.point ? integrals.at_points[coupon.rate][*coupon.point] : at_dates[coupon.base_date];
    if (running.growth_only) {
        const double growth = (coupon.accrued_factor * running.ratio) * std::exp(integral.v() - at_start.v());
        const double per_integral = (coupon.notional * growth) * scale;
        to_integrals[coupon.rate] += per_integral;
        if (at_start.has_node()) node.add_parent(at_start.node(), -per_integral);
        if (running.by_scales) {
            sums.add_scale_partial(running.discount, per_integral * running.per_discount_scale);
            sums.add_scale_partial(running.end, per_integral * running.per_end_scale);
        }
        return coupon.notional * growth;
    }
    const double discount = running.discount == PlannedClaims::none ? 1.0 : answers[running.discount];
    const double to_end = running.end == PlannedClaims::none ? 1.0 : answers[running.end];
    const double growth = (coupon.accrued_factor * std::exp(integral.v() - at_start.v())) / to_end;
    const double amount = ((growth - 1.0) / coupon.tau + coupon.spread) * coupon.tau;
    const double per_growth = coupon.notional * discount;
    if (running.discount != PlannedClaims::none) {
        sums.add_partial(running.discount, (amount * coupon.notional) * scale);
    }
    if (running.end != PlannedClaims::none) sums.add_partial(running.end, (per_growth * -(growth / to_end)) * scale);
    const double per_integral = (per_growth * growth) * scale;
    to_integrals[coupon.rate] += per_integral;
    if (at_start.has_node()) node.add_parent(at_start.node(), -per_integral);
    return (amount * discount) * coupon.notional;
}

// The sum of a set's bond weights times the date's answers, in four sums of a fixed
// order, so that the chain of additions is a quarter as long.
double weighted_bonds(std::span<const double> weights, const double* values) {
    const std::size_t n = weights.size();
    double bonds[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        for (std::size_t lane = 0; lane < 4; ++lane) bonds[lane] += weights[k + lane] * values[k + lane];
    }
    for (; k < n; ++k) bonds[0] += weights[k] * values[k];
    return (bonds[0] + bonds[1]) + (bonds[2] + bonds[3]);
}

// The value at date j, in the model's currency, of a set's claims in another: their
// value in their currency from the date's planned answers and the path's integrals,
// times the date's FX rate. Their partials towards the answers and integrals are
// taken times the rate; the rate's, their value, goes to `node`.
// Asks the caches for the lists the next date's readings hold while this date is
// valued: they lie apart in memory and each path's tape pushes them out.
void prefetch_readings(const DateReadings& date) {
    prefetch_list(date.sets, 1);
    prefetch_list(date.others, 1);
    prefetch_list(date.running, 1);
    prefetch_list(date.planned, 1);
    prefetch_list(date.running_planned, 1);
    prefetch_list(date.bond_weights, 1);
    prefetch_list(date.converted, 1);
    prefetch_list(date.converted_bond_weights, 1);
    prefetch_list(date.converted_planned, 1);
    prefetch_list(date.converted_running, 1);
}

Result<double> converted_value(const DateReadings& date, const ConvertedClaims& claims, std::size_t j,
                               std::span<const ScenarioRow> rows, const std::vector<double>& answers,
                               const RateIntegrals& integrals, LgmPlannedSums& sums, NodeBuilder& node,
                               std::vector<double>& to_integrals) {
    const ScenarioRow* row = claims.fx_row < rows.size() ? &rows[claims.fx_row] : nullptr;
    if (row == nullptr || !row->fx_state) {
        return CoreError::evaluation("Missing FX rate of " + to_string(claims.currency));
    }
    const DualFwd& fx = *row->fx_state;
    const double rate = fx.v();
    double value = 0.0;
    if (claims.running_begin < claims.running_end) {
        to_integrals.assign(integrals.at_dates.size(), 0.0);
        for (std::uint32_t g = claims.running_begin; g < claims.running_end; ++g) {
            value += planned_running_value(date.converted_running[g], j, answers, integrals, sums, node,
                                           to_integrals, rate);
        }
        for (std::size_t r = 0; r < to_integrals.size(); ++r) {
            const DualFwd& integral = integrals.at_dates[r][j];
            if (to_integrals[r] != 0.0 && integral.has_node()) node.add_parent(integral.node(), to_integrals[r]);
        }
    }
    const std::size_t first = sums.partial_count();
    for (std::uint32_t g = claims.planned_begin; g < claims.planned_end; ++g) {
        value += planned_claims_value(date.converted_planned[g], answers, sums);
    }
    sums.scale_partials_from(first, rate);
    if (claims.bond_weights != PlannedClaims::none) {
        const double* weights = date.converted_bond_weights.data() + claims.bond_weights;
        value += weighted_bonds({weights, claims.bonds_end - claims.bonds_begin}, answers.data() + claims.bonds_begin);
        sums.add_run(weights, claims.bonds_begin, claims.bonds_end, rate);
    }
    if (claims.bases_begin < claims.bases_end) {
        sums.add_bases(date.converted_basis_weights, claims.bases_begin, claims.bases_end, rate);
    }
    if (fx.has_node()) node.add_parent(fx.node(), value);
    return value * rate;
}

void add_sensitivity(const std::string& label, const DualFwd& input, ChunkResult& result) {
    if (!input.has_node()) return;
    const Result<double> adjoint = input.adjoint();
    result.sensitivities.emplace_back(label, adjoint.ok() ? *adjoint : 0.0);
}

}  // namespace

Result<std::vector<DualFwd>> apply_variation_margin(const CsaTerms& terms, const CollateralRows& positions,
                                                    const std::vector<DualFwd>& values, const PathResponses& rows) {
    if (!terms.variation_margin) return values;
    CORVANE_TRY(terms.validate_amounts());
    CollateralBalanceState state{DualFwd(0.0), terms.counterparty_threshold, terms.own_threshold,
                                 terms.minimum_transfer_amount};
    std::vector<DualFwd> collateralised;
    collateralised.reserve(values.size());
    // The rows were written while the path was answered, long before this: each is
    // asked for a few dates ahead of its reading.
    constexpr std::size_t ahead = 8;
    const auto prefetch_row = [&](const std::vector<std::size_t>& places, std::size_t j) {
        if (j < places.size() && j < rows.size() && places[j] < rows[j].size()) {
            prefetch_lines(&rows[j][places[j]], 1, 1);
        }
    };
    for (std::size_t j = 0; j < values.size(); ++j) {
        prefetch_row(positions.remuneration, j + ahead - 1);
        prefetch_row(positions.fx, j + ahead);
        const DualFwd growth = CORVANE_TRY(remuneration_growth(positions, rows, j));
        const std::optional<DualFwd> fx = CORVANE_TRY(collateral_fx(positions, rows, j));
        // In collateral-currency units when the collateral is foreign.
        const DualFwd value = fx ? values[j] / *fx : values[j];
        const DualFwd net = collateral_balance_step(state, value, growth);
        collateralised.push_back(fx ? net * *fx : net);
    }
    return collateralised;
}

Result<std::vector<DualFwd>> apply_variation_margin(const CsaRecord& record, const std::vector<DualFwd>& values,
                                                    const PathResponses& rows) {
    CollateralRows positions{record.remuneration_requests, {}};
    if (record.fx_request) positions.fx.assign(values.size(), *record.fx_request);
    return apply_variation_margin(record.csa, positions, values, rows);
}

IndexReadAnswers index_read_answers(const ExposureContext& context, Currency currency) {
    const std::size_t m = context.answers.size();
    using ForwardUse = LgmMarketModel::ForwardUse;
    IndexReadAnswers reads{std::vector<std::vector<bool>>(m), std::vector<std::vector<ForwardUse>>(m)};
    std::vector<std::vector<bool>>& planned = reads.planned;
    std::vector<std::vector<bool>> in_rows(m);
    for (std::size_t j = 0; j < m; ++j) {
        planned[j].assign(context.answers[j].size(), false);
        in_rows[j].assign(context.answers[j].size(), false);
        reads.forward_uses[j].assign(context.answers[j].size(), ForwardUse::None);
    }
    // The answer to `request` on `date` is read from its response.
    const auto read_in_rows = [&](std::size_t date, std::size_t request) {
        if (date >= m) return;
        const std::size_t place = answer_place(context.answers[date], request);
        if (place < in_rows[date].size()) in_rows[date][place] = true;
    };
    for (std::size_t j = 0; j < context.claim_schedule.size() && j < m; ++j) {
        for (const AliveClaim& entry : context.claim_schedule[j]) {
            const CashflowClaim& claim = *entry.claim;
            if (!claim.request_slot) continue;
            if (reads_planned_answers(claim, j)) {
                if (entry.row && *entry.row < planned[j].size()) {
                    planned[j][*entry.row] = true;
                    reads.forward_uses[j][*entry.row] = ForwardUse::TimesDiscount;
                }
                continue;
            }
            if (entry.row && *entry.row < planned[j].size() && runs_on_planned_answers(claim, j)) {
                planned[j][*entry.row] = true;
                const std::size_t end = answer_place(context.answers[j], claim.running->end_slot);
                if (end < planned[j].size()) planned[j][end] = true;
                continue;
            }
            read_in_rows(j, *claim.request_slot);
            if (const auto* scripted = std::get_if<ScriptedClaim>(&claim.evaluation_strategy)) {
                const std::size_t events = scripted->product ? scripted->product->event_count() : 0;
                for (std::size_t k = 1; k <= events; ++k) read_in_rows(j, *claim.request_slot + k);
            }
            if (claim.fixed_at(j)) read_in_rows(*claim.fixing_exposure_date, *claim.request_slot);
            if (claim.running) read_in_rows(j, claim.running->end_slot);
        }
        for (const FxRow& fx : converted_fx_rows(context.claim_schedule[j], currency)) {
            if (fx.row < in_rows[j].size()) in_rows[j][fx.row] = true;
        }
    }
    for (const CsaRecord* record : context.csa_records) {
        if (record == nullptr) continue;
        for (std::size_t k = 0; k < record->remuneration_requests.size(); ++k) {
            read_in_rows(k, record->remuneration_requests[k]);
        }
        for (std::size_t k = 0; record->fx_request && k < m; ++k) read_in_rows(k, *record->fx_request);
    }
    for (std::size_t j = 0; j < m; ++j) {
        for (std::size_t r = 0; r < planned[j].size(); ++r) planned[j][r] = planned[j][r] && !in_rows[j][r];
    }
    return reads;
}

namespace {

// Moves the date's entries worth a constant times one bond into dense weights per
// netting set, which a path applies without looking at the entries.
void gather_bond_weights(DateReadings& date, std::size_t answers, bool trim) {
    std::vector<PlannedClaims> kept;
    kept.reserve(date.planned.size());
    for (SetReadings& set : date.sets) {
        const auto begin = static_cast<std::uint32_t>(kept.size());
        for (std::uint32_t g = set.planned_begin; g < set.planned_end; ++g) {
            const PlannedClaims& entry = date.planned[g];
            if (entry.forward != PlannedClaims::none || entry.discount == PlannedClaims::none) {
                kept.push_back(entry);
                continue;
            }
            if (set.bond_weights == PlannedClaims::none) {
                set.bond_weights = static_cast<std::uint32_t>(date.bond_weights.size());
                date.bond_weights.resize(date.bond_weights.size() + answers, 0.0);
            }
            date.bond_weights[set.bond_weights + entry.discount] += entry.fixed;
        }
        if (trim && set.bond_weights != PlannedClaims::none) {
            // The answers of other states, which a set's own-currency claims mostly leave
            // alone, are then not read for it.
            const double* weights = date.bond_weights.data() + set.bond_weights;
            std::size_t first = 0;
            std::size_t last = answers;
            while (first < last && weights[first] == 0.0) ++first;
            while (last > first && weights[last - 1] == 0.0) --last;
            set.trimmed = true;
            set.bonds_begin = static_cast<std::uint32_t>(first);
            set.bonds_end = static_cast<std::uint32_t>(last);
        }
        set.planned_begin = begin;
        set.planned_end = static_cast<std::uint32_t>(kept.size());
    }
    date.planned = std::move(kept);
}

}  // namespace

ClaimReadings plan_claim_readings(const ExposureContext& context, const LgmMarketModel& model) {
    ClaimReadings readings(context.claim_schedule.size());
    for (std::size_t j = 0; j < context.claim_schedule.size(); ++j) {
        const std::vector<AliveClaim>& alive = context.claim_schedule[j];
        DateReadings& date = readings[j];
        const bool planned = model.has_response_plan() && j < model.active_requests.size();
        // The entries of one netting set by discount: its first entry, which any claim
        // of that discount joins while the entry's forward is unset or the claim's,
        // then the set's further entries of that discount, one per forward, each
        // linked to the next. Places are answers of the date, or none (the last place).
        const std::size_t answers = planned ? model.planned_answer_count(j) + 1 : 0;
        const auto place = [answers](std::uint32_t k) { return k == PlannedClaims::none ? answers - 1 : k; };
        std::vector<std::uint32_t> by_discount(answers, PlannedClaims::none);
        std::vector<std::uint32_t> next_of_discount;  // per entry of the date
        const auto entry_of = [&](std::uint32_t forward, std::uint32_t discount) {
            std::uint32_t& first = by_discount[place(discount)];
            const auto added = static_cast<std::uint32_t>(date.planned.size());
            if (first != PlannedClaims::none) {
                if (forward == PlannedClaims::none) return first;
                std::uint32_t last = first;
                for (std::uint32_t g = first; g != PlannedClaims::none; g = next_of_discount[g]) {
                    if (date.planned[g].forward == forward) return g;
                    last = g;
                }
                if (date.planned[first].forward == PlannedClaims::none) {
                    date.planned[first].forward = forward;
                    return first;
                }
                next_of_discount[last] = added;
            } else {
                first = added;
            }
            date.planned.push_back({forward, discount, 0.0, 0.0});
            next_of_discount.push_back(PlannedClaims::none);
            return added;
        };
        // A set's claims in other currencies, per currency, until the set's last claim.
        struct Converting {
            ConvertedClaims claims;
            std::vector<PlannedClaims> planned;
            std::vector<PlannedRunning> running;
            LgmFoldedBases bases;
            // Per discount place, its first entry; per entry, the next of its discount.
            std::vector<std::uint32_t> by_discount;
            std::vector<std::uint32_t> next_of_discount;
        };
        std::vector<Converting> converting;
        const std::vector<FxRow> fx_rows = planned ? converted_fx_rows(alive, model.currency) : std::vector<FxRow>{};
        const auto converting_of = [&](std::size_t set, Currency currency) -> Converting& {
            for (Converting& group : converting) {
                if (group.claims.currency == currency) return group;
            }
            const auto fx = std::find_if(fx_rows.begin(), fx_rows.end(), [&](const FxRow& row) {
                return row.set == set && row.currency == currency;
            });
            CORVANE_ASSERT(fx != fx_rows.end(), "a converted claim without the row of its FX rate");
            converting.emplace_back();
            converting.back().claims.currency = currency;
            converting.back().claims.fx_row = static_cast<std::uint32_t>(fx->row);
            return converting.back();
        };
        // The group's entry of (forward, discount), added after the others when new.
        const auto converted_entry = [&](Converting& group, std::uint32_t forward, std::uint32_t discount) {
            if (group.by_discount.empty()) group.by_discount.assign(answers, PlannedClaims::none);
            std::uint32_t* link = &group.by_discount[place(discount)];
            for (; *link != PlannedClaims::none; link = &group.next_of_discount[*link]) {
                if (group.planned[*link].forward == forward) return &group.planned[*link];
            }
            *link = static_cast<std::uint32_t>(group.planned.size());
            group.planned.push_back({forward, discount, 0.0, 0.0});
            group.next_of_discount.push_back(PlannedClaims::none);
            return &group.planned.back();
        };
        // The set's converted claims, each currency's after the other's, in order of first claim.
        const auto close_converting = [&] {
            if (date.sets.empty()) return;
            SetReadings& set = date.sets.back();
            set.converted_begin = static_cast<std::uint32_t>(date.converted.size());
            for (Converting& group : converting) {
                // Entries worth a constant times one bond become weights on the bonds they read.
                std::uint32_t first = PlannedClaims::none;
                std::uint32_t last = 0;
                for (const PlannedClaims& entry : group.planned) {
                    if (entry.forward != PlannedClaims::none || entry.discount == PlannedClaims::none) continue;
                    first = std::min(first, entry.discount);
                    last = std::max(last, entry.discount + 1);
                }
                group.claims.planned_begin = static_cast<std::uint32_t>(date.converted_planned.size());
                if (first != PlannedClaims::none) {
                    const auto offset = static_cast<std::uint32_t>(date.converted_bond_weights.size());
                    group.claims.bond_weights = offset;
                    group.claims.bonds_begin = first;
                    group.claims.bonds_end = last;
                    date.converted_bond_weights.resize(offset + (last - first), 0.0);
                    for (const PlannedClaims& entry : group.planned) {
                        if (entry.forward != PlannedClaims::none || entry.discount == PlannedClaims::none) {
                            date.converted_planned.push_back(entry);
                            continue;
                        }
                        date.converted_bond_weights[offset + (entry.discount - first)] += entry.fixed;
                    }
                } else {
                    date.converted_planned.insert(date.converted_planned.end(), group.planned.begin(),
                                                  group.planned.end());
                }
                group.claims.planned_end = static_cast<std::uint32_t>(date.converted_planned.size());
                group.claims.running_begin = static_cast<std::uint32_t>(date.converted_running.size());
                date.converted_running.insert(date.converted_running.end(), group.running.begin(), group.running.end());
                group.claims.running_end = static_cast<std::uint32_t>(date.converted_running.size());
                group.claims.bases_begin = static_cast<std::uint32_t>(date.converted_basis_weights.size());
                date.converted_basis_weights.append(group.bases);
                group.claims.bases_end = static_cast<std::uint32_t>(date.converted_basis_weights.size());
                date.converted.push_back(group.claims);
            }
            set.converted_end = static_cast<std::uint32_t>(date.converted.size());
            converting.clear();
        };
        for (std::size_t e = 0; e < alive.size(); ++e) {
            if (date.sets.empty() || alive[e].set != date.sets.back().set) {
                close_converting();
                for (std::uint32_t g = date.sets.empty() ? 0 : date.sets.back().planned_begin;
                     g < date.planned.size(); ++g) {
                    by_discount[place(date.planned[g].discount)] = PlannedClaims::none;
                }
                const auto others = static_cast<std::uint32_t>(date.others.size());
                const auto sums = static_cast<std::uint32_t>(date.planned.size());
                const auto running = static_cast<std::uint32_t>(date.running_planned.size());
                date.sets.push_back({alive[e].set, others, others, sums, sums, running, running});
                date.sets.back().bases_begin = static_cast<std::uint32_t>(date.basis_weights.size());
                date.sets.back().bases_end = date.sets.back().bases_begin;
            }
            SetReadings& set = date.sets.back();
            const CashflowClaim& claim = *alive[e].claim;
            const std::optional<std::size_t> row = alive[e].row;
            if (planned && row && *row < model.active_requests[j].size() &&
                runs_on_planned_answers(claim, j)) {
                // Its discounts by index; the forward its request asks goes unread.
                const auto discount_of = [&](std::size_t place) {
                    if (place >= model.active_requests[j].size()) return PlannedClaims::none;
                    return model.planned_discount(j, place);
                };
                PlannedRunning running{PlannedClaims::none, PlannedClaims::none,
                                       *claim.running_coupon(j, &context.answers)};
                running.discount = discount_of(running.coupon.places[0]);
                running.end = discount_of(running.coupon.places[1]);
                // Paid at its period's end on the curve it compounds on, or on another curve
                // whose bond there has the same state and slope (the discount over the end
                // bond is then the ratio of their scales): its discount part joins the
                // set's constant weights.
                const std::uint32_t bond = running.discount;
                const bool by_scales = bond != running.end && model.planned_bonds_share_exponential(j, bond, running.end);
                const bool paid_at_end = bond != PlannedClaims::none && (bond == running.end || by_scales);
                const double on_bond = running.coupon.notional * (running.coupon.spread * running.coupon.tau - 1.0);
                if (by_scales) {
                    const double discount_scale = model.planned_scale(j, bond);
                    const double end_scale = model.planned_scale(j, running.end);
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
                if (claim.currency != model.currency) {
                    Converting& group = converting_of(alive[e].set, claim.currency);
                    if (paid_at_end) converted_entry(group, PlannedClaims::none, bond)->fixed += on_bond;
                    group.running.push_back(running);
                    continue;
                }
                if (paid_at_end) {
                    date.planned[entry_of(PlannedClaims::none, bond)].fixed += on_bond;
                    set.planned_end = static_cast<std::uint32_t>(date.planned.size());
                }
                date.running_planned.push_back(running);
                set.running_end = static_cast<std::uint32_t>(date.running_planned.size());
                continue;
            }
            if (!planned || !row || *row >= model.active_requests[j].size() || !reads_planned_answers(claim, j) ||
                !model.planned_from_answers(j, *row)) {
                date.others.push_back(static_cast<std::uint32_t>(e));
                set.others_end = static_cast<std::uint32_t>(date.others.size());
                date.running.push_back(claim.running_coupon(j, &context.answers));
                continue;
            }
            const double notional = claim.side == Side::LongReceive ? claim.notional : -claim.notional;
            double fixed = 0.0;
            double per_forward = 0.0;
            std::uint32_t forward = PlannedClaims::none;
            if (const auto* known = std::get_if<KnownAmount>(&claim.evaluation_strategy)) {
                fixed = notional * known->amount;
            } else {
                const auto& floating = std::get<FloatingRate>(claim.evaluation_strategy);
                const double accrual = year_fraction(floating.day_counter,
                                                     claim.accrual_start.value_or(claim.payment_date),
                                                     claim.accrual_end.value_or(claim.payment_date));
                fixed = notional * (floating.spread * accrual);
                per_forward = notional * accrual;
                forward = model.planned_forward(j, *row);
            }
            Converting* group = claim.currency != model.currency ? &converting_of(alive[e].set, claim.currency) : nullptr;
            // The entry of (forward, discount) of the set's claims in the claim's currency.
            const auto entry_for = [&](std::uint32_t entry_forward, std::uint32_t discount) -> PlannedClaims& {
                if (group != nullptr) return *converted_entry(*group, entry_forward, discount);
                return date.planned[entry_of(entry_forward, discount)];
            };
            const std::uint32_t start_bond = std::holds_alternative<KnownAmount>(claim.evaluation_strategy)
                                                 ? PlannedClaims::none
                                                 : model.planned_start_bond(j, *row);
            if (start_bond != PlannedClaims::none) {
                // F D = (P(t, start) - D) / forward accrual: two bonds, the first times the
                // period's basis where it is another curve's.
                double on_start_bond = 0.0;
                const double per_bond = model.fold_forward_on_start_bond(
                    j, *row, per_forward, on_start_bond, group != nullptr ? group->bases : date.basis_weights);
                if (group == nullptr) set.bases_end = static_cast<std::uint32_t>(date.basis_weights.size());
                entry_for(PlannedClaims::none, start_bond).fixed += on_start_bond;
                fixed -= per_bond;
                per_forward = 0.0;
                forward = PlannedClaims::none;
            }
            PlannedClaims& entry = entry_for(forward, model.planned_discount(j, *row));
            entry.fixed += fixed;
            entry.per_forward += per_forward;
            set.planned_end = static_cast<std::uint32_t>(date.planned.size());
        }
        close_converting();
        if (planned) {
            gather_bond_weights(date, model.planned_answer_count(j), !model.planned_on_one_state(j));
        }
    }
    return readings;
}

PreparedMeasures prepare_measures(const ExposureContext& context) {
    PreparedMeasures prepared(context.netting_set_order.size());
    CORVANE_ASSERT(!context.dates.empty(), "exposure evaluation without exposure dates");
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        CORVANE_ASSERT(!context.set_dates[i].empty(), "netting set without exposure dates");
        for (const XvaMeasure* measure : context.measures[i]) {
            prepared[i].push_back(measure->compute(context.set_dates[i].front(), context.set_dates[i]));
        }
    }
    return prepared;
}

Result<ChunkResult> evaluate_path_exposures(const LgmMarketModel& model, const ExposureContext& context,
                                            const PreparedMeasures& prepared, const ClaimReadings& readings,
                                            std::uint64_t start, std::uint64_t end, PathResponses& rows,
                                            LgmPlannedSums& planned, const ClaimDiscounts& discounts) {
    const std::vector<Date>& dates = context.dates;
    const std::size_t n_sets = context.netting_set_order.size();
    const std::size_t m = dates.size();
    CORVANE_ASSERT(m > 0, "exposure evaluation without exposure dates");
    CORVANE_ASSERT(prepared.size() == n_sets, "prepared measures per netting set");
    // Whatever an earlier chunk left there, this chunk's sums start from zero.
    clear_adjoints_below_mark();

    ChunkResult result;
    result.exposures.reserve(n_sets);
    result.measure_sums.resize(n_sets);
    for (std::size_t i = 0; i < n_sets; ++i) {
        result.measure_sums[i].assign(prepared[i].size(), 0.0);
        result.exposures.emplace_back(context.set_dates[i].size());
    }

    CORVANE_ASSERT(context.discount_factors.size() == m, "one discount factor per exposure date");
    std::vector<DualFwd> numeraires;
    std::vector<DualFwd> weights(m);
    NodeBuilder set_value(this_thread_tape());
    std::vector<std::vector<DualFwd>> active(n_sets);
    std::vector<std::vector<double>> plain(n_sets);
    RateIntegrals integrals;
    CORVANE_ASSERT(readings.size() == m, "one list of claim readings per exposure date");
    // Per netting set and date whose claims read planned answers, one of `planned`'s
    // sums: the set's weights on the date's answers, constant ones (the set's bond
    // weights, if any) and those of the path, whose value node's adjoint after the
    // sweep carries them towards the answers' shared factors.
    std::vector<double> to_integrals;  // per rate, a set's partial towards the integral at the date
    planned.start(model);
    // The values of every netting set at date j of the path being evolved, from the
    // date's answers, the integrals so far and the fixings of earlier dates.
    const std::function<Result<void>(std::size_t)> value_date = [&](std::size_t j) -> Result<void> {
        if (j + 1 < readings.size()) prefetch_readings(readings[j + 1]);
        // A netting set's value at a date is one node: a claim whose value is a
        // product of its row's numbers adds its partials to them, any other its
        // own value node; the claims summed by planned answers add theirs once per
        // answer, towards the rate state (the rest after the sweep).
        const auto& alive = context.claim_schedule[j];
        const DateReadings& date_readings = readings[j];
        for (const SetReadings& set : date_readings.sets) {
            const std::size_t i = set.set;
            // A claim is alive only before its payment, so before its set's end.
            CORVANE_ASSERT(j < plain[i].size(), "claim alive past its netting set's end");
            set_value.clear();
            double sum = plain[i][j];
            for (std::uint32_t o = set.others_begin; o < set.others_end; ++o) {
                if (const std::optional<RunningCoupon>& coupon = date_readings.running[o]) {
                    if (const std::optional<double> value =
                            push_running_coupon(*coupon, j, rows, integrals, set_value)) {
                        sum += *value;
                        continue;
                    }
                }
                const AliveClaim& entry = alive[date_readings.others[o]];
                const CashflowClaim& claim = *entry.claim;
                const std::optional<std::size_t> row = entry.row;
                // A claim with a discount on top reads it at the date, as the tape holds it.
                const auto found = claim.spread_discount ? discounts.find(&claim) : discounts.end();
                const DualFwd* on_tape =
                    found != discounts.end() && j < found->second.size() ? &found->second[j] : nullptr;
                if (claim.runs_at(j)) {
                    sum += CORVANE_TRY(claim.push_running_value_at(
                        j, rows, integrals, set_value, claim.running_places(j, &context.answers), dates[j], on_tape));
                    continue;
                }
                // A term rate fixed on the path reads its forward at its fixing date.
                const ScenarioRow* fixed = nullptr;
                if (claim.fixed_at(j) && claim.request_slot) {
                    const std::size_t b = *claim.fixing_exposure_date;
                    const std::size_t place =
                        b < context.answers.size() ? answer_place(context.answers[b], *claim.request_slot)
                                                   : *claim.request_slot;
                    if (place < rows[b].size()) fixed = &rows[b][place];
                }
                if (row && (fixed != nullptr || !claim.fixed_at(j))) {
                    if (const std::optional<double> value = claim.push_value_at(rows[j], *row, set_value, fixed)) {
                        sum += *value;
                        continue;
                    }
                }
                if (claim.fixed_at(j)) {
                    const DualFwd value =
                        CORVANE_TRY(claim.fixed_value_at(j, rows, &context.answers, dates[j], on_tape));
                    sum += value.v();
                    set_value.add_parent(value.node(), 1.0);
                    continue;
                }
                const DualFwd value = CORVANE_TRY(
                    row ? claim.value_at(dates[j], rows[j], *row, on_tape)
                        : claim.request_slot ? claim.value_at(dates[j], rows[j], *claim.request_slot, on_tape)
                                             : claim.value_at(dates[j], rows[j]));
                sum += value.v();
                set_value.add_parent(value.node(), 1.0);
            }
            // The set's claims summed by the answers they read.
            const bool reads_planned = set.reads_planned();
            if (reads_planned) {
                planned.begin(j);
                if (set.bases_begin < set.bases_end) {
                    planned.add_bases(date_readings.basis_weights, set.bases_begin, set.bases_end, 1.0);
                }
                std::span<const double> bond_weights;
                if (set.bond_weights != PlannedClaims::none) {
                    bond_weights = std::span<const double>(date_readings.bond_weights)
                                       .subspan(set.bond_weights, model.planned_answer_count(j));
                }
                if (set.trimmed) {
                    // Read as a run of weights (times 1, exactly) on the answers it spans.
                    const std::span<const double> run =
                        bond_weights.subspan(set.bonds_begin, set.bonds_end - set.bonds_begin);
                    sum += weighted_bonds(run, planned.values(j).data() + set.bonds_begin);
                    planned.add_run(run.data(), set.bonds_begin, set.bonds_end, 1.0);
                    bond_weights = {};
                }
                planned.set_dense(bond_weights);
                if (set.running_begin < set.running_end) {
                    to_integrals.assign(integrals.at_dates.size(), 0.0);
                    for (std::uint32_t g = set.running_begin; g < set.running_end; ++g) {
                        sum += planned_running_value(date_readings.running_planned[g], j, planned.values(j),
                                                     integrals, planned, set_value, to_integrals);
                    }
                    for (std::size_t r = 0; r < to_integrals.size(); ++r) {
                        const DualFwd& integral = integrals.at_dates[r][j];
                        if (to_integrals[r] != 0.0 && integral.has_node()) {
                            set_value.add_parent(integral.node(), to_integrals[r]);
                        }
                    }
                }
                if (!bond_weights.empty()) sum += weighted_bonds(bond_weights, planned.values(j).data());
                for (std::uint32_t g = set.planned_begin; g < set.planned_end; ++g) {
                    sum += planned_claims_value(date_readings.planned[g], planned.values(j), planned);
                }
                for (std::uint32_t c = set.converted_begin; c < set.converted_end; ++c) {
                    sum += CORVANE_TRY(converted_value(date_readings, date_readings.converted[c], j, rows[j],
                                                       planned.values(j), integrals, planned, set_value,
                                                       to_integrals));
                }
            }
            plain[i][j] = sum;
            active[i][j] = reads_planned ? planned.finish(plain[i][j], set_value)
                                         : DualFwd(plain[i][j], record_tape_node(set_value));
        }
        return {};
    };
    for (std::uint64_t p = start; p < end; ++p) {
        if (context.stop != nullptr && context.stop->load(std::memory_order_relaxed)) {
            return CoreError::evaluation("XVA run cancelled");
        }
        truncate_tape_to_mark();
        const std::uint64_t pair = lgm_normals::pair_of_path(p);
        const double sign = lgm_normals::sign_of_path(p);
        planned.clear_path();
        for (std::size_t i = 0; i < n_sets; ++i) {
            active[i].assign(context.set_dates[i].size(), DualFwd(0.0));
            plain[i].assign(context.set_dates[i].size(), 0.0);
        }
        // Each date is valued as soon as the model has answered it (see value_date).
        CORVANE_TRY(model.evolve_path_into(lgm_normals::low_of_pair(pair), lgm_normals::high_of_pair(pair), sign,
                                           rows, &numeraires, planned.path(), &integrals, &value_date));
        CORVANE_ASSERT(rows.size() == m && numeraires.size() == m, "one answer list per exposure date");
        // A value at t is weighted by N(0) / (N(t) P(0, t)) (N(0) = 1): averaged over
        // the paths, the expectation under the t-forward measure, so that the
        // measures' P(0, t) on top discount it exactly.
        for (std::size_t j = 0; j < m; ++j) {
            using namespace expr;
            // One node: (1 / P(0, t)) / N(t).
            weights[j] = materialize(quot(quot(con(1.0), act(context.discount_factors[j])), act(numeraires[j])));
        }

        DualFwd total(0.0);
        for (std::size_t i = 0; i < n_sets; ++i) {
            const std::vector<Date>& set_dates = context.set_dates[i];
            const std::size_t m_i = set_dates.size();
            for (std::size_t j = 0; j < m_i; ++j) plain[i][j] *= weights[j].v();
            result.exposures[i].add_path(plain[i]);
            const CsaRecord* record = context.csa_records[i];
            // Weighted in place: the next path assigns the set's values anew, into the same storage.
            std::vector<DualFwd>& values = active[i];
            if (record != nullptr) {
                // The balance is settled with the last payment: nothing is held at the
                // set's end date, whose value is zero.
                values.pop_back();
                if (record->csa.variation_margin) {
                    values = CORVANE_TRY(apply_variation_margin(record->csa, context.collateral_rows[i], values, rows));
                }
                values.emplace_back(0.0);
            }
            for (std::size_t j = 0; j < m_i; ++j) values[j] = values[j] * weights[j];
            for (std::size_t k = 0; k < prepared[i].size(); ++k) {
                const DualFwd share = prepared[i][k].aggregator->aggregate(values, set_dates);
                result.measure_sums[i][k] += share.v();
                total = total + share;
            }
        }
        if (!total.has_node()) continue;
        CORVANE_TRY(backward_from_node(total.node()));
        CORVANE_TRY(planned.add_adjoints());
    }
    CORVANE_TRY(planned.hand_over());
    // The set-up is swept once for all chunks (set_up_sensitivities): this chunk hands
    // over its share of the set-up's adjoints as they stand.
    take_adjoints_below_mark(result.set_up_adjoints);
    return result;
}

Result<std::vector<std::pair<std::string, double>>> set_up_sensitivities(
    const ExposureContext& context, const std::vector<LabelledInput>& inputs, const PreparedMeasures& prepared,
    std::span<const double> set_up_adjoints) {
    give_adjoints_below_mark(set_up_adjoints);
    // Only the inputs' adjoints are read from here on: when each is a leaf, the rest
    // are spent on the way down and the next chunk's clear has only the leaves to zero.
    const auto leaf = [](const LabelledInput& input) {
        return !input.value.has_node() || is_tape_leaf(input.value);
    };
    bool leaves_only = std::all_of(inputs.begin(), inputs.end(), leaf);
    for (const std::vector<PreparedInputs>& set : prepared) {
        for (const PreparedInputs& measure : set) {
            leaves_only = leaves_only && std::all_of(measure.inputs.begin(), measure.inputs.end(), leaf);
        }
    }
    if (leaves_only) {
        spend_adjoints_below_mark();
    } else {
        propagate_adjoints_below_mark();
    }
    ChunkResult result;
    for (const LabelledInput& input : inputs) add_sensitivity(input.label, input.value, result);
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        for (const PreparedInputs& measure : prepared[i]) {
            for (const LabelledInput& input : measure.inputs) {
                add_sensitivity(context.netting_set_order[i] + "." + input.label, input.value, result);
            }
        }
    }
    return std::move(result.sensitivities);
}

}  // namespace corvane
