// The response plan of the LGM market model: every rate answer of a date is
// lognormal in one rate state, P(t, T | x) = P(t, T | 0) exp(-(H(T) - H(t)) x) and
// N(t, x) = N(t, 0) exp(H(t) x), so its state-free factors are recorded once and
// each path records one node per distinct bond, forward and numeraire.
#include <cmath>
#include <map>
#include <tuple>

#include "ad/expression.hpp"
#include "models/lgm/lgm_market_model.hpp"

namespace corvane {

namespace {

constexpr double min_step = 1e-14;

// A model's discount factor P(0, t) and H(t) at one time.
struct ModelPoint {
    DualFwd discount;
    DualFwd h;
};

// scale exp(-slope x), or (scale exp(-slope x) - 1) / tau for a forward with the
// accrual fraction tau: one node.
template <class Factor>
DualFwd exponential_answer(const Factor& factor, const DualFwd& x) {
    using namespace expr;
    // Each expression is recorded within its own statement: its records refer to
    // temporaries of that statement.
    if (!factor.forward) {
        return materialize(prod(act(factor.scale), exp_of(neg(prod(act(factor.slope), act(x))))));
    }
    return materialize(quot(diff(prod(act(factor.scale), exp_of(neg(prod(act(factor.slope), act(x))))),
                                 con(1.0)),
                            con(factor.accrual)));
}

}  // namespace

bool LgmMarketModel::answered_on(const MarketModelRequest& request, Date d) {
    if (!request.cutoff_date.is_null() && d >= request.cutoff_date) return false;
    return request.first_date.is_null() || !(d < request.first_date);
}

DualFwd LgmMarketModel::planned_domestic_step(const DualFwd& volatility, const DualFwd& x, double dw) {
    using namespace expr;
    return materialize(sum(act(x), prod(act(volatility), con(dw))));
}

Result<void> LgmMarketModel::plan_responses() {
    plan_.reset();
    const std::size_t n_dates = simulation_dates.size();
    CORVANE_ASSERT(times.size() == n_dates + 1, "simulation times out of date with the simulation dates");
    CORVANE_ASSERT(active_requests.size() == n_dates, "active requests out of date with the simulation dates");
    CORVANE_ASSERT(!rate_factors.empty(), "market model without rate factors");
    const LgmRateModel<DualFwd>& domestic = rate_model_at(rate_factors[0]);

    // Each model's curve and H at a time, and its zeta at a date, asked once.
    std::map<std::pair<const void*, double>, ModelPoint> points;
    std::map<std::pair<const void*, double>, DualFwd> zetas;
    const auto point_of = [&](const LgmRateModel<DualFwd>& model, double t) -> Result<const ModelPoint*> {
        const auto key = std::make_pair(static_cast<const void*>(&model), t);
        if (const auto found = points.find(key); found != points.end()) return &found->second;
        const DualFwd discount = CORVANE_TRY(model.curve().discount_factor_from_time(t));
        return &points.emplace(key, ModelPoint{discount, big_h(model, t)}).first->second;
    };
    const auto zeta_of = [&](const LgmRateModel<DualFwd>& model, double t) -> const DualFwd& {
        const auto key = std::make_pair(static_cast<const void*>(&model), t);
        if (const auto found = zetas.find(key); found != zetas.end()) return found->second;
        return zetas.emplace(key, zeta(model, t)).first->second;
    };

    ResponsePlan plan;
    plan.factors.resize(n_dates);
    plan.answers.resize(n_dates);
    for (std::size_t s = 0; s < n_dates; ++s) {
        const double t = times[s];
        const double t_d = times[s + 1];
        const double dt = t_d - t;
        plan.domestic_step_volatility.push_back(dt > min_step ? step_volatility(domestic, t, dt) : DualFwd(0.0));
        // N(t, x) = N(t, 0) exp(H(t) x): slope -H(t).
        const DualFwd numeraire_scale = CORVANE_TRY(numeraire(domestic, t_d, DualFwd(0.0)));
        plan.numeraires.push_back({numeraire_scale, -big_h(domestic, t_d), 0, false, 0.0});

        // Distinct factors of the date: (model, start time, end time, forward or bond).
        std::map<std::tuple<const void*, double, double, bool>, std::size_t> known;
        std::vector<ExponentialFactor>& factors = plan.factors[s];
        // A bond is P(t, T | x) / P(t, t | x), a forward's growth P(t, S | x) / P(t, E | x)
        // with its accrual fraction `accrual`; each ratio P(t, B | x) / P(t, A | x) is
        // P(0, B) / P(0, A) exp(-(H(B)^2 - H(A)^2) zeta(t) / 2) exp(-(H(B) - H(A)) x),
        // its scale one node over the model's points (DF, H) at A and B and zeta(t).
        const auto factor_of = [&](const LgmRateModel<DualFwd>& model, const MarketIndex& index, double first,
                                   double second, bool forward, double accrual) -> Result<std::size_t> {
            const auto key = std::make_tuple(static_cast<const void*>(&model), first, second, forward);
            if (const auto found = known.find(key); found != known.end()) return found->second;
            const ModelPoint* lower = CORVANE_TRY(point_of(model, forward ? second : t_d));
            const ModelPoint* upper = CORVANE_TRY(point_of(model, forward ? first : second));
            const ModelPoint& a = *lower;
            const ModelPoint& b = *upper;
            const DualFwd& z = zeta_of(model, t_d);
            ExponentialFactor factor;
            factor.state = state_position(index);
            {
                using namespace expr;
                factor.scale = materialize(prod(
                    quot(act(b.discount), act(a.discount)),
                    exp_of(prod(con(-0.5), prod(diff(prod(act(b.h), act(b.h)), prod(act(a.h), act(a.h))),
                                                           act(z))))));
                factor.slope = materialize(diff(act(b.h), act(a.h)));
            }
            factor.forward = forward;
            factor.accrual = accrual;
            factors.push_back(std::move(factor));
            known.emplace(key, factors.size() - 1);
            return factors.size() - 1;
        };

        const Date d = simulation_dates[s];
        for (const std::uint32_t i : active_requests[s]) {
            const MarketModelRequest& request = requests[i];
            PlannedAnswer answer;
            answer.answered = answered_on(request, d);
            if (answer.answered && request.forward) {
                const ForwardRequest& f = *request.forward;
                if (const auto model = rate_models.find(f.market_index); model != rate_models.end()) {
                    const Date start = f.start.is_null() ? f.fixing_date : f.start;
                    const Date end = f.end.is_null() ? f.fixing_date : f.end;
                    const double t_start = time_of(start);
                    const double t_end = time_of(end);
                    if (std::abs(t_end - t_start) < min_step) {
                        answer.instantaneous_forward = true;
                    } else {
                        const double accrual = forward_accrual(f, start, end, t_end - t_start);
                        answer.forward =
                            CORVANE_TRY(factor_of(model->second, f.market_index, t_start, t_end, true, accrual));
                    }
                }
            }
            if (answer.answered && request.discount) {
                const DiscountRequest& disc = *request.discount;
                if (const auto model = rate_models.find(disc.market_index); model != rate_models.end()) {
                    const double t_maturity = time_of(disc.maturity);
                    if (!(t_d < t_maturity)) {
                        answer.discount_is_one = true;
                    } else if (Result<std::size_t> bond = factor_of(model->second, disc.market_index, t_d,
                                                                    t_maturity, false, 0.0)) {
                        answer.discount = *bond;
                    }
                }
            }
            plan.answers[s].push_back(answer);
        }
    }
    plan.written.assign(n_dates, nullptr);
    plan_ = std::move(plan);
    return {};
}

Result<void> LgmMarketModel::answer_planned_date(std::size_t s, const std::vector<DualFwd>& rate_states,
                                                 const std::map<Currency, DualFwd>& fx_states,
                                                 std::vector<MarketModelResponse>& responses,
                                                 DualFwd& date_numeraire) const {
    const ResponsePlan& plan = *plan_;
    const std::vector<ExponentialFactor>& factors = plan.factors[s];
    // Each distinct bond and forward once; a response copies its number.
    thread_local std::vector<DualFwd> values;
    values.clear();
    for (const ExponentialFactor& factor : factors) values.push_back(exponential_answer(factor, rate_states[factor.state]));
    date_numeraire = exponential_answer(plan.numeraires[s], rate_states[0]);

    const std::vector<std::uint32_t>& active = active_requests[s];
    const std::vector<PlannedAnswer>& answers = plan.answers[s];
    // Written in place, every part set or cleared: the lists keep their storage from
    // path to path and only the parts' numbers change. Responses left empty stay so
    // in a list this plan wrote before.
    responses.resize(active.size());
    const bool known = plan.written[s] == responses.data();
    for (std::size_t r = 0; r < active.size(); ++r) {
        const MarketModelRequest& request = requests[active[r]];
        const PlannedAnswer& answer = answers[r];
        MarketModelResponse& response = responses[r];
        if (!answer.answered) {
            if (!known) response = MarketModelResponse{};
            continue;
        }
        response.spot.reset();
        response.path_dependent.reset();
        if (answer.forward) {
            response.forward = values[*answer.forward];
        } else if (answer.instantaneous_forward) {
            const ForwardRequest& f = *request.forward;
            const double t_start = time_of(f.start.is_null() ? f.fixing_date : f.start);
            response.forward = CORVANE_TRY(instantaneous_forward(rate_model_at(f.market_index), times[s + 1], t_start,
                                                                 request_state(f.market_index, rate_states)));
        } else {
            response.forward.reset();
        }
        if (request.fx_currency && request.fx_date.is_null()) {
            response.fx_state =
                CORVANE_TRY(fx_rate(*request.fx_currency, request.fx_quote_currency.value_or(currency), fx_states));
        } else {
            response.fx_state.reset();
        }
        if (answer.discount) {
            response.discount = values[*answer.discount];
        } else if (answer.discount_is_one) {
            response.discount = DualFwd(1.0);
        } else {
            response.discount.reset();
        }
        response.numeraire = date_numeraire;
    }
    plan.written[s] = responses.data();
    return {};
}

}  // namespace corvane
