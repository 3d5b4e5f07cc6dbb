// LgmModelCore: what an LGM market model is made of, and every question about it
// that the planners and the path stepper ask: the description, the factors and
// their loadings, the simulation dates and their times, the requests and those each
// date answers. The planners (LgmStepPlanner, LgmResponsePlanner) and the path
// stepper (LgmPathStepper) read it through its const accessors; only its setters
// change it, which the market model alone calls (it holds its core privately),
// dropping every plan made of it.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "models/lgm/lgm_model_description.hpp"
#include "models/lgm/lgm_rate_model.hpp"
#include "models/market_model.hpp"
#include "time/date.hpp"

namespace corvane {

// A forward's period on the model's time axis: its start and end dates and their
// times. Its rate is instantaneous when the period is shorter than lgm_min_step: a
// path then answers it from its state, not from the bonds to its ends. Planning,
// answering and the readers of the planned answers all ask here.
struct LgmForwardTimes {
    Date start;
    Date end;
    double t_start = 0.0;
    double t_end = 0.0;
    bool instantaneous() const { return std::abs(t_end - t_start) < lgm_min_step; }
};

class LgmModelCore {
public:
    // Built once from the description_: the factors_, their loadings and each date's requests_.
    explicit LgmModelCore(LgmModelDescription described);

    // What the market model's setters change: the times_ and each date's requests_
    // follow. Request dates of another number than the requests_ are ignored.
    void set_simulation_dates(std::vector<Date> dates);
    void set_requests(std::shared_ptr<const std::vector<MarketModelRequest>> new_requests);
    void set_request_dates(std::vector<Date> dates);

    // A registered curve's rate model; an internal fault for a curve without one.
    const LgmRateModel<DualFwd>& rate_model_at(const MarketIndex& index) const {
        return description_.rate_model_at(index);
    }
    // The curve whose state `index` reads: its driver, else itself.
    const MarketIndex& state_index(const MarketIndex& index) const;
    // The place among the rate factors_ of the state `index` reads. A curve whose
    // state is no rate factor reads the domestic state when its currency has no FX
    // factor (a script valuation's curves), and is an internal fault otherwise: it
    // would read another currency's state.
    std::size_t state_position(const MarketIndex& index) const;
    // The rate state that answers a request on `index` (its driver's, or the
    // domestic state when it is not a rate factor).
    const DualFwd& request_state(const MarketIndex& index, const std::vector<DualFwd>& states) const {
        return states[state_position(index)];
    }
    // The rate factor of FX factor k, or the path's error.
    Result<std::size_t> fx_rate_factor(std::size_t k) const;
    // The place among the FX factors_ of the rate that active request r of date s
    // reads on its date, where that rate is a factor's own state: its currency
    // simulated, quoted in the model's, observed on the date. None for any other rate.
    std::optional<std::uint32_t> fx_state_factor(std::size_t s, std::size_t r) const;
    // The price of one `base` in `quote` from FX states (values in the model's
    // currency); NotFound for a currency without FX model.
    Result<DualFwd> fx_rate(Currency base, Currency quote, const std::map<Currency, DualFwd>& states) const;
    // The stored states the direct look-ups answer with.
    std::optional<double> index_date_value(const MarketIndex& index, Date date) const;
    std::optional<double> currency_date_value(Currency c, Date date) const;
    // Whether an answer's slope, a difference of a model's H, reaches any input: H
    // depends on the model's lambda alone, so only where some rate model's lambda has
    // a node. Elsewhere the paths sum no adjoints towards the slopes.
    bool slopes_reach_inputs() const;

    double time_of(Date date) const;
    // Whether a path steps over step s (from date s - 1, or time 0, to date s): its
    // length is above lgm_min_step. Planning and stepping both ask here.
    bool steps_over(std::size_t s) const { return times_[s + 1] - times_[s] > lgm_min_step; }
    LgmForwardTimes forward_times(Date start, Date end) const { return {start, end, time_of(start), time_of(end)}; }
    // A request's period: its start and end, the fixing date where either is not given.
    LgmForwardTimes forward_times(const ForwardRequest& request) const {
        return forward_times(request.start.is_null() ? request.fixing_date : request.start,
                             request.end.is_null() ? request.fixing_date : request.end);
    }
    // The accrual fraction of a forward request's simple rate: the index's own day
    // counter between the request's start and end dates (the model's time step when
    // the index has no day counter of its own).
    static double forward_accrual(const ForwardRequest& request, Date start, Date end, double model_step);
    // Whether the request's optional date bounds let it be answered on date d.
    static bool answered_on(const MarketModelRequest& request, Date d);
    // The key of factor f's normals, and how many keys a step has.
    std::uint64_t factor_key(std::uint64_t f) const { return f; }
    std::uint64_t step_keys() const { return n_factors_; }
    std::uint64_t seed() const { return description_.seed(); }
    Currency currency() const { return description_.currency(); }
    const MarketIndex& discount_index() const { return description_.discount_index(); }
    Date reference_date() const { return description_.reference_date(); }
    // Whether every date's answers are final once the date is stepped: no dated FX
    // rate and no spot is answered from a later date.
    bool answers_final_per_date() const { return dated_fx_reads_.empty() && spot_reads_.empty(); }

    // What the model is made of, read only: the setters above change it.
    const LgmModelDescription& description() const { return description_; }
    const LgmFactorLists& factors() const { return factors_; }  // the description's, in factor order
    std::uint64_t n_factors() const { return n_factors_; }
    // The correlation in factor order, and its Cholesky factor: in plain numbers and,
    // for the FX steps that read their rows, as active numbers.
    const std::vector<std::vector<double>>& correlation_values() const { return correlation_values_; }
    const std::vector<std::vector<double>>& factor_loadings() const { return factor_loadings_; }
    const std::vector<std::vector<DualFwd>>& active_loadings() const { return active_loadings_; }
    const std::vector<Date>& simulation_dates() const { return simulation_dates_; }
    const std::vector<double>& times() const { return times_; }  // 0, then each simulation date's year fraction
    std::span<const MarketModelRequest> requests() const { return requests_; }
    const std::vector<Date>& request_dates() const { return request_dates_; }  // one per request; null = no date
    bool prepared() const { return prepared_; }  // the requests carry dates of their own
    // Per simulation date, the places of the requests answered on it (answered_requests).
    const std::vector<std::vector<std::uint32_t>>& active_requests() const { return active_requests_; }
    // Per date and place in its active requests, the dated FX rates and the spots
    // (read from the snapshots once the path is done), in date and place order.
    const std::vector<std::array<std::uint32_t, 2>>& dated_fx_reads() const { return dated_fx_reads_; }
    const std::vector<std::array<std::uint32_t, 2>>& spot_reads() const { return spot_reads_; }

private:
    LgmModelDescription description_;
    LgmFactorLists factors_;
    std::uint64_t n_factors_ = 0;
    std::vector<std::vector<double>> correlation_values_;
    std::vector<std::vector<double>> factor_loadings_;
    std::vector<std::vector<DualFwd>> active_loadings_;
    std::vector<Date> simulation_dates_;
    std::vector<double> times_;
    std::shared_ptr<const std::vector<MarketModelRequest>> shared_requests_;
    std::span<const MarketModelRequest> requests_;  // a view of *shared_requests_
    std::vector<Date> request_dates_;
    bool prepared_ = false;
    std::vector<std::vector<std::uint32_t>> active_requests_;
    bool active_as_given_ = false;  // the description's answered lists, taken over
    std::vector<std::array<std::uint32_t, 2>> dated_fx_reads_;
    std::vector<std::array<std::uint32_t, 2>> spot_reads_;

    // Takes the request list, with null request dates; the active requests follow.
    void take_requests(std::shared_ptr<const std::vector<MarketModelRequest>> new_requests);
    void prepare_loadings();
    void prepare_times();
    // Recomputes the active requests alone (answered_requests: a request has a place
    // in a date's answers only when it is answered on that date).
    void update_active_requests();
};

}  // namespace corvane
