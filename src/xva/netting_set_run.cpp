#include "xva/netting_set_run.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "indices/rate_index.hpp"
#include "time/frequency.hpp"
#include "time/period.hpp"
#include "xva/exposure_evaluation.hpp"
#include "xva/visitors/claim_preprocessors.hpp"
#include "xva/worker_count.hpp"
#include "xva/xva_measures.hpp"

namespace corvane {

namespace {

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

// The collateral requests already made, shared by every netting set that asks the
// same: the FX rate of a collateral currency, and per collateral index the
// remuneration discount to each grid date (all grids start alike).
struct CollateralRequests {
    std::map<Currency, std::size_t> fx;
    MarketIndexMap<std::vector<std::size_t>> remuneration;
};

Result<CsaRecord> collateral_record(XvaEngine& engine, const std::string& name, const CsaTerms& terms,
                                    const std::vector<Date>& dates, CollateralRequests& made) {
    if (engine.curve_snapshots.find(terms.collateral_index) == engine.curve_snapshots.end()) {
        return CoreError::not_found("Netting set '" + name + "' requires simulated CSA remuneration curve " +
                                    terms.collateral_index.to_string());
    }
    const auto add = [&engine](MarketRequest request, Date date) {
        engine.market_requests.push_back(std::move(request));
        engine.market_request_dates.push_back(date);
        return engine.market_requests.size() - 1;
    };
    std::optional<std::size_t> fx_request;
    if (terms.collateral_currency != engine.domestic_currency) {
        if (engine.fx_spots.find(terms.collateral_currency) == engine.fx_spots.end()) {
            return CoreError::not_found("Netting set '" + name + "' requires an FX model for collateral currency " +
                                        to_string(terms.collateral_currency));
        }
        auto [entry, fresh] = made.fx.try_emplace(terms.collateral_currency, 0);
        if (fresh) {
            MarketRequest request;
            request.fx_currency = terms.collateral_currency;
            entry->second = add(std::move(request), Date::null());
        }
        fx_request = entry->second;
    }
    // The balance is settled with the last payment: no remuneration reaches the end date.
    std::vector<std::size_t>& made_for_index = made.remuneration[terms.collateral_index];
    for (std::size_t j = 1; j + 1 < dates.size(); ++j) {
        if (made_for_index.size() < j) {
            MarketRequest request;
            request.discount = DiscountRequest{terms.collateral_index, dates[j]};
            made_for_index.push_back(add(std::move(request), dates[j]));
        }
    }
    const auto remuneration_end =
        made_for_index.begin() + static_cast<std::ptrdiff_t>(dates.size() < 2 ? 0 : dates.size() - 2);
    return CsaRecord{fx_request, std::vector<std::size_t>(made_for_index.begin(), remuneration_end), terms};
}

// Every rate a claim still has to forecast must come from a simulated curve: without
// one the model has no forward to answer with and the claim would be worth its spread
// alone on every path.
Result<void> check_forecast_indices(const XvaEngine& engine, const std::map<std::string, NettingSet>& netting_sets) {
    for (const auto& [name, set] : netting_sets) {
        for (const CashflowClaim& claim : set.claims) {
            const MarketRequest request = claim.market_requests();
            if (!request.forward) continue;
            const MarketIndex& index = request.forward->market_index;
            if (engine.curve_snapshots.find(index) != engine.curve_snapshots.end()) continue;
            const std::string shown = index.to_string();
            return CoreError::not_found("Netting set '" + name + "', trade '" + claim.trade_id + "' reads index " +
                                        shown + ", which no model of the XVA engine drives; add an LgmModelConfig "
                                        "for " + shown + ", either with a `driver` (a configured curve whose "
                                        "dynamics it shares) or with its own `lambda` and `parameter_source`");
        }
    }
    return {};
}

// The rate index a claim still forecasts and whether it is overnight, when it
// forecasts one.
std::optional<std::pair<MarketIndex, bool>> forecast_index(const CashflowClaim& claim) {
    const MarketRequest request = claim.market_requests();
    if (!request.forward) return std::nullopt;
    const Result<const RateIndex*> rate_index = request.forward->market_index.to_rate_index();
    if (!rate_index.ok()) return std::nullopt;
    return std::make_pair(request.forward->market_index, (*rate_index)->is_overnight());
}

// Appends a discount request of `index` to `maturity`, answered from `first` on and
// before `maturity`; its position.
std::size_t append_discount(XvaEngine& engine, const MarketIndex& index, Date maturity, Date first) {
    MarketRequest request;
    request.discount = DiscountRequest{index, maturity};
    request.first_date = first;
    engine.market_requests.push_back(std::move(request));
    engine.market_request_dates.push_back(maturity);
    return engine.market_requests.size() - 1;
}

// The position of the last grid date on or before `date`, when a grid date after
// it lies before `payment`: the claim is then alive at dates after `date`.
std::optional<std::size_t> last_date_before(const std::vector<Date>& dates, Date date, Date payment) {
    const auto after = std::upper_bound(dates.begin(), dates.end(), date);
    if (after == dates.begin() || after == dates.end() || !(*after < payment)) return std::nullopt;
    return static_cast<std::size_t>(after - dates.begin()) - 1;
}

// A coupon alive at exposure dates after its rate starts to fix is valued there from
// what its path has fixed (a fixing before the reference date is the store's). A
// term rate is the forward answered at the last exposure date on or before its
// fixing. An overnight coupon compounds the growth its index realised on the path
// since the period started: the paths integrate the index's short rate, at the grid
// dates and at the period's start when that is no grid date, and the coupon gets
// the integral's place and the position of its end discount.
void add_path_fixings(XvaEngine& engine, std::map<std::string, NettingSet>& netting_sets,
                      const std::vector<Date>& dates) {
    engine.integrated_rates.clear();
    MarketIndexMap<std::size_t> rates;
    std::vector<std::pair<CashflowClaim*, Date>> starts;  // claims whose start is no grid date
    for (auto& [name, set] : netting_sets) {
        for (CashflowClaim& claim : set.claims) {
            const std::optional<std::pair<MarketIndex, bool>> forecast = forecast_index(claim);
            if (!forecast) continue;
            const auto& [index, overnight] = *forecast;
            if (!overnight) {
                const Date fixing = claim.fixing_date.value_or(claim.payment_date);
                claim.fixing_exposure_date = last_date_before(dates, fixing, claim.payment_date);
                continue;
            }
            const Date start = claim.accrual_start.value_or(claim.fixing_date.value_or(claim.payment_date));
            const Date end = claim.accrual_end.value_or(claim.payment_date);
            const std::optional<std::size_t> base = last_date_before(dates, start, claim.payment_date);
            if (!base) continue;
            const auto [rate, fresh] = rates.try_emplace(index, engine.integrated_rates.size());
            if (fresh) engine.integrated_rates.push_back({index, {}});
            RunningCompounding running;
            running.rate = rate->second;
            running.base_date = *base;
            running.end_slot = append_discount(engine, index, end, dates[*base + 1]);
            claim.running = std::move(running);
            if (dates[*base] < start) {
                engine.integrated_rates[rate->second].points.push_back(start);
                starts.emplace_back(&claim, start);
            }
        }
    }
    for (IntegratedRate& rate : engine.integrated_rates) {
        std::sort(rate.points.begin(), rate.points.end());
        rate.points.erase(std::unique(rate.points.begin(), rate.points.end()), rate.points.end());
    }
    for (const auto& [claim, start] : starts) {
        const std::vector<Date>& points = engine.integrated_rates[claim->running->rate].points;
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

// One netting set's requests, as a run of that set alone makes them: its claims'
// (each distinct request once), the index discounts by which its overnight coupons
// roll, and its collateral requests. They replace the engine's list; the set's
// claims get their places in it.
struct SetRequests {
    std::vector<Date> dates;  // the set's grid
    std::optional<CsaRecord> csa_record;
};

Result<SetRequests> make_set_requests(XvaEngine& engine, std::map<std::string, NettingSet>& netting_sets,
                                      const std::string& name, const Period& step, RunMonitor* monitor) {
    // The set alone in a map of its own: the steps below serve any number of sets.
    std::map<std::string, NettingSet> alone;
    alone.insert(netting_sets.extract(name));
    struct PutBack {
        std::map<std::string, NettingSet>& from;
        std::map<std::string, NettingSet>& to;
        ~PutBack() { to.insert(from.extract(from.begin())); }
    } put_back{alone, netting_sets};
    NettingSet& set = alone.begin()->second;

    PreprocessorExecutor executor(false);
    CORVANE_TRY(executor.run(alone));
    if (monitor != nullptr && monitor->poll()) return CoreError::evaluation("XVA run cancelled");
    engine.market_requests = executor.requests();
    engine.market_request_dates = executor.request_dates();
    SetRequests made;
    made.dates = grid_dates(engine.reference_date, step,
                            grid_length(engine.reference_date, step, exposure_end(engine, set)));
    add_path_fixings(engine, alone, made.dates);
    if (set.csa_terms && set.csa_terms->variation_margin) {
        CollateralRequests collateral;
        made.csa_record = CORVANE_TRY(collateral_record(engine, name, *set.csa_terms, made.dates, collateral));
    }
    return made;
}

// Every discount a request asks must be of a simulated curve.
Result<void> check_discount_curves(const XvaEngine& engine) {
    for (const MarketRequest& request : engine.market_requests) {
        if (!request.discount) continue;
        const MarketIndex& index = request.discount->market_index;
        if (engine.curve_snapshots.find(index) == engine.curve_snapshots.end()) {
            return CoreError::not_found("Discount curve " + index.to_string() +
                                        " resolved by a CSA discount policy is not configured in the XVA engine; "
                                        "add an LgmModelConfig (and bootstrap the curve) for it");
        }
    }
    return {};
}

// The job of one set: its requests, grid and measures as a run of it alone makes
// them, on its own copy of the claims, the engine's request list left as it is.
Result<std::unique_ptr<ExposureJob>> make_set_job(XvaEngine& engine, std::map<std::string, NettingSet>& netting_sets,
                                                  const std::string& name, const Period& step,
                                                  const DiscountTermStructure<double>& domestic,
                                                  std::vector<std::unique_ptr<XvaMeasure>> measures,
                                                  std::uint64_t workers, std::shared_ptr<PairNormalTable> normals,
                                                  RunMonitor* monitor) {
    const SetRequests made = CORVANE_TRY(make_set_requests(engine, netting_sets, name, step, monitor));
    if (monitor != nullptr && monitor->poll()) return CoreError::evaluation("XVA run cancelled");
    ExposureInputs inputs;
    inputs.normals = std::move(normals);
    inputs.discount_factors.reserve(made.dates.size());
    for (const Date date : made.dates) inputs.discount_factors.push_back(CORVANE_TRY(domestic.discount_factor(date)));
    inputs.dates = made.dates;
    inputs.claims.emplace(name, netting_sets.at(name).claims);
    if (monitor != nullptr && monitor->poll()) return CoreError::evaluation("XVA run cancelled");
    inputs.measures.emplace(name, std::move(measures));
    if (made.csa_record) inputs.csa_records.emplace(name, *made.csa_record);
    inputs.integrated_rates = engine.integrated_rates;
    return make_exposure_job(std::move(inputs), engine, workers, nullptr, monitor);
}

// The first set's job ahead of the checks, with its own measures; any failure is
// left for the checks to report.
Result<std::unique_ptr<ExposureJob>> make_first_job(XvaEngine& engine, std::map<std::string, NettingSet>& netting_sets,
                                                    const std::string& name, std::uint64_t workers,
                                                    std::shared_ptr<PairNormalTable> normals, RunMonitor* monitor) {
    const Period step = CORVANE_TRY(grid_step(engine.frequency));
    const auto domestic_snapshot = engine.curve_snapshots.find(engine.domestic_index);
    if (domestic_snapshot == engine.curve_snapshots.end()) return CoreError::not_found("no domestic curve");
    const DiscountTermStructure<double> domestic = CORVANE_TRY(domestic_snapshot->second.term_structure());
    const NettingSet& set = netting_sets.at(name);
    const std::vector<Date> dates =
        grid_dates(engine.reference_date, step, grid_length(engine.reference_date, step, exposure_end(engine, set)));
    std::vector<double> factors;
    for (const Date date : dates) factors.push_back(CORVANE_TRY(domestic.discount_factor(date)));
    std::vector<std::unique_ptr<XvaMeasure>> measures =
        CORVANE_TRY(measures_of(engine, name, set, dates, factors, domestic));
    return make_set_job(engine, netting_sets, name, step, domestic, std::move(measures), workers,
                        std::move(normals), monitor);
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

// Every check runs over every netting set before a path is simulated, and the
// working memory of each set is estimated then, without building its answers. The
// sets are then simulated as many at a time as there are workers, each exactly as it
// would be alone (its own requests, grid, model set-up and chunks), and forgotten once
// its figures are added in name order: what a run holds grows with the workers and
// the largest netting set, not with the number of sets, and every set's figures are
// those of its run alone, in any company and any order.
// A label that several sets share (a curve pillar, a model input) sums their
// sensitivities in name order. The workers start before the checks, setting up the
// engine's part of their models meanwhile, and the calling thread prepares each
// set while the one before it runs.
Result<XvaRunResult> run_netting_sets(XvaEngine& engine, std::map<std::string, NettingSet>& netting_sets,
                                      RunMonitor* monitor) {
    if (monitor != nullptr) monitor->start(netting_sets.size());
    for (const auto& [name, set] : netting_sets) {
        if (set.csa_terms) CORVANE_TRY(set.csa_terms->validate());
    }
    std::vector<std::string> names;
    for (const auto& [name, set] : netting_sets) names.push_back(name);

    // The team reads only what the checks and the set preparations leave unchanged.
    Result<std::uint64_t> counted = netting_sets.empty() ? Result<std::uint64_t>(1) : worker_count();
    std::optional<ExposureTeam> team;
    if (counted.ok() && !netting_sets.empty()) team.emplace(engine, *counted, monitor);
    // A large run hands its pages back once its workers are gone.
    std::uint64_t total = 0;
    // Between the steps of the set-up the monitor is polled as while the paths run,
    // so that a large set's preparation hears a stop as soon.
    const auto stop_asked = [monitor] { return monitor != nullptr && monitor->poll(); };
    const CoreError cancelled = CoreError::evaluation("XVA run cancelled");
    Result<XvaRunResult> result = [&]() -> Result<XvaRunResult> {
        // The stored fixings complete every set's claims first, then each set's requests
        // are checked in turn; a request list lives only while its set is looked at.
        const auto run_alone = [&](const std::string& name, PreprocessorExecutor& executor) {
            std::map<std::string, NettingSet> alone;
            alone.insert(netting_sets.extract(name));
            Result<void> ran = executor.run(alone);
            netting_sets.insert(alone.extract(alone.begin()));
            return ran;
        };
        {
            PreprocessorExecutor with_fixings(false);
            with_fixings.add(std::make_unique<FixingPreprocessor>(engine.fixings, engine.reference_date));
            for (const std::string& name : names) {
                CORVANE_TRY(run_alone(name, with_fixings));
                if (stop_asked()) return cancelled;
            }
        }
        const std::shared_ptr<PairNormalTable> normals = shared_normals(engine, netting_sets);
        // The first set is prepared before the checks, so that the workers set it up
        // while they run; its paths wait for them. Made as the run would make it (a
        // set's requests depend on its own claims alone), and left to the run when
        // anything fails: the checks then report it in their order.
        bool first_made = false;
        if (team && counted.ok()) {
            Result<std::unique_ptr<ExposureJob>> first =
                make_first_job(engine, netting_sets, names.front(), *counted, normals, monitor);
            if (first.ok()) {
                team->hold_paths();
                team->submit(std::move(first).take());
                first_made = true;
            }
            if (stop_asked()) return cancelled;
        }
        for (const std::string& name : names) {
            PreprocessorExecutor executor(false);
            CORVANE_TRY(run_alone(name, executor));
            engine.market_requests = executor.requests();
            CORVANE_TRY(check_discount_curves(engine));
            if (stop_asked()) return cancelled;
        }

        CORVANE_TRY(check_forecast_indices(engine, netting_sets));
        const Period step = CORVANE_TRY(grid_step(engine.frequency));

        // Each set's grid and working memory; the collateral checks.
        const std::uint64_t workers = CORVANE_TRY(std::move(counted));
        std::map<std::string, std::uint64_t> working_memory;
        for (const std::string& name : names) {
            const SetRequests made = CORVANE_TRY(make_set_requests(engine, netting_sets, name, step, monitor));
            const std::vector<const CsaRecord*> records{made.csa_record ? &*made.csa_record : nullptr};
            // The set's claims lent to the estimate, not copied.
            std::map<std::string, std::vector<CashflowClaim>> claims;
            std::vector<CashflowClaim>& lent = netting_sets.at(name).claims;
            claims.emplace(name, std::move(lent));
            working_memory[name] =
                xva_working_memory(made.dates, dated_requests(engine, made.dates, records), claims, workers);
            lent = std::move(claims.at(name));
            if (stop_asked()) return cancelled;
        }

        const auto domestic_snapshot = engine.curve_snapshots.find(engine.domestic_index);
        if (domestic_snapshot == engine.curve_snapshots.end()) {
            return CoreError::not_found("System (base) discount curve " + engine.domestic_index.to_string() +
                                        " not configured in the XVA engine");
        }
        const DiscountTermStructure<double> domestic = CORVANE_TRY(domestic_snapshot->second.term_structure());
        const auto domestic_factors = [&](const std::vector<Date>& dates) -> Result<std::vector<double>> {
            std::vector<double> factors;
            factors.reserve(dates.size());
            for (const Date date : dates) factors.push_back(CORVANE_TRY(domestic.discount_factor(date)));
            return factors;
        };

        MeasureMap measures;
        for (const auto& [name, set] : netting_sets) {
            const std::vector<Date> set_dates = grid_dates(
                engine.reference_date, step, grid_length(engine.reference_date, step, exposure_end(engine, set)));
            const std::vector<double> set_factors = CORVANE_TRY(domestic_factors(set_dates));
            measures[name] = CORVANE_TRY(measures_of(engine, name, set, set_dates, set_factors, domestic));
            if (stop_asked()) return cancelled;
        }

        for (const auto& [name, needed] : working_memory) {
            if (needed <= xva_memory_bound) continue;
            return CoreError::invalid_value(
                "Netting set '" + name + "' needs about " + std::to_string(needed >> 20) +
                " MB of working memory with " + std::to_string(workers) + (workers == 1 ? " worker" : " workers") +
                ", above the bound of " + std::to_string(xva_memory_bound >> 20) +
                " MB; split it into smaller netting sets or use a coarser frequency (netting sets run one after "
                "another, so only the largest counts)");
        }

        if (first_made) team->release_paths();
        // One set's job, made while the set before it runs.
        const auto make_job = [&](const std::string& name) -> Result<std::unique_ptr<ExposureJob>> {
            return make_set_job(engine, netting_sets, name, step, domestic, std::move(measures.at(name)), workers,
                                normals, monitor);
        };
        // The figures of the set run before: added in name order, after its checks.
        XvaRunResult run;
        std::map<std::string, double> sensitivities;
        const auto take_set = [&]() -> Result<void> {
            XvaRunResult set_result = CORVANE_TRY(team->take());
            CORVANE_TRY(check_finite_figures(set_result, netting_sets));
            add_set_result(std::move(set_result), run, sensitivities);
            return {};
        };
        // As many sets run at once as there are workers (at least two, so that the
        // calling thread prepares one while another runs): a worker that finds no range
        // left in its set starts one that no worker has started, so that small sets are
        // set up by few workers. Their figures are taken in name order.
        const std::size_t window = std::max<std::size_t>(2, team ? team->workers() : 0);
        std::size_t taken = 0;
        for (std::size_t k = 0; k < names.size(); ++k) {
            total += working_memory.at(names[k]);
            if (k == 0 && first_made) continue;
            Result<std::unique_ptr<ExposureJob>> job =
                stop_asked() ? Result<std::unique_ptr<ExposureJob>>(cancelled) : make_job(names[k]);
            // The sets before this one end first: their errors come before this set's.
            for (; taken < k && (!job.ok() || k - taken >= window); ++taken) CORVANE_TRY(take_set());
            if (!job.ok()) return std::move(job).error();
            team->submit(std::move(job).take());
        }
        if (!names.empty()) team->close();
        for (; taken < names.size(); ++taken) CORVANE_TRY(take_set());
        run.sensitivities.assign(sensitivities.begin(), sensitivities.end());
        return run;
    }();
    team.reset();
    if (total >= trimmed_working_memory) give_back_free_memory();
    return result;
}

}  // namespace corvane
