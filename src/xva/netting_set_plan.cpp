#include "xva/netting_set_plan.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "xva/netting_set_checks.hpp"
#include "xva/set_asks.hpp"

namespace corvane {

namespace {

const std::function<bool()> never_stopped = [] { return false; };

// The date a netting set's exposure ends: its last payment, or twelve months after
// the reference date when it has no claim.
Date exposure_end(const XvaEngine& engine, const NettingSet& set) {
    std::optional<Date> end;
    for (const CashflowClaim& claim : set.claims) {
        if (!end || *end < claim.payment_date) end = claim.payment_date;
    }
    return end ? *end : engine.reference_date.advance(12, TimeUnit::Months);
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

// A set's collateral record: its requests' places in what it asks.
CsaRecord collateral_record(const CsaTerms& terms, const SetAsks& asks) {
    CsaRecord record{std::nullopt, {}, terms};
    for (std::size_t k = asks.first_collateral; k < asks.requests.size(); ++k) record.remuneration_requests.push_back(k);
    return record;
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

// Reads what a set asks as it is walked (walk_asks), keeping none of it: the
// answers a path gives over the set's grid, and the FX factors it simulates.
class AskTally final : public AskVisitor {
public:
    AskTally(const XvaEngine& engine, const std::string& name, const std::vector<Date>& dates)
        : dates_(dates), fx_factors_(engine, name) {}
    void asked(MarketRequest&& request, const CashflowClaim* asker) override {
        answers_ += answered(request);
        fx_factors_.add(request, asker);
    }
    std::uint64_t answers() const { return answers_; }
    Result<std::vector<Currency>> fx_factors() const { return fx_factors_.factors(); }
    std::vector<Currency> unsound_fx_block() const { return fx_factors_.unsound_block(); }

private:
    std::uint64_t first_at_or_after(Date d) const {
        return static_cast<std::uint64_t>(std::lower_bound(dates_.begin(), dates_.end(), d) - dates_.begin());
    }
    // The dates a request is answered on: from its first date on, before its cutoff.
    std::uint64_t answered(const MarketRequest& request) const {
        const std::uint64_t begin = request.first_date.is_null() ? 0 : first_at_or_after(request.first_date);
        const std::uint64_t end =
            request.cutoff_date.is_null() ? dates_.size() : first_at_or_after(request.cutoff_date);
        return begin < end ? end - begin : 0;
    }
    const std::vector<Date>& dates_;
    SimulatedFxFactors fx_factors_;
    std::uint64_t answers_ = 0;
};

// The claims of `set` alive at each date of `dates`, counted claim by claim, and
// those of them whose discount is recorded. `stop_asked` is polled claim by claim;
// once it answers true the counts may be short.
std::pair<std::uint64_t, std::uint64_t> alive_claims(const std::vector<Date>& dates, const NettingSet& set,
                                                     const std::function<bool()>& stop_asked) {
    std::uint64_t alive = 0;
    std::uint64_t recorded = 0;
    for (const CashflowClaim& claim : set.claims) {
        if (stop_asked()) break;
        const auto dates_alive = static_cast<std::uint64_t>(
            std::lower_bound(dates.begin(), dates.end(), claim.payment_date) - dates.begin());
        alive += dates_alive;
        if (claim.spread_discount && claim.spread_discount->recorded()) recorded += dates_alive;
    }
    return {alive, recorded};
}

}  // namespace

std::vector<Date> set_grid(const XvaEngine& engine, const NettingSet& set, const Period& step) {
    return grid_dates(engine.reference_date, step, set_grid_length(engine, set, step));
}

std::size_t set_grid_length(const XvaEngine& engine, const NettingSet& set, const Period& step) {
    return grid_length(engine.reference_date, step, exposure_end(engine, set));
}

PreparedSet prepare_set(const XvaEngine& engine, const std::string& name, const NettingSet& set,
                        const Period& step, const std::function<bool()>& stop_asked) {
    PreparedSet prepared;
    prepared.dates = set_grid(engine, set, step);
    AskTally tally(engine, name, prepared.dates);
    walk_asks(set, prepared.dates, stop_asked, tally);
    prepared.fx_factors = tally.fx_factors();
    if (!prepared.fx_factors.ok()) prepared.unsound_fx_block = tally.unsound_fx_block();
    const auto [alive, recorded] = alive_claims(prepared.dates, set, stop_asked);
    prepared.counts = {tally.answers(), alive, prepared.dates.size(), recorded};
    return prepared;
}

Result<NettingSetPlan> plan_claims(PreparedSet prepared, const NettingSet& set) {
    NettingSetPlan plan;
    plan.fx_factors = CORVANE_TRY(std::move(prepared.fx_factors));
    plan.dates = std::move(prepared.dates);
    SetAsks asks = set_asks(set, plan.dates, never_stopped);
    std::vector<CashflowClaim> claims = set.claims;
    for (std::size_t k = 0; k < claims.size(); ++k) claims[k].request_slot = asks.slots[k];
    add_path_fixings(claims, asks, plan);
    if (set.csa_terms && set.csa_terms->variation_margin) plan.csa_record = collateral_record(*set.csa_terms, asks);
    plan.requests = std::move(asks.requests);
    plan.claims = std::move(claims);
    return plan;
}

Result<std::uint64_t> netting_set_working_memory(const XvaEngine& engine, const NettingSet& set,
                                                  std::uint64_t workers) {
    const Period step = CORVANE_TRY(grid_step(engine.frequency));
    return prepare_set(engine, set.name, set, step, never_stopped).counts.working_memory(workers);
}

void hand_over_plan(NettingSetPlan plan, ExposureInputs& inputs) {
    inputs.dates = std::move(plan.dates);
    inputs.claims = std::move(plan.claims);
    inputs.requests = std::move(plan.requests);
    inputs.csa_record = std::move(plan.csa_record);
    inputs.integrated_rates = std::move(plan.integrated_rates);
    inputs.fx_factors = std::move(plan.fx_factors);
}

Result<NettingSetPlan> plan_netting_set(const XvaEngine& engine, NettingSet& set, std::uint64_t workers) {
    const Period step = CORVANE_TRY(grid_step(engine.frequency));
    PreparedSet prepared = prepare_set(engine, set.name, set, step, never_stopped);
    const std::uint64_t working_memory = prepared.counts.working_memory(workers);
    NettingSetPlan plan = CORVANE_TRY(plan_claims(std::move(prepared), set));
    set.claims = plan.claims;
    plan.working_memory = working_memory;
    return plan;
}

}  // namespace corvane
