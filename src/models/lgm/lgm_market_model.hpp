// LgmMarketModel: the simulated market behind scripted-product valuation and the
// XVA exposure simulation. It joins one-factor LGM rate models (one per curve)
// with lognormal FX and equity states into one multi-factor model driven by
// correlated Gaussian increments from an antithetic, scrambled Sobol sequence, and
// answers the market-data requests of the events or claims on every simulated date.
//
// The model is a core (LgmModelCore: the description, factors, loadings, dates and
// requests) and the plans made of it, shared by its copies. The planners
// (LgmStepPlanner, LgmResponsePlanner) and the path stepper (LgmPathStepper) read the
// core by const reference; only the MarketModel setters change it, dropping the
// plans. A caller looping over paths makes the plans of its dates and requests on
// its tape (plan_responses, plan_integrated_rates), builds the planned model from the
// model and its plans, then steps its paths (stepper).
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
#include "models/lgm/lgm_plan_partials.hpp"
#include "models/lgm/lgm_planned_answers.hpp"
#include "models/lgm/lgm_planned_view.hpp"
#include "models/lgm/lgm_quadratures.hpp"
#include "models/lgm/lgm_rate_model.hpp"
#include "models/lgm/lgm_response_plan.hpp"
#include "models/lgm/lgm_step_plan.hpp"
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
    explicit LgmMarketModel(LgmModelDescription description) : core_(std::move(description)) {}
    // `model` with `plans`, made of it for its present dates and requests, in place of
    // any it had (plans of another number of dates are an internal fault); the
    // response plan's partner scales follow from the step plan here.
    LgmMarketModel(LgmMarketModel model, LgmModelPlans plans);

    // The plans, recorded on the calling thread's tape after the dates and requests
    // are set and before its tape mark (LgmStepPlanner::plan, with the caller's
    // quadratures if given; LgmResponsePlanner::plan). Dates set again drop both,
    // requests set again the response plan.
    Result<LgmStepPlan> plan_integrated_rates(std::vector<IntegratedRate> rates = {}) const;
    Result<LgmStepPlan> plan_integrated_rates(std::vector<IntegratedRate> rates, LgmQuadratures& kept) const;
    Result<LgmResponsePlan> plan_responses(LgmIndexReads reads = {}) const;
    bool has_response_plan() const { return plan_ != nullptr; }
    // The paths' stepper, which shares the plans and reads the model's core: it is
    // taken from a model that outlives it, never from a temporary. What a reader of
    // the planned answers by index reads of them, and the derivatives of its weighted
    // sums of them: both share the plans for as long as they live. The stepper and
    // the partials read the plans' nodes, so they are taken on the thread whose tape
    // recorded the plans (an internal fault otherwise).
    LgmPathStepper stepper() const&;
    LgmPathStepper stepper() && = delete;
    LgmPlannedView planned() const { return LgmPlannedView(plan_); }
    LgmPlanPartials planned_partials() const;
    Result<PathResponses> evolve_path(std::uint16_t pair_low, std::uint64_t pair_high, double sign) const {
        return stepper().evolve_path(pair_low, pair_high, sign);
    }

    // MarketModel.
    std::uint64_t n_paths() const override { return core_.description().path_count(); }
    Result<PathResponses> simulate_path(std::uint64_t path_index) const override;
    void set_simulation_dates(std::vector<Date> dates) override;
    void set_requests(std::vector<MarketModelRequest> requests) override;
    void set_request_dates(std::vector<Date> dates) override;
    bool is_prepared() const override { return core_.prepared(); }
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

    // What the core answers (LgmModelCore).
    using ForwardTimes = LgmForwardTimes;
    ForwardTimes forward_times(Date start, Date end) const { return core_.forward_times(start, end); }
    const LgmRateModel<DualFwd>& rate_model_at(const MarketIndex& index) const { return core_.rate_model_at(index); }
    const MarketIndex& state_index(const MarketIndex& index) const { return core_.state_index(index); }
    std::optional<std::uint32_t> fx_state_factor(std::size_t s, std::size_t r) const {
        return core_.fx_state_factor(s, r);
    }
    bool answers_final_per_date() const { return core_.answers_final_per_date(); }
    bool shares_date_numeraire() const { return core_.description().shares_date_numeraire(); }
    const std::optional<std::vector<std::vector<double>>>& correlation() const {
        return core_.description().correlation();
    }
    std::uint64_t seed() const { return core_.seed(); }
    std::uint64_t step_keys() const { return core_.step_keys(); }
    const std::vector<Date>& simulation_dates() const { return core_.simulation_dates(); }
    std::span<const MarketModelRequest> requests() const { return core_.requests(); }
    const std::vector<Date>& request_dates() const { return core_.request_dates(); }
    const std::vector<double>& times() const { return core_.times(); }
    const std::vector<MarketIndex>& rate_factors() const { return core_.factors().rates; }
    const std::vector<Currency>& fx_factors() const { return core_.factors().fx; }
    const std::vector<std::string>& equity_factors() const { return core_.factors().equities; }
    std::uint64_t factor_count() const { return core_.n_factors(); }
    const std::vector<std::vector<double>>& factor_loadings() const { return core_.factor_loadings(); }
    const std::vector<std::vector<std::uint32_t>>& active_requests() const { return core_.active_requests(); }
    const MarketIndex& discount_index() const { return core_.discount_index(); }
    Date reference_date() const { return core_.reference_date(); }
    DayCounter day_counter() const { return core_.description().day_counter(); }
    Currency currency() const { return core_.currency(); }

private:
    // The rate model of a curve answered from the domestic state, or an error.
    Result<const LgmRateModel<DualFwd>*> domestic_state_model(const MarketIndex& index) const;

    LgmModelCore core_;
    // Shared with copies of the model and with the views and partials handed out.
    std::shared_ptr<const LgmStepPlan> steps_ = std::make_shared<const LgmStepPlan>();
    std::shared_ptr<const LgmResponsePlan> plan_;  // none: each date answered request by request
};

}  // namespace corvane
