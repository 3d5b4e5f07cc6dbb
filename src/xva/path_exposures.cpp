#include "xva/path_exposures.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "ad/composites.hpp"
#include "ad/expression.hpp"
#include "ad/path_loop.hpp"
#include "math/prefetch.hpp"
#include "models/lgm/normal_keys.hpp"

#include "xva/collateral_balance.hpp"

namespace corvane {

namespace {

const ScenarioRow* row_at(const PathResponses& rows, std::size_t date_index, std::size_t position) {
    if (date_index >= rows.size() || position >= rows[date_index].size()) return nullptr;
    return &rows[date_index][position];
}

// 1 / D, D the remuneration discount of the period ending at date j, read at j - 1
// at its place `remuneration[j - 1]`.
Result<DualFwd> remuneration_growth(const std::vector<std::size_t>& remuneration, const PathResponses& rows,
                                    std::size_t j) {
    if (j == 0) return DualFwd(1.0);
    const ScenarioRow* row = j - 1 < remuneration.size() ? row_at(rows, j - 1, remuneration[j - 1]) : nullptr;
    if (row == nullptr || !row->discount) return CoreError::evaluation("Missing CSA remuneration discount");
    const DualFwd& discount = *row->discount;
    if (!std::isfinite(discount.v()) || !(discount.v() > 0.0)) {
        return CoreError::invalid_value("CSA remuneration discount must be finite and positive");
    }
    return 1.0 / discount;
}

// The FX rate of collateral in a foreign currency at date j, at place `place`.
Result<DualFwd> collateral_fx(std::size_t place, const PathResponses& rows, std::size_t j) {
    const ScenarioRow* row = row_at(rows, j, place);
    if (row == nullptr || !row->fx_state) return CoreError::evaluation("Missing CSA collateral FX rate");
    const DualFwd& fx = *row->fx_state;
    if (!std::isfinite(fx.v()) || !(fx.v() > 0.0)) {
        return CoreError::invalid_value("CSA collateral FX rate must be finite and positive");
    }
    return fx;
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
// set share). Inlined into its loop, as planned_claims_value is.
[[gnu::always_inline]] inline double planned_running_value(const PlannedRunning& running, std::size_t j, const std::vector<double>& answers,
                             const RateIntegrals& integrals, LgmPlannedSums& sums, NodeBuilder& node,
                             std::vector<double>& to_integrals, double scale) {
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
CORVANE_PATH_LOOP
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

// Asks the caches for the lists the next date's readings hold, and its bond weights
// as the sums keep them, while this date is valued: they lie apart in memory and each
// path's tape pushes them out.
void prefetch_readings(const DateReadings& date, const KeptDateWeights& kept, const LgmPlannedSums& sums) {
    prefetch_list(date.others, 1);
    prefetch_list(date.planned, 1);
    prefetch_list(date.running_planned, 1);
    const std::span<const double> bonds = sums.kept_weights(kept.bonds);
    prefetch_lines(bonds.data(), bonds.size(), 1);
    prefetch_list(date.converted, 1);
    if (!kept.converted_bonds.empty()) {
        const std::span<const double> converted = sums.kept_weights(kept.converted_bonds.front());
        prefetch_lines(converted.data(), converted.size(), 1);
    }
    prefetch_list(date.converted_planned, 1);
    prefetch_list(date.converted_running, 1);
}

// Has the sums keep each date's weights, the same on every path of the chunk: the
// dates whose claims read planned answers.
void keep_claim_weights(const ClaimReadings& readings, LgmPlannedSums& sums, std::vector<KeptDateWeights>& kept) {
    kept.resize(readings.size());
    for (std::size_t j = 0; j < readings.size(); ++j) {
        const DateReadings& date = readings[j];
        KeptDateWeights& weights = kept[j];
        weights.converted_bonds.clear();
        weights.converted_bases.clear();
        if (!date.alive || !date.reads_planned()) {
            weights.bonds = {};
            weights.bases = {};
            continue;
        }
        std::span<const double> bonds = date.bond_weights;
        if (date.trimmed) bonds = bonds.subspan(date.bonds_begin, date.bonds_end - date.bonds_begin);
        weights.bonds = sums.keep(bonds);
        weights.bases = sums.keep(date.basis_weights, 0, date.basis_weights.size());
        for (const ConvertedClaims& claims : date.converted) {
            const std::span<const double> converted =
                claims.bond_weights == PlannedClaims::none
                    ? std::span<const double>()
                    : std::span(date.converted_bond_weights).subspan(claims.bond_weights,
                                                                     claims.bonds_end - claims.bonds_begin);
            weights.converted_bonds.push_back(sums.keep(converted));
            weights.converted_bases.push_back(
                sums.keep(date.converted_basis_weights, claims.bases_begin, claims.bases_end));
        }
    }
}

// The balance before the first date, under the terms' thresholds and minimum
// transfer, once they are checked.
Result<CollateralBalanceState> opening_balance(const CsaTerms& terms) {
    CORVANE_TRY(terms.validate_amounts());
    return CollateralBalanceState{DualFwd(0.0), terms.counterparty_threshold, terms.own_threshold,
                                  terms.minimum_transfer_amount};
}

// The values v_j - C_j in place (apply_variation_margin), variation margin on, of
// collateral in the values' currency.
Result<void> collateralise(const CsaTerms& terms, const std::vector<std::size_t>& remuneration,
                           std::vector<DualFwd>& values, const PathResponses& rows) {
    CollateralBalanceState state = CORVANE_TRY(opening_balance(terms));
    // The rows were written while the path was answered, long before this: each is
    // asked for a few dates ahead of its reading.
    constexpr std::size_t ahead = 8;
    for (std::size_t j = 0; j < values.size(); ++j) {
        const std::size_t next = j + ahead - 1;
        if (next < remuneration.size() && next < rows.size() && remuneration[next] < rows[next].size()) {
            prefetch_lines(&rows[next][remuneration[next]], 1, 1);
        }
        const DualFwd growth = CORVANE_TRY(remuneration_growth(remuneration, rows, j));
        values[j] = collateral_balance_step(state, values[j], growth);
    }
    return {};
}

// The same of collateral in another currency, its FX rate at `fx_place` of every
// date: the values are margined in collateral-currency units.
Result<void> collateralise_converted(const CsaTerms& terms, const std::vector<std::size_t>& remuneration,
                                     std::size_t fx_place, std::vector<DualFwd>& values, const PathResponses& rows) {
    CollateralBalanceState state = CORVANE_TRY(opening_balance(terms));
    for (std::size_t j = 0; j < values.size(); ++j) {
        const DualFwd growth = CORVANE_TRY(remuneration_growth(remuneration, rows, j));
        const DualFwd fx = CORVANE_TRY(collateral_fx(fx_place, rows, j));
        values[j] = collateral_balance_step(state, values[j] / fx, growth) * fx;
    }
    return {};
}

void add_sensitivity(const std::string& label, const DualFwd& input, ChunkResult& result) {
    if (!input.has_node()) return;
    const Result<double> adjoint = input.adjoint();
    result.sensitivities.emplace_back(label, adjoint.ok() ? *adjoint : 0.0);
}

}  // namespace

Result<std::vector<DualFwd>> apply_variation_margin(const CsaRecord& record, const std::vector<DualFwd>& values,
                                                    const PathResponses& rows) {
    std::vector<DualFwd> collateralised = values;
    if (!record.csa.variation_margin) return collateralised;
    if (record.fx_request) {
        CORVANE_TRY(collateralise_converted(record.csa, record.remuneration_requests, *record.fx_request,
                                            collateralised, rows));
    } else {
        CORVANE_TRY(collateralise(record.csa, record.remuneration_requests, collateralised, rows));
    }
    return collateralised;
}

PreparedMeasures prepare_measures(const ExposureContext& context) {
    CORVANE_ASSERT(!context.dates.empty(), "exposure evaluation without exposure dates");
    PreparedMeasures prepared;
    for (const XvaMeasure* measure : context.measures) {
        prepared.push_back(measure->compute(context.dates.front(), context.dates));
    }
    return prepared;
}

namespace {

// One chunk's paths on the calling thread's tape, each run to its sweep and its
// adjoints' hand-on (see the header on a chunk's life).
class ChunkPaths {
public:
    ChunkPaths(const LgmMarketModel& model, const ExposureContext& context, const PreparedMeasures& prepared,
               const ClaimReadings& readings, const ClaimDiscounts& discounts, PathScratch& scratch,
               ChunkResult& result)
        : model_(model), context_(context), prepared_(prepared), readings_(readings), discounts_(discounts),
          scratch_(scratch), result_(result), set_value_(scratch.set_value) {}

    // Path p: truncated to the mark, evolved and valued date by date, weighted,
    // aggregated into the measures, swept, its planned sums' adjoints added.
    CORVANE_PATH_LOOP
    Result<void> run_path(std::uint64_t p) {
        truncate_tape_to_mark();
        scratch_.planned.clear_path();
        CORVANE_TRY(evolve_and_value(p));
        weigh_dates();
        const DualFwd total = CORVANE_TRY(measures_total());
        // Without a node nothing is swept: the path's nodes keep the adjoint 0 they
        // were recorded with, and its sums add nothing.
        if (total.has_node()) CORVANE_TRY(backward_from_node(total.node()));
        return scratch_.planned.add_adjoints();
    }

private:
    // Evolves path p, valuing each date as soon as the model has answered it and
    // everything before it, while its answers are still in cache.
    Result<void> evolve_and_value(std::uint64_t p) {
        scratch_.values.assign(context_.dates.size(), DualFwd(0.0));
        scratch_.plain.assign(context_.dates.size(), 0.0);
        const std::uint64_t pair = lgm_normals::pair_of_path(p);
        const LgmPathOutputs outputs{&scratch_.rows, &scratch_.numeraires, scratch_.planned.path(),
                                     &scratch_.integrals};
        const LgmPathStepper stepper = model_.stepper();
        stepper.begin_path(scratch_.path, lgm_normals::low_of_pair(pair), lgm_normals::high_of_pair(pair),
                           lgm_normals::sign_of_path(p), outputs, true);
        const bool per_date = model_.answers_final_per_date();
        const std::size_t m = context_.dates.size();
        for (std::size_t j = 0; j < m; ++j) {
            CORVANE_TRY(stepper.step_date(scratch_.path, j));
            if (per_date) CORVANE_TRY(value_date(j));
        }
        CORVANE_TRY(stepper.end_path(scratch_.path));
        for (std::size_t j = 0; !per_date && j < m; ++j) CORVANE_TRY(value_date(j));
        CORVANE_ASSERT(scratch_.rows.size() == m && scratch_.numeraires.size() == m,
                       "one answer list per exposure date");
        return {};
    }

    // The netting set's value at date j of the path, from the date's answers, the
    // integrals so far and the fixings of earlier dates. Its value at a date is one
    // node: a claim whose value is a product of its row's numbers adds its partials
    // to them, any other its own value node; the claims summed by planned answers add
    // theirs once per answer, towards the rate state (the rest after the sweep).
    CORVANE_PATH_LOOP
    Result<void> value_date(std::size_t j) {
        if (j + 1 < readings_.size()) prefetch_readings(readings_[j + 1], scratch_.kept[j + 1], scratch_.planned);
        const DateReadings& date = readings_[j];
        if (!date.alive) return {};
        set_value_.clear();
        double sum = 0.0;
        for (const RowClaim& other : date.others) sum += CORVANE_TRY(row_claim_value(j, other));
        const bool reads_planned = date.reads_planned();
        if (reads_planned) CORVANE_TRY(add_planned_values(j, sum));
        scratch_.plain[j] = sum;
        scratch_.values[j] = reads_planned ? scratch_.planned.finish(sum, set_value_)
                                           : DualFwd(sum, record_tape_node(set_value_));
        return {};
    }

    // The value at date j of a claim that reads its answer row.
    Result<double> row_claim_value(std::size_t j, const RowClaim& other) {
        const PathResponses& rows = scratch_.rows;
        const Date date = context_.dates[j];
        if (other.running) {
            if (const std::optional<double> value =
                    push_running_coupon(*other.running, j, rows, scratch_.integrals, set_value_)) {
                return *value;
            }
        }
        const AliveClaim& entry = context_.claim_schedule[j][other.entry];
        const CashflowClaim& claim = *entry.claim;
        const std::optional<std::size_t> row = entry.row;
        // A claim with a discount on top reads it at the date, as the tape holds it.
        const DualFwd* on_tape = other.discount != PlannedClaims::none && j < discounts_[other.discount].size()
                                     ? &discounts_[other.discount][j]
                                     : nullptr;
        if (claim.runs_at(j)) {
            return claim.push_running_value_at(j, rows, scratch_.integrals, set_value_,
                                               claim.running_places(j, &context_.answers), date, on_tape);
        }
        // A term rate fixed on the path reads its forward at its fixing date.
        const ScenarioRow* fixed = nullptr;
        if (claim.fixed_at(j) && claim.request_slot) {
            const std::size_t b = *claim.fixing_exposure_date;
            const std::size_t place = b < context_.answers.size()
                                          ? answer_place(context_.answers[b], *claim.request_slot)
                                          : *claim.request_slot;
            if (place < rows[b].size()) fixed = &rows[b][place];
        }
        if (row && (fixed != nullptr || !claim.fixed_at(j))) {
            if (const std::optional<double> value = claim.push_value_at(rows[j], *row, set_value_, fixed)) {
                return *value;
            }
        }
        const DualFwd value = CORVANE_TRY(
            claim.fixed_at(j) ? claim.fixed_value_at(j, rows, &context_.answers, date, on_tape)
            : row             ? claim.value_at(date, rows[j], *row, on_tape)
            : claim.request_slot ? claim.value_at(date, rows[j], *claim.request_slot, on_tape)
                                 : claim.value_at(date, rows[j]));
        set_value_.add_parent(value.node(), 1.0);
        return value.v();
    }

    // The set's claims summed by the answers they read, added to `sum` one by one; the
    // bond weights are read as the sums keep them.
    Result<void> add_planned_values(std::size_t j, double& sum) {
        const DateReadings& date = readings_[j];
        const KeptDateWeights& kept = scratch_.kept[j];
        LgmPlannedSums& planned = scratch_.planned;
        planned.begin(j);
        if (!kept.bases.empty()) planned.add_bases(kept.bases, 1.0);
        std::span<const double> bond_weights = planned.kept_weights(kept.bonds);
        if (date.trimmed) {
            // Read as a run of weights (times 1, exactly) on the answers it spans.
            sum += weighted_bonds(bond_weights, planned.values(j).data() + date.bonds_begin);
            planned.add_run(kept.bonds, date.bonds_begin, 1.0);
            bond_weights = {};
        } else {
            planned.set_dense(kept.bonds);
        }
        add_running_values(date.running_planned, j, 1.0, sum);
        if (!bond_weights.empty()) sum += weighted_bonds(bond_weights, planned.values(j).data());
        for (const PlannedClaims& claims : date.planned) sum += planned_claims_value(claims, planned.values(j), planned);
        for (std::size_t c = 0; c < date.converted.size(); ++c) {
            sum += CORVANE_TRY(converted_value(j, date.converted[c], kept.converted_bonds[c], kept.converted_bases[c]));
        }
        return {};
    }

    // Coupons compounding on the path at date j, their values added to `total` one
    // by one; their partials towards each rate's integral at the date, times `scale`,
    // summed over the coupons and joined to the set's node once per rate.
    CORVANE_PATH_LOOP
    void add_running_values(std::span<const PlannedRunning> running, std::size_t j, double scale, double& total) {
        if (running.empty()) return;
        const RateIntegrals& integrals = scratch_.integrals;
        std::vector<double>& to_integrals = scratch_.to_integrals;
        to_integrals.assign(integrals.at_dates.size(), 0.0);
        for (const PlannedRunning& coupon : running) {
            total += planned_running_value(coupon, j, scratch_.planned.values(j), integrals, scratch_.planned,
                                           set_value_, to_integrals, scale);
        }
        for (std::size_t r = 0; r < to_integrals.size(); ++r) {
            const DualFwd& integral = integrals.at_dates[r][j];
            if (to_integrals[r] != 0.0 && integral.has_node()) set_value_.add_parent(integral.node(), to_integrals[r]);
        }
    }

    // The FX rate converting date j's `claims`: the path's FX state where it is one,
    // else their response's.
    Result<const DualFwd*> conversion_rate(std::size_t j, const ConvertedClaims& claims) const {
        if (claims.fx_factor) return &scratch_.planned.fx_state(j, *claims.fx_factor);
        const std::vector<ScenarioRow>& rows = scratch_.rows[j];
        const ScenarioRow* row = claims.fx_row < rows.size() ? &rows[claims.fx_row] : nullptr;
        if (row == nullptr || !row->fx_state) {
            return CoreError::evaluation("Missing FX rate of " + to_string(claims.currency));
        }
        return &*row->fx_state;
    }

    // The value at date j, in the model's currency, of a set's claims in another:
    // their value in their currency from the date's planned answers and the path's
    // integrals, times the date's FX rate. Their partials towards the answers and
    // integrals are taken times the rate; the rate's, their value, goes to the set's node.
    Result<double> converted_value(std::size_t j, const ConvertedClaims& claims, const LgmKeptWeights& bonds,
                                   const LgmKeptBases& bases) {
        const DateReadings& date = readings_[j];
        LgmPlannedSums& sums = scratch_.planned;
        const DualFwd& fx = *CORVANE_TRY(conversion_rate(j, claims));
        const double rate = fx.v();
        const std::vector<double>& answers = sums.values(j);
        double value = 0.0;
        add_running_values(
            std::span(date.converted_running).subspan(claims.running_begin, claims.running_end - claims.running_begin),
            j, rate, value);
        const std::size_t first = sums.partial_count();
        for (std::uint32_t g = claims.planned_begin; g < claims.planned_end; ++g) {
            value += planned_claims_value(date.converted_planned[g], answers, sums);
        }
        sums.scale_partials_from(first, rate);
        if (claims.bond_weights != PlannedClaims::none) {
            value += weighted_bonds(sums.kept_weights(bonds), answers.data() + claims.bonds_begin);
            sums.add_run(bonds, claims.bonds_begin, rate);
        }
        if (!bases.empty()) sums.add_bases(bases, rate);
        if (fx.has_node()) set_value_.add_parent(fx.node(), value);
        return value * rate;
    }

    // A value at t is weighted by N(0) / (N(t) P(0, t)) (N(0) = 1): averaged over the
    // paths, the expectation under the t-forward measure, so that the measures'
    // P(0, t) on top discount it exactly.
    void weigh_dates() {
        std::vector<DualFwd>& weights = scratch_.weights;
        weights.resize(context_.dates.size());
        for (std::size_t j = 0; j < weights.size(); ++j) {
            using namespace expr;
            // One node: (1 / P(0, t)) / N(t).
            weights[j] =
                materialize(quot(quot(con(1.0), act(context_.discount_factors[j])), act(scratch_.numeraires[j])));
        }
    }

    // The netting set's weighted values added to its exposures, collateralised and
    // aggregated by its measures: the sum of every measure's share of the path.
    Result<DualFwd> measures_total() {
        const std::vector<DualFwd>& weights = scratch_.weights;
        const std::size_t m = context_.dates.size();
        std::vector<double>& plain = scratch_.plain;
        for (std::size_t j = 0; j < m; ++j) plain[j] *= weights[j].v();
        result_.exposures.add_path(plain);
        // Weighted in place: the next path assigns the set's values anew, into the same storage.
        std::vector<DualFwd>& values = scratch_.values;
        if (const CsaRecord* record = context_.csa_record) {
            // The balance is settled with the last payment: nothing is held at the
            // set's end date, whose value is zero.
            values.pop_back();
            if (record->csa.variation_margin) {
                CORVANE_TRY(collateralise(record->csa, context_.collateral_rows.remuneration, values, scratch_.rows));
            }
            values.emplace_back(0.0);
        }
        for (std::size_t j = 0; j < m; ++j) values[j] = values[j] * weights[j];
        DualFwd total(0.0);
        for (std::size_t k = 0; k < prepared_.size(); ++k) {
            const DualFwd share = prepared_[k].aggregator->aggregate(values, context_.dates, scratch_.share);
            result_.measure_sums[k] += share.v();
            total = total + share;
        }
        return total;
    }

    const LgmMarketModel& model_;
    const ExposureContext& context_;
    const PreparedMeasures& prepared_;
    const ClaimReadings& readings_;
    const ClaimDiscounts& discounts_;
    PathScratch& scratch_;
    ChunkResult& result_;
    NodeBuilder& set_value_;  // the node of the netting set being valued
};

}  // namespace

Result<ChunkResult> evaluate_path_exposures(const LgmMarketModel& model, const ExposureContext& context,
                                            const PreparedMeasures& prepared, const ClaimReadings& readings,
                                            const ClaimDiscounts& discounts, std::uint64_t start, std::uint64_t end,
                                            PathScratch& scratch) {
    const std::size_t m = context.dates.size();
    CORVANE_ASSERT(m > 0, "exposure evaluation without exposure dates");
    CORVANE_ASSERT(prepared.size() == context.measures.size(), "prepared inputs per measure");
    CORVANE_ASSERT(context.discount_factors.size() == m, "one discount factor per exposure date");
    CORVANE_ASSERT(readings.size() == m, "one list of claim readings per exposure date");
    CORVANE_ASSERT(context.csa_record == nullptr || !context.csa_record->fx_request,
                   "collateral converted at an FX rate on a path");
    // Whatever an earlier chunk left there, this chunk's sums start from zero.
    clear_adjoints_below_mark();
    ChunkResult result{ExposureSums(m), std::vector<double>(prepared.size(), 0.0), {}, {}};
    scratch.planned.start(model.planned_partials());
    keep_claim_weights(readings, scratch.planned, scratch.kept);
    ChunkPaths paths(model, context, prepared, readings, discounts, scratch, result);
    for (std::uint64_t p = start; p < end; ++p) {
        if (context.stop != nullptr && context.stop->load(std::memory_order_relaxed)) {
            return CoreError::evaluation("XVA run cancelled");
        }
        CORVANE_TRY(paths.run_path(p));
    }
    scratch.planned.hand_over(result.planned);
    take_adjoints_below_mark(result.set_up_adjoints);
    return result;
}

Result<std::vector<std::pair<std::string, double>>> set_up_sensitivities(
    const LgmMarketModel& model, const ExposureContext& context, const std::vector<LabelledInput>& inputs,
    const PreparedMeasures& prepared, std::span<const double> set_up_adjoints, LgmPlannedAdjoints& planned) {
    give_adjoints_below_mark(set_up_adjoints);
    CORVANE_TRY(model.planned_partials().hand_over(planned));
    // Only the inputs' adjoints are read from here on: when each is a leaf, the rest
    // are spent on the way down.
    const auto leaf = [](const LabelledInput& input) {
        return !input.value.has_node() || is_tape_leaf(input.value);
    };
    bool leaves_only = std::all_of(inputs.begin(), inputs.end(), leaf);
    for (const PreparedInputs& measure : prepared) {
        leaves_only = leaves_only && std::all_of(measure.inputs.begin(), measure.inputs.end(), leaf);
    }
    if (leaves_only) {
        spend_adjoints_below_mark();
    } else {
        propagate_adjoints_below_mark();
    }
    ChunkResult result;
    for (const LabelledInput& input : inputs) add_sensitivity(input.label, input.value, result);
    for (const PreparedInputs& measure : prepared) {
        for (const LabelledInput& input : measure.inputs) {
            add_sensitivity(context.name + "." + input.label, input.value, result);
        }
    }
    return std::move(result.sensitivities);
}

}  // namespace corvane
