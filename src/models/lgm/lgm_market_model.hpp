// LgmMarketModel: the simulated market behind scripted-product valuation and the
// XVA exposure simulation. It joins one-factor LGM rate models (one per curve)
// with lognormal FX and equity states into one multi-factor model driven by
// correlated Gaussian increments from an antithetic, scrambled Sobol sequence, and
// answers the market-data requests of the events or claims on every simulated date.
//
// The model is built once from an LgmModelDescription (its factor order is the
// description's); callers and the path evolution then read it through const
// functions. What changes it afterwards is what every market model takes (the
// simulation dates and requests). A caller looping over paths makes the plans of
// its dates and requests (plan_responses, plan_integrated_rates), then builds the
// planned model from the model and its plans.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "models/lgm/factor_curves.hpp"
#include "models/lgm/lgm_components.hpp"
#include "models/lgm/lgm_fx_step_plan.hpp"
#include "models/lgm/lgm_model_core.hpp"
#include "models/lgm/lgm_model_description.hpp"
#include "models/lgm/lgm_path_state.hpp"
#include "models/lgm/lgm_path_stepper.hpp"
#include "models/lgm/lgm_planned_answers.hpp"
#include "models/lgm/lgm_plan_partials.hpp"
#include "models/lgm/lgm_planned_view.hpp"
#include "models/lgm/lgm_quadratures.hpp"
#include "models/lgm/lgm_response_plan.hpp"
#include "models/lgm/lgm_step_plan.hpp"
#include "models/lgm/lgm_rate_model.hpp"
#include "models/lgm/pair_normal_table.hpp"
#include "models/market_model.hpp"
#include "time/date.hpp"
#include "time/daycounters/day_counter.hpp"

namespace corvane {

// What a caller looping over paths plans once, on its own tape, for a model's dates
// and requests: the response plan (none: each date is answered request by request)
// and the step plan (empty: each path works its FX steps out, and integrates no rate).
struct LgmModelPlans {
    std::optional<LgmResponsePlan> responses;
    LgmStepPlan steps;
};

class LgmMarketModel final : public MarketModel {
public:
    // Builds the model once from its description: the factors, their loadings and
    // each date's requests.
    explicit LgmMarketModel(LgmModelDescription description);
    // `model` with `plans`, made of it for its present dates and requests, in place of
    // any it had (plans of another number of dates are an internal fault); the
    // response plan's partner scales follow from the step plan here.
    LgmMarketModel(LgmMarketModel model, LgmModelPlans plans);

    // A registered curve's rate model; an internal fault for a curve without one.
    const LgmRateModel<DualFwd>& rate_model_at(const MarketIndex& index) const { return core_.rate_model_at(index); }
    // The curve whose state `index` reads: its driver, else itself.
    const MarketIndex& state_index(const MarketIndex& index) const { return core_.state_index(index); }
    const std::optional<std::vector<std::vector<double>>>& correlation() const {
        return core_.description.correlation();
    }
    std::uint64_t seed() const { return core_.seed(); }
    bool shares_date_numeraire() const { return core_.description.shares_date_numeraire(); }
    // Whether `currency` has an FX factor.
    bool simulates_fx(Currency currency) const {
        return std::binary_search(core_.factors.fx.begin(), core_.factors.fx.end(), currency);
    }
    // The key of factor f's normals, and how many keys a step has.
    std::uint64_t factor_key(std::uint64_t f) const { return core_.factor_key(f); }
    std::uint64_t step_keys() const { return core_.step_keys(); }

    // One path (LgmPathStepper over the model's core and plans).
    Result<PathResponses> evolve_path(std::uint16_t pair_low, std::uint64_t pair_high, double sign) const {
        return stepper().evolve_path(pair_low, pair_high, sign);
    }
    // The stepper of the model's paths; it reads the model, which must outlive it.
    LgmPathStepper stepper() const { return LgmPathStepper(core_, *steps_, plan_.get()); }
    bool answers_final_per_date() const { return core_.answers_final_per_date(); }
    // The step plan for `rates`, the curves whose short rates the paths integrate,
    // recorded on the calling thread's tape: what their integrals share on every path
    // (per step the integral's mean part, its loadings on the state's increment and
    // on normals of its own, and the same for each point inside the step) and what
    // every FX step shares (a path not planned works it out on each step). Made
    // after the dates are set and before the tape mark; a model whose dates are set
    // again drops it. Curve errors, and the FX steps' errors, are returned. With
    // `kept`, the caller's cache (of its thread alone), the plain quadratures are
    // read from it where an earlier plan kept them, and kept there: the same numbers.
    Result<LgmStepPlan> plan_integrated_rates(std::vector<IntegratedRate> rates = {}) const;
    Result<LgmStepPlan> plan_integrated_rates(std::vector<IntegratedRate> rates, LgmQuadratures& kept) const;
    const std::vector<IntegratedRate>& integrated_rates() const { return steps_->rates; }
    // The response plan, recorded on the calling thread's tape: what every path's rate
    // answers share: per date the domestic step volatility, the numeraire's factors and
    // the model points and zetas of each distinct bond's and forward's factors (recorded
    // as factors themselves only for those a written response carries), so that a path
    // records one node per numeraire and per distinct (date, maturity) bond or forward of
    // a written response; the answers `reads` names are read by index (LgmIndexReads). A
    // caller looping over paths makes it once, after the dates and requests are set and
    // before its tape mark; a model whose dates or requests are set again drops it. Paths
    // then answer every date's numeraire with one shared number. Curve errors of a forward
    // are returned here (every path would fail with them); a bond the curve cannot price
    // leaves its part absent, as on a path.
    Result<LgmResponsePlan> plan_responses(LgmIndexReads reads = {}) const;
    bool has_response_plan() const { return plan_ != nullptr; }
    // The place among the FX factors of the rate that active request r of date s
    // reads on its date, where that rate is a factor's own state: its currency
    // simulated, quoted in the model's, observed on the date. A planned path keeps
    // those states per date (LgmPlannedValues::fx_states_at), so that a reader of the
    // rate alone needs no written response. None for any other rate.
    std::optional<std::uint32_t> fx_state_factor(std::size_t s, std::size_t r) const {
        return core_.fx_state_factor(s, r);
    }
    // With a response plan, what a reader taking the dates' planned answers by index
    // reads of them. The view shares the plan: it reads the plan it was given for as
    // long as it lives, whatever the model is given or planned afterwards.
    LgmPlannedView planned() const { return LgmPlannedView(plan_); }
    // With a response plan, the derivatives of a reader's weighted sums of the planned
    // answers (LgmPlanPartials), sharing the model's plans.
    LgmPlanPartials planned_partials() const { return LgmPlanPartials(plan_, steps_); }


    // MarketModel.
    std::uint64_t n_paths() const override { return core_.description.path_count(); }
    Result<PathResponses> simulate_path(std::uint64_t path_index) const override;
    void set_simulation_dates(std::vector<Date> dates) override;
    void set_requests(std::vector<MarketModelRequest> requests) override;
    void set_request_dates(std::vector<Date> dates) override;
    bool is_prepared() const override { return core_.prepared; }
    Result<MarketModelResponse> respond(Date date, const MarketModelRequest& request) const override;
    Result<DualFwd> discount(Date date, const DiscountRequest& request) const override;
    Result<DualFwd> forward(Date date, const ForwardRequest& request) const override;
    Result<DualFwd> fx_state(Date date, Currency currency) const override;
    Result<DualFwd> spot(Date date, const SpotRequest& request) const override;
    Result<DualFwd> path_dependent(const PathDependentRequest& request) const override;
    // Closed forms for curves driven by the domestic rate state (every curve of a
    // script valuation); a curve on another rate factor is NotImplemented.
    Result<DualFwd> expected_deflated_discount(Date date, const DiscountRequest& request) const override;
    Result<DualFwd> expected_deflated_forward(Date date, const ForwardRequest& forward,
                                              const DiscountRequest& payment) const override;

    // A forward's period on the model's time axis (LgmForwardTimes), of two dates or of a request.
    using ForwardTimes = LgmForwardTimes;
    ForwardTimes forward_times(Date start, Date end) const { return core_.forward_times(start, end); }
    ForwardTimes forward_times(const ForwardRequest& request) const { return core_.forward_times(request); }

    const std::vector<Date>& simulation_dates() const { return core_.simulation_dates; }
    std::span<const MarketModelRequest> requests() const { return core_.requests; }
    const std::vector<Date>& request_dates() const { return core_.request_dates; }  // one per request; null = no date
    // Derived from the inputs whenever they change.
    const std::vector<double>& times() const { return core_.times; }  // 0, then each simulation date's year fraction
    const std::vector<MarketIndex>& rate_factors() const { return core_.factors.rates; }
    const std::vector<Currency>& fx_factors() const { return core_.factors.fx; }
    const std::vector<std::string>& equity_factors() const { return core_.factors.equities; }
    std::uint64_t factor_count() const { return core_.n_factors; }
    const std::vector<std::vector<double>>& factor_loadings() const { return core_.factor_loadings; }
    // Per simulation date, the places of the requests answered on it (answered_requests).
    const std::vector<std::vector<std::uint32_t>>& active_requests() const { return core_.active_requests; }
    const MarketIndex& discount_index() const { return core_.discount_index(); }
    // The factors in factor order, by name.
    std::vector<FactorName> factor_names() const { return core_.factors.names(); }
    Date reference_date() const { return core_.reference_date(); }
    DayCounter day_counter() const { return core_.description.day_counter(); }
    Currency currency() const { return core_.currency(); }

private:
    LgmModelCore core_;

    // The rate model of a curve answered from the domestic state, or an error.
    Result<const LgmRateModel<DualFwd>*> domestic_state_model(const MarketIndex& index) const;


    // Shared with copies of the model and with the partials handed out (planned_partials).
    std::shared_ptr<const LgmStepPlan> steps_ = std::make_shared<const LgmStepPlan>();


    // Shared with the views handed out (planned) and with copies of the model.
    std::shared_ptr<const LgmResponsePlan> plan_;
};

}  // namespace corvane
