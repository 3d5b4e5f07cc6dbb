#include "xva/netting_set_run.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "indices/rate_index.hpp"
#include "time/frequency.hpp"
#include "time/period.hpp"
#include "xva/exposure_evaluation.hpp"
#include "xva/netting_set_checks.hpp"
#include "xva/set_asks.hpp"
#include "xva/visitors/claim_preprocessors.hpp"
#include "xva/worker_count.hpp"
#include "xva/xva_measures.hpp"

namespace corvane {

namespace {

// Polled claim by claim through the checks of a large netting set, so that a stop
// is heard and progress reported as often as while the paths run. A check that
// hears a stop returns at once; its caller, polling too, ends the run.
using StopAsked = std::function<bool()>;
const StopAsked never_stopped = [] { return false; };

// The date a netting set's exposure ends: its last payment, or twelve months after
// the reference date when it has no claim.
Date exposure_end(const XvaEngine& engine, const NettingSet& set) {
    std::optional<Date> end;
    for (const CashflowClaim& claim : set.claims) {
        if (!end || *end < claim.payment_date) end = claim.payment_date;
    }
    return end ? *end : engine.reference_date.advance(12, TimeUnit::Months);
}

// The exposure grid steps forward from the reference date by the configured period,
// so that a date's place on it never depends on the netting sets of the run. Each
// netting set takes the grid up to the first date on or after its own end; the run
// simulates the longest of these.
Result<Period> grid_step(Frequency frequency) {
    if (frequency == Frequency::OtherFrequency || frequency == Frequency::Once ||
        frequency == Frequency::NoFrequency) {
        return CoreError::invalid_value("Exposure grid frequency " + std::string(name(frequency)) + " has no step");
    }
    return to_period(frequency);
}

// The number of grid dates, the reference date included, up to the first on or after `end`.
std::size_t grid_length(Date reference, const Period& step, Date end) {
    std::size_t k = 1;
    while (reference.advance(static_cast<std::int32_t>(k) * step.length, step.units) < end) ++k;
    return k + 1;
}

std::vector<Date> grid_dates(Date reference, const Period& step, std::size_t length) {
    std::vector<Date> dates;
    dates.reserve(length);
    for (std::size_t k = 0; k < length; ++k) {
        dates.push_back(reference.advance(static_cast<std::int32_t>(k) * step.length, step.units));
    }
    return dates;
}

// Collateral with variation margin is simulated: its remuneration curve. It is in
// the domestic currency (check_csa_policy), so no FX rate converts it.
Result<void> check_collateral(const XvaEngine& engine, const std::string& name, const CsaTerms& terms) {
    if (engine.curve_snapshots.find(terms.collateral_index) == engine.curve_snapshots.end()) {
        return CoreError::not_found("Netting set '" + name + "' requires simulated CSA remuneration curve " +
                                    terms.collateral_index.to_string());
    }
    return {};
}

// A set's collateral record: its requests' places in what it asks.
CsaRecord collateral_record(const CsaTerms& terms, const SetAsks& asks) {
    CsaRecord record{std::nullopt, {}, terms};
    for (std::size_t k = asks.first_collateral; k < asks.requests.size(); ++k) record.remuneration_requests.push_back(k);
    return record;
}

// The refusal of an index a claim forecasts without a model, with the entries that
// give it one on its currency's factor.
CoreError unmodelled_index(const XvaEngine& engine, const MarketIndex& index) {
    const std::string shown = curve_shown(index);
    const std::string head = "Index " + shown + ", which the trade reads, has no model in the XVA engine; ";
    if (const std::optional<Currency> currency = curve_currency(index)) {
        return CoreError::not_found(head + mend_advice(driver_layout(engine), *currency, index));
    }
    return CoreError::not_found(head + "add an LgmModelConfig for " + shown +
                                " with its own `lambda` and `parameter_source`");
}

// Every rate a claim still has to forecast must come from a simulated curve: without
// one the model has no forward to answer with and the claim would be worth its spread
// alone on every path.
Result<void> check_forecast_indices(const XvaEngine& engine, const std::map<std::string, NettingSet>& netting_sets,
                                    const StopAsked& stop_asked) {
    for (const auto& [name, set] : netting_sets) {
        for (const CashflowClaim& claim : set.claims) {
            if (stop_asked()) return {};
            const MarketRequest request = claim.market_requests();
            if (!request.forward) continue;
            const MarketIndex& index = request.forward->market_index;
            if (engine.curve_snapshots.find(index) != engine.curve_snapshots.end()) continue;
            if (std::optional<CoreError> missing = missing_curve(engine, index)) {
                return CoreError::with_context(std::move(*missing),
                                               set_and_trade(name, claim.trade_id));
            }
            return CoreError::with_context(unmodelled_index(engine, index), set_and_trade(name, claim.trade_id));
        }
    }
    return {};
}

// A coupon alive at exposure dates after its rate starts to fix is valued there from
// what its path has fixed (a fixing before the reference date is the store's). A
// term rate is the forward answered at the last exposure date on or before its
// fixing. An overnight coupon compounds the growth its index realised on the path
// since the period started: the paths integrate the index's short rate, at the grid
// dates and at the period's start when that is no grid date, and the coupon gets
// the integral's place and the position of its end discount among what the set
// asks (`asks`, whose rolls they are).
void add_path_fixings(std::vector<CashflowClaim>& claims, const SetAsks& asks, NettingSetPlan& plan) {
    const std::vector<Date>& dates = plan.dates;
    for (CashflowClaim& claim : claims) {
        const std::optional<std::pair<MarketIndex, bool>> forecast = forecast_index(claim);
        if (forecast && !forecast->second) {
            const Date fixing = claim.fixing_date.value_or(claim.payment_date);
            claim.fixing_exposure_date = last_date_before(dates, fixing, claim.payment_date);
        }
    }
    MarketIndexMap<std::size_t> rates;
    std::vector<std::pair<CashflowClaim*, Date>> starts;  // claims whose start is no grid date
    for (std::size_t k = 0; k < asks.rolls.size(); ++k) {
        const OvernightRoll& roll = asks.rolls[k].roll;
        CashflowClaim& claim = claims[asks.rolls[k].claim];
        const auto [rate, fresh] = rates.try_emplace(roll.index, plan.integrated_rates.size());
        if (fresh) plan.integrated_rates.push_back({roll.index, {}});
        RunningCompounding running;
        running.rate = rate->second;
        running.base_date = roll.base;
        running.end_slot = asks.first_roll + k;
        claim.running = std::move(running);
        if (dates[roll.base] < roll.start) {
            plan.integrated_rates[rate->second].points.push_back(roll.start);
            starts.emplace_back(&claim, roll.start);
        }
    }
    for (IntegratedRate& rate : plan.integrated_rates) {
        std::sort(rate.points.begin(), rate.points.end());
        rate.points.erase(std::unique(rate.points.begin(), rate.points.end()), rate.points.end());
    }
    for (const auto& [claim, start] : starts) {
        const std::vector<Date>& points = plan.integrated_rates[claim->running->rate].points;
        claim->running->point =
            static_cast<std::size_t>(std::lower_bound(points.begin(), points.end(), start) - points.begin());
    }
}

Result<void> check_funding_spread_curve(const ZeroRateCurve<double>& curve, const std::vector<Date>& dates) {
    for (const Date date : dates) {
        const double t = year_fraction(curve.rate_definition().day_counter, curve.reference_date(), date);
        const double rate = CORVANE_TRY(curve.zero_rate(t));
        if (!std::isfinite(rate)) return CoreError::invalid_value("Non-finite funding spread at " + date.to_string());
    }
    return {};
}

// The forward spread of the funding curve over the domestic curve, node period by
// node period after the reference date.
Result<std::unique_ptr<FundingCurveFva>> funding_curve_fva(const XvaEngine& engine, const std::string& name,
                                                           const MarketIndex& funding_index,
                                                           const DiscountTermStructure<double>& domestic) {
    const auto snapshot = engine.discount_snapshots.find(funding_index);
    if (snapshot == engine.discount_snapshots.end()) {
        return CoreError::not_found("Netting set '" + name + "' references funding curve " +
                                    funding_index.to_string() + ", but it was not bootstrapped in the pricing context");
    }
    const DiscountTermStructure<double> funding = CORVANE_TRY(snapshot->second.term_structure());
    auto measure = std::make_unique<FundingCurveFva>();
    Date previous = engine.reference_date;
    for (const Date t : snapshot->second.dates) {
        if (!(engine.reference_date < t)) continue;
        const double tau = year_fraction(snapshot->second.day_counter, previous, t);
        if (tau <= 0.0) continue;
        const double base_ratio =
            CORVANE_TRY(domestic.discount_factor(t)) / CORVANE_TRY(domestic.discount_factor(previous));
        const double funding_ratio =
            CORVANE_TRY(funding.discount_factor(t)) / CORVANE_TRY(funding.discount_factor(previous));
        measure->node_values.push_back(std::log(base_ratio / funding_ratio) / tau);
        measure->node_dates.push_back(t);
        previous = t;
    }
    if (snapshot->second.pillar_labels.size() == measure->node_values.size()) {
        measure->node_labels = snapshot->second.pillar_labels;
    } else {
        for (const Date date : measure->node_dates) {
            measure->node_labels.push_back(funding_index.to_string() + "." + date.to_string());
        }
    }
    measure->day_counter = snapshot->second.day_counter;
    return measure;
}

Result<std::vector<std::unique_ptr<XvaMeasure>>> measures_of(const XvaEngine& engine, const std::string& name,
                                                             const NettingSet& set, const std::vector<Date>& dates,
                                                             const std::vector<double>& domestic_factors,
                                                             const DiscountTermStructure<double>& domestic) {
    if (!set.csa_terms) {
        return CoreError::invalid_value("Netting set '" + name +
                                        "' has no CSA terms; build it with NettingSet::with_csa_terms");
    }
    const CsaTerms& terms = *set.csa_terms;
    std::vector<std::unique_ptr<XvaMeasure>> measures;

    if (terms.credit_index) {
        const auto credit = engine.credit_snapshots.find(*terms.credit_index);
        if (credit == engine.credit_snapshots.end()) {
            return CoreError::not_found("Netting set '" + name + "' references credit curve " +
                                        terms.credit_index->to_string() +
                                        ", but it was not bootstrapped in the pricing context");
        }
        auto cva = std::make_unique<CreditCurveCva>();
        cva->node_dates = credit->second.dates;
        cva->node_values = credit->second.survival_probabilities;
        cva->node_labels = credit->second.pillar_labels;
        cva->discount_factors = domestic_factors;
        cva->recovery = terms.recovery;
        cva->n_paths = engine.n_paths;
        cva->day_counter = credit->second.day_counter;
        measures.push_back(std::move(cva));
    } else {
        auto cva = std::make_unique<FlatSpreadCva>();
        cva->discount_factors = domestic_factors;
        cva->credit_spread = terms.credit_spread;
        cva->recovery = terms.recovery;
        cva->n_paths = engine.n_paths;
        measures.push_back(std::move(cva));
    }

    if (terms.funding_spread_curve) CORVANE_TRY(check_funding_spread_curve(*terms.funding_spread_curve, dates));
    if (terms.funding_index) {
        std::unique_ptr<FundingCurveFva> fva =
            CORVANE_TRY(funding_curve_fva(engine, name, *terms.funding_index, domestic));
        fva->funding_curve = terms.funding_spread_curve;
        fva->discount_factors = domestic_factors;
        fva->n_paths = engine.n_paths;
        measures.push_back(std::move(fva));
    } else if (terms.funding_spread_curve) {
        auto fva = std::make_unique<FundingCurveFva>();
        fva->funding_curve = terms.funding_spread_curve;
        fva->discount_factors = domestic_factors;
        fva->n_paths = engine.n_paths;
        fva->day_counter = DayCounter::Actual365;
        measures.push_back(std::move(fva));
    } else {
        auto fva = std::make_unique<FlatSpreadFva>();
        fva->discount_factors = domestic_factors;
        fva->funding_spread = terms.funding_spread;
        fva->n_paths = engine.n_paths;
        measures.push_back(std::move(fva));
    }
    return measures;
}

// A claim whose own amount (notional x known amount, or x (1 + spread) for a rate)
// is beyond what path sums hold: the trade makes the run overflow, not the model.
const CashflowClaim* overflowing_claim(const NettingSet& set) {
    for (const CashflowClaim& claim : set.claims) {
        double amount = claim.notional;
        if (const auto* known = std::get_if<KnownAmount>(&claim.evaluation_strategy))
            amount *= known->amount;
        else if (const auto* floating = std::get_if<FloatingRate>(&claim.evaluation_strategy))
            amount *= 1.0 + std::abs(floating->spread);
        if (!(std::abs(amount) <= 1e300)) return &claim;
    }
    return nullptr;
}

// Accepted terms and models may still make the simulation overflow (a large mean
// reversion with a large volatility grows the model's variance past what a double
// holds; a trade's rate or notional can be too large in itself): such a run is
// refused rather than reported as NaN or infinite figures, naming the trade when
// one of its cashflows is the cause.
Result<void> check_finite_figures(const XvaRunResult& result, const std::map<std::string, NettingSet>& netting_sets) {
    const auto refuse = [&](const std::string& netting_set, const std::string& figure) -> Result<void> {
        const std::string head = "XVA figures of netting set " + netting_set + " are not finite (" + figure + "): ";
        const auto set = netting_sets.find(netting_set);
        if (const CashflowClaim* claim = set != netting_sets.end() ? overflowing_claim(set->second) : nullptr) {
            return CoreError::evaluation(head + "trade '" + claim->trade_id + "' has a cashflow on " +
                                         claim->payment_date.to_string() +
                                         " whose amount overflows; check the trade's notional, rates and spreads");
        }
        return CoreError::evaluation(
            head + "the simulation overflowed; lower the models' lambda or sigma (a mean reversion of several "
                   "units a year, or a volatility near 100 %, overflows within a few years)");
    };
    for (const XvaValueRow& row : result.values) {
        if (!std::isfinite(row.value)) return refuse(row.netting_set, row.measure);
    }
    for (const NettingSetExposures& set : result.exposures) {
        for (const auto* sums : {&set.sums.positive, &set.sums.negative, &set.sums.total}) {
            for (const double sum : *sums) {
                if (!std::isfinite(sum)) return refuse(set.name, "expected exposure");
            }
        }
    }
    for (const auto& [label, value] : result.sensitivities) {
        if (!std::isfinite(value)) return refuse(label.substr(0, label.find('.')), "sensitivity " + label);
    }
    return {};
}

// The refusal of a discount curve the CSA policy resolves and no entry models: the
// entries that model it on its currency's factor, or the curve to build first.
CoreError unconfigured_discount_curve(const XvaEngine& engine, const MarketIndex& index) {
    const std::string head = "Discount curve " + curve_shown(index) +
                             " resolved by a CSA discount policy is not configured in the XVA engine; ";
    const std::optional<Currency> currency = curve_currency(index);
    if (currency && engine.discount_snapshots.count(index) != 0) {
        return CoreError::not_found(head + mend_advice(driver_layout(engine), *currency, index));
    }
    return CoreError::not_found(head + "build the curve in the pricing context and add an LgmModelConfig for it");
}

// Every discount the claims of a set ask must be of a simulated curve.
Result<void> check_discount_curves(const XvaEngine& engine, const std::string& name, const NettingSet& set,
                                   const StopAsked& stop_asked) {
    for (const CashflowClaim& claim : set.claims) {
        if (stop_asked()) return {};
        for (const MarketRequest& request : requests_of(claim, set.discount_policy.get())) {
            if (!request.discount) continue;
            const MarketIndex& index = request.discount->market_index;
            if (engine.curve_snapshots.find(index) == engine.curve_snapshots.end()) {
                const std::string where = set_and_trade(name, claim.trade_id);
                if (std::optional<CoreError> missing = missing_curve(engine, index)) {
                    return CoreError::with_context(std::move(*missing), where);
                }
                return CoreError::with_context(unconfigured_discount_curve(engine, index), where);
            }
        }
    }
    return {};
}

// The domestic discount curve: the measures discount on it, and the paths' values
// are weighted into the forward measure of their date by it.
Result<DiscountTermStructure<double>> domestic_curve(const XvaEngine& engine) {
    const auto snapshot = engine.curve_snapshots.find(engine.domestic_index);
    if (std::optional<CoreError> missing = missing_curve(engine, engine.domestic_index)) return std::move(*missing);
    if (snapshot == engine.curve_snapshots.end()) {
        return CoreError::not_found("System (base) discount curve " + curve_shown(engine.domestic_index) +
                                    " not configured in the XVA engine");
    }
    return snapshot->second.term_structure();
}

Result<std::vector<double>> discount_factors_at(const DiscountTermStructure<double>& curve,
                                                const std::vector<Date>& dates) {
    std::vector<double> factors;
    factors.reserve(dates.size());
    for (const Date date : dates) factors.push_back(CORVANE_TRY(curve.discount_factor(date)));
    return factors;
}

std::vector<Date> set_grid(const XvaEngine& engine, const NettingSet& set, const Period& step) {
    return grid_dates(engine.reference_date, step, grid_length(engine.reference_date, step, exposure_end(engine, set)));
}

// A netting set's CVA and FVA measures on its own grid.
Result<std::vector<std::unique_ptr<XvaMeasure>>> set_measures(const XvaEngine& engine, const std::string& name,
                                                              const NettingSet& set, const Period& step,
                                                              const DiscountTermStructure<double>& domestic) {
    const std::vector<Date> dates = set_grid(engine, set, step);
    const std::vector<double> factors = CORVANE_TRY(discount_factors_at(domestic, dates));
    return measures_of(engine, name, set, dates, factors, domestic);
}

// What a path of a set answers and values over its dates, counted before its plan
// is made: the answers of what it asks (set_asks, the list its plan takes); its
// claims alive at each date.
struct SetCounts {
    std::uint64_t answers = 0;
    std::uint64_t alive_claims = 0;
    std::uint64_t dates = 0;
    // The set's work in a run, in units of about the time a path takes to answer one
    // request at one date: a path also evolves the model at every date, about ten
    // answers' time, and its claims, planned once, cost it little beside. Making the
    // set's plan and context walks its claims at every date they are alive, and so
    // does each worker's set-up of its tape, at more than twice the cost.
    JobWork work(std::uint64_t paths) const {
        const std::uint64_t walked = alive_claims + answers;
        return {2 * walked, 5 * walked, std::max<std::uint64_t>(1, paths * (answers + 10 * dates))};
    }
    std::uint64_t working_memory(std::uint64_t workers) const {
        return xva_working_memory(answers, alive_claims, workers);
    }
};

SetCounts set_counts(const XvaEngine& engine, const NettingSet& set, const Period& step,
                     const StopAsked& stop_asked = never_stopped) {
    const std::vector<Date> dates = set_grid(engine, set, step);
    const auto first_at_or_after = [&](Date d) {
        return static_cast<std::uint64_t>(std::lower_bound(dates.begin(), dates.end(), d) - dates.begin());
    };
    // The dates a request is answered on: from its first date on, before its cutoff.
    const auto answered = [&](const MarketRequest& request, Date cutoff) {
        const std::uint64_t begin = request.first_date.is_null() ? 0 : first_at_or_after(request.first_date);
        const std::uint64_t end = cutoff.is_null() ? dates.size() : first_at_or_after(cutoff);
        return begin < end ? end - begin : 0;
    };
    std::uint64_t answers = 0;
    for (const MarketRequest& request : set_asks(set, dates, stop_asked).requests) {
        answers += answered(request, request.cutoff_date);
    }
    std::uint64_t alive = 0;
    for (const CashflowClaim& claim : set.claims) {
        if (stop_asked()) break;
        alive += first_at_or_after(claim.payment_date);
    }
    return {answers, alive, dates.size()};
}

// The refusal of a set whose working memory would pass the bound.
CoreError oversized_set(const std::string& name, std::uint64_t working_memory, std::uint64_t workers) {
    return CoreError::invalid_value(
        "Netting set '" + name + "' needs about " + std::to_string(working_memory >> 20) +
        " MB of working memory with " + std::to_string(workers) + (workers == 1 ? " worker" : " workers") +
        ", above the bound of " + std::to_string(xva_memory_bound >> 20) +
        " MB; split it into smaller netting sets or use a coarser frequency (a worker works on one netting set "
        "at a time, so only the largest counts)");
}

// The plan of `claims`, the claims of `set` (its own or a copy of them), which get
// their places in it; its working memory is left to the caller, who has counted it.
Result<NettingSetPlan> plan_claims(const XvaEngine& engine, const NettingSet& set,
                                   std::vector<CashflowClaim>& claims) {
    const Period step = CORVANE_TRY(grid_step(engine.frequency));
    CORVANE_ASSERT(claims.size() == set.claims.size(), "a plan of claims that are not the set's");
    NettingSetPlan plan;
    plan.dates = set_grid(engine, set, step);
    SetAsks asks = set_asks(set, plan.dates, never_stopped);
    plan.fx_factors = CORVANE_TRY(simulated_fx_factors(engine, set.name, set, asks, never_stopped));
    for (std::size_t k = 0; k < claims.size(); ++k) claims[k].request_slot = asks.slots[k];
    add_path_fixings(claims, asks, plan);
    if (set.csa_terms && set.csa_terms->variation_margin) plan.csa_record = collateral_record(*set.csa_terms, asks);
    plan.requests = std::move(asks.requests);
    return plan;
}

// The job of one set, made by the worker that takes it up: its plan, made on a copy
// of its claims (so that the set is only read meanwhile, and the run keeps its own
// to name a trade whose figures overflow), and its measures. The engine, the set and
// the domestic curve outlive the run's workers; `working_memory` is the set's, as
// counted.
std::unique_ptr<ExposureJob> set_job(const XvaEngine& engine, const std::string& name, const NettingSet& set,
                                     const DiscountTermStructure<double>& domestic,
                                     std::vector<std::unique_ptr<XvaMeasure>> measures,
                                     std::uint64_t working_memory, std::shared_ptr<PairNormalTable> normals) {
    ExposureInputs inputs;
    inputs.name = name;
    inputs.measures = std::move(measures);
    inputs.normals = std::move(normals);
    return deferred_exposure_job(
        engine, std::move(inputs),
        [engine = &engine, set = &set, domestic = &domestic, working_memory](
            ExposureInputs& in, const std::atomic<bool>& stop) -> Result<std::uint64_t> {
            in.claims = set->claims;
            NettingSetPlan plan = CORVANE_TRY(plan_claims(*engine, *set, in.claims));
            if (stop.load()) return CoreError::evaluation("XVA run cancelled");
            in.discount_factors = CORVANE_TRY(discount_factors_at(*domestic, plan.dates));
            hand_over_plan(std::move(plan), in);
            return working_memory;
        });
}

// The normals of the run's path pairs, shared by its netting sets (each set's grid
// is a prefix of the longest, and its paths the same): none for a single set.
std::shared_ptr<PairNormalTable> shared_normals(const XvaEngine& engine,
                                                const std::map<std::string, NettingSet>& netting_sets) {
    if (netting_sets.size() < 2) return nullptr;
    const Result<Period> step = grid_step(engine.frequency);
    if (!step.ok()) return nullptr;
    std::size_t longest = 0;
    for (const auto& [name, set] : netting_sets) {
        longest = std::max(longest, grid_length(engine.reference_date, *step, exposure_end(engine, set)));
    }
    return std::make_shared<PairNormalTable>((engine.n_paths + 1) / 2, longest);
}

// Adds one netting set's result to the run's: its exposures and value rows after
// those of the sets before it (name order), its sensitivities into the sums by
// label, set after set.
void add_set_result(XvaRunResult set_result, XvaRunResult& run, std::map<std::string, double>& sensitivities) {
    for (NettingSetExposures& exposures : set_result.exposures) run.exposures.push_back(std::move(exposures));
    for (XvaValueRow& row : set_result.values) run.values.push_back(std::move(row));
    for (auto& [label, value] : set_result.sensitivities) {
        const auto [entry, fresh] = sensitivities.try_emplace(std::move(label), value);
        if (!fresh) entry->second += value;
    }
}

}  // namespace

Result<std::uint64_t> netting_set_working_memory(const XvaEngine& engine, const NettingSet& set,
                                                  std::uint64_t workers) {
    const Period step = CORVANE_TRY(grid_step(engine.frequency));
    return set_counts(engine, set, step).working_memory(workers);
}

void hand_over_plan(NettingSetPlan plan, ExposureInputs& inputs) {
    inputs.dates = std::move(plan.dates);
    inputs.requests = std::move(plan.requests);
    inputs.csa_record = std::move(plan.csa_record);
    inputs.integrated_rates = std::move(plan.integrated_rates);
    inputs.fx_factors = std::move(plan.fx_factors);
}

Result<NettingSetPlan> plan_netting_set(const XvaEngine& engine, NettingSet& set, std::uint64_t workers) {
    NettingSetPlan plan = CORVANE_TRY(plan_claims(engine, set, set.claims));
    plan.working_memory = set_counts(engine, set, CORVANE_TRY(grid_step(engine.frequency))).working_memory(workers);
    return plan;
}

// Every check runs over every netting set before a path is simulated. Then each set
// is planned and simulated exactly as it would be alone (its own plan, model set-up
// and chunks), as many at a time as there are workers, and forgotten once its
// figures are added in name order: what a run holds grows with the workers and the
// largest netting set, not with the number of sets, and every set's figures are
// those of its run alone, in any company and any order. A set is planned once, by
// the worker that makes its job; its working memory is counted before, with every
// other set's, so that a set beyond the bound ends the run before any path runs.
// A label that several sets share (a curve pillar, a model input) sums their
// sensitivities in name order. The workers start before the checks, setting up the
// engine's part of their models and the first sets meanwhile; the calling thread
// hands the sets over and takes their figures.
namespace {

// One run of the netting sets on a team of workers, step by step (run).
class NettingSetsRun {
public:
    NettingSetsRun(const XvaEngine& engine, std::map<std::string, NettingSet>& netting_sets, RunMonitor* monitor)
        : engine_(engine), netting_sets_(netting_sets), monitor_(monitor), step_(grid_step(engine.frequency)),
          domestic_(domestic_curve(engine)),
          counted_(netting_sets.empty() ? Result<std::uint64_t>(1) : worker_count()),
          // Between the steps of the set-up the monitor is polled as while the paths
          // run, so that a large set's preparation hears a stop as soon.
          stop_asked_([monitor] { return monitor != nullptr && monitor->poll(); }) {
        for (const auto& [name, set] : netting_sets) names_.push_back(name);
        if (counted_.ok() && !netting_sets.empty()) team_.emplace(engine, *counted_, monitor);
        // As many sets are handed over at once as there are workers, twice (at least
        // two): each worker makes and sets up a set that no worker has started while
        // the others run theirs, so that small sets are set up by few workers and in
        // parallel. Their figures are taken in name order.
        window_ = 2 * std::max<std::size_t>(1, team_ ? team_->workers() : 0);
    }

    // The failures are reported in the order of the checks. The workers read the
    // domestic curve while they make jobs: it outlives them.
    Result<XvaRunResult> run() {
        // The stored fixings complete every set's claims first.
        CORVANE_TRY(complete_with_fixings());
        normals_ = shared_normals(engine_, netting_sets_);
        counted_sets_.resize(names_.size());
        CORVANE_TRY(submit_early());
        CORVANE_TRY(check_sets());
        CORVANE_TRY(count_sets());
        // From here the monitor counts the sets' work, each set's share in proportion
        // to its set-up and what its paths answer (the team counts the set-ups done
        // before once it releases the paths).
        if (monitor_ != nullptr) {
            std::uint64_t all = 0;
            const std::uint64_t workers = team_ ? team_->workers() : 0;
            for (const SetCounts& counts : counted_sets_) all += counts.work(engine_.n_paths).total(workers);
            monitor_->start(all);
        }
        // Per set in name order.
        std::vector<std::vector<std::unique_ptr<XvaMeasure>>> measures(names_.size());
        for (std::size_t k = early_; k < names_.size(); ++k) {
            const std::string& name = names_[k];
            measures[k] = CORVANE_TRY(set_measures(engine_, name, netting_sets_.at(name), *step_, *domestic_));
            if (stop_asked_()) return cancelled();
        }
        if (team_) team_->release_paths();
        return take_results(measures);
    }

    // The workers gone, a large run hands its pages back.
    ~NettingSetsRun() {
        team_.reset();
        if (total_ >= trimmed_working_memory) give_back_free_memory();
    }
    NettingSetsRun(const NettingSetsRun&) = delete;
    NettingSetsRun& operator=(const NettingSetsRun&) = delete;

private:
    static CoreError cancelled() { return CoreError::evaluation("XVA run cancelled"); }

    Result<void> complete_with_fixings() {
        PreprocessorExecutor with_fixings(false);
        with_fixings.add(std::make_unique<FixingPreprocessor>(engine_.fixings, engine_.reference_date));
        with_fixings.poll_with(stop_asked_);
        for (auto& [name, set] : netting_sets_) {
            CORVANE_TRY(with_fixings.run(name, set));
            if (stop_asked_()) return cancelled();
        }
        return {};
    }

    std::unique_ptr<ExposureJob> job_of(std::size_t k, std::vector<std::unique_ptr<XvaMeasure>> measures) {
        std::unique_ptr<ExposureJob> job =
            set_job(engine_, names_[k], netting_sets_.at(names_[k]), *domestic_, std::move(measures),
                    counted_sets_[k].working_memory(*counted_), normals_);
        job->work = counted_sets_[k].work(engine_.n_paths);
        return job;
    }

    // The first sets are handed over before the checks, so that the workers make
    // and set them up while they run; their paths wait for them. Made as the run
    // would make them, and left to the run when anything fails: the checks then
    // report it in their order. The workers read the sets meanwhile, never change them.
    Result<void> submit_early() {
        if (!team_ || !counted_.ok() || !step_.ok() || !domestic_.ok()) return {};
        team_->hold_paths();
        for (; early_ < std::min(window_, names_.size()); ++early_) {
            const NettingSet& set = netting_sets_.at(names_[early_]);
            const SetCounts counts = set_counts(engine_, set, *step_, stop_asked_);
            if (stop_asked_()) return cancelled();  // the counts may be short
            const std::uint64_t needed = counts.working_memory(*counted_);
            if (needed > xva_memory_bound) break;
            counted_sets_[early_] = counts;
            Result<std::vector<std::unique_ptr<XvaMeasure>>> measures =
                set_measures(engine_, names_[early_], set, *step_, *domestic_);
            if (!measures.ok()) break;
            total_ += needed;
            team_->submit(job_of(early_, std::move(measures).take()));
        }
        if (stop_asked_()) return cancelled();
        return {};
    }

    Result<void> check_sets() {
        // A set's FX factors are gathered over what it asks on its grid.
        if (!step_.ok()) return step_.error();
        for (const std::string& name : names_) {
            const NettingSet& set = netting_sets_.at(name);
            CORVANE_TRY(check_csa_policy(engine_, name, set));
            CORVANE_TRY(check_discount_curves(engine_, name, set, stop_asked_));
            if (stop_asked_()) return cancelled();
            const SetAsks asks = set_asks(set, set_grid(engine_, set, *step_), stop_asked_);
            CORVANE_TRY(simulated_fx_factors(engine_, name, set, asks, stop_asked_));
            if (stop_asked_()) return cancelled();
        }
        CORVANE_TRY(check_forecast_indices(engine_, netting_sets_, stop_asked_));
        if (stop_asked_()) return cancelled();
        if (!counted_.ok()) return counted_.error();
        for (const auto& [name, set] : netting_sets_) {
            if (set.csa_terms && set.csa_terms->variation_margin) {
                CORVANE_TRY(check_collateral(engine_, name, *set.csa_terms));
            }
        }
        if (!domestic_.ok()) return domestic_.error();
        return {};
    }

    // Every set's working memory is counted before a path runs: a set beyond the
    // bound ends the run before the sets before it have spent their time.
    Result<void> count_sets() {
        for (std::size_t k = early_; k < names_.size(); ++k) {
            const SetCounts counts = set_counts(engine_, netting_sets_.at(names_[k]), *step_, stop_asked_);
            if (stop_asked_()) return cancelled();  // the counts may be short
            const std::uint64_t needed = counts.working_memory(*counted_);
            if (needed > xva_memory_bound) return oversized_set(names_[k], needed, *counted_);
            total_ += needed;
            counted_sets_[k] = counts;
        }
        return {};
    }

    // The figures of the set run before: added in name order, after its checks.
    Result<XvaRunResult> take_results(std::vector<std::vector<std::unique_ptr<XvaMeasure>>>& measures) {
        XvaRunResult run;
        std::map<std::string, double> sensitivities;
        const auto take_set = [&]() -> Result<void> {
            XvaRunResult set_result = CORVANE_TRY(team_->take());
            CORVANE_TRY(check_finite_figures(set_result, netting_sets_));
            add_set_result(std::move(set_result), run, sensitivities);
            return {};
        };
        std::size_t taken = 0;
        for (std::size_t k = early_; k < names_.size(); ++k) {
            if (stop_asked_()) return cancelled();
            // The sets before this one end first: their errors come before this set's.
            for (; k - taken >= window_; ++taken) CORVANE_TRY(take_set());
            team_->submit(job_of(k, std::move(measures[k])));
        }
        if (!names_.empty()) team_->close();
        for (; taken < names_.size(); ++taken) CORVANE_TRY(take_set());
        run.sensitivities.assign(sensitivities.begin(), sensitivities.end());
        return run;
    }

    const XvaEngine& engine_;
    std::map<std::string, NettingSet>& netting_sets_;
    RunMonitor* monitor_;
    std::vector<std::string> names_;
    const Result<Period> step_;
    const Result<DiscountTermStructure<double>> domestic_;
    const Result<std::uint64_t> counted_;
    const StopAsked stop_asked_;
    std::optional<ExposureTeam> team_;
    std::size_t window_ = 0;
    std::uint64_t total_ = 0;
    std::shared_ptr<PairNormalTable> normals_;
    std::vector<SetCounts> counted_sets_;  // per set in name order, once counted
    std::size_t early_ = 0;                // the sets handed over before the checks
};

}  // namespace

Result<XvaRunResult> run_netting_sets(const XvaEngine& engine, std::map<std::string, NettingSet>& netting_sets,
                                      RunMonitor* monitor) {
    if (monitor != nullptr) monitor->start(netting_sets.size());
    for (const auto& [name, set] : netting_sets) {
        if (!set.csa_terms) continue;
        if (Result<void> valid = set.csa_terms->validate(); !valid.ok()) {
            return CoreError::with_context(std::move(valid).error(), "Netting set '" + name + "'");
        }
    }
    return NettingSetsRun(engine, netting_sets, monitor).run();
}

}  // namespace corvane
