// The making of the LGM market model's response plan (LgmResponsePlanner::plan):
// the model's points, zetas and bases numbered as the dates first ask them, each
// request's terms worked out once, then date by date the numeraire, the step
// volatility and the distinct bonds and forwards its requests are answered from;
// last the factors grouped by rate state and laid out in columns for the paths.
#include "models/lgm/lgm_response_planner.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "ad/expression.hpp"
namespace corvane {

namespace {

class ResponsePlanBuilder {
public:
    ResponsePlanBuilder(const LgmModelCore& core, const LgmIndexReads& reads)
        : core_(core), reads_(reads), domestic_(core.rate_model_at(core.factors().rates[0])),
          n_dates_(core.simulation_dates().size()), terms_(core.requests().size()) {}

    Result<LgmResponsePlan> build() && {
        plan_.factors.resize(n_dates_);
        plan_.answers.resize(n_dates_);
        written_.resize(n_dates_);
        // zeta of the domestic model at the first step's start: 0 at time 0.
        zeta_before_ = zeta(domestic_, core_.times()[0]);
        for (std::size_t s = 0; s < n_dates_; ++s) CORVANE_TRY(plan_date(s));
        for (std::size_t s = 0; s < n_dates_; ++s) group_by_state(s);
        record_written_factors();
        lay_out_columns();
        for (std::size_t s = 0; s < n_dates_; ++s) {
            std::vector<LgmResponsePlan::Written>& date_written = plan_.written.emplace_back();
            date_written.reserve(written_[s].size());
            for (const std::uint32_t r : written_[s]) date_written.push_back({r, plan_.answers[s][r]});
        }
        keep_exact_sizes();
        return std::move(plan_);
    }

private:
    using Model = LgmRateModel<DualFwd>;
    static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

    // What a request asks is the same on every date: its models, times, accrual and
    // factor keys are worked out once. Requests with one key share a date's factor:
    // a forward's key is (model, start, end), a bond's (model, maturity).
    struct RequestTerms {
        bool ready = false;
        const Model* forward_model = nullptr;
        std::size_t forward_state = 0;
        bool instantaneous = false;
        double accrual = 0.0;
        double start = 0.0;
        double end = 0.0;
        std::size_t forward_key = none;
        std::size_t start_point = none;
        std::size_t end_point = none;
        const Model* discount_model = nullptr;
        std::size_t discount_state = 0;
        double maturity = 0.0;
        std::size_t discount_key = none;
        std::size_t maturity_point = none;
        std::size_t start_key = none;  // the bond to the forward's start (see LgmPlannedAnswer)
        // With the discount on another curve of the same state and dynamics, the
        // discount curve's point at the start and the period's basis (LgmResponsePlan::bases).
        std::size_t discount_start_point = none;
        std::size_t basis = none;
    };

    // Each model's curve and H at a time, asked once: the (model, time) points are
    // numbered, and computed when a factor first needs them.
    std::size_t point_id(const Model& model, double t) {
        const auto [entry, added] = point_ids_.emplace(std::make_pair(&model, t), point_args_.size());
        if (added) {
            point_args_.emplace_back(&model, t);
            plan_.points.emplace_back();
            plan_.point_lambdas.push_back(lambda_number(model));
        }
        return entry->second;
    }
    // The number of a model's lambda: one per lambda among the points' models.
    std::uint32_t lambda_number(const Model& model) {
        for (std::size_t n = 0; n < lambda_models_.size(); ++n) {
            if (same_lambda(*lambda_models_[n], model)) return static_cast<std::uint32_t>(n);
        }
        lambda_models_.push_back(&model);
        return static_cast<std::uint32_t>(lambda_models_.size() - 1);
    }
    Result<const LgmModelPoint*> point_at(std::size_t id) {
        std::optional<LgmModelPoint>& point = plan_.points[id];
        if (!point) [[unlikely]] {
            const auto& [model, t] = point_args_[id];
            const DualFwd discount = CORVANE_TRY(model->curve().discount_factor_from_time(t));
            point = LgmModelPoint{discount, big_h(*model, t)};
        }
        return &*point;
    }

    std::size_t bond_key(const Model* model, double maturity) {
        const std::size_t key = bond_keys_.emplace(std::make_pair(model, maturity), key_count_).first->second;
        if (key == key_count_) ++key_count_;
        return key;
    }
    std::size_t forward_key(const Model* model, double start, double end) {
        const std::size_t key = forward_keys_.emplace(std::make_tuple(model, start, end), key_count_).first->second;
        if (key == key_count_) ++key_count_;
        return key;
    }

    // A period's basis between two curves, one per curves and period; its value (a
    // ratio of discount factors, never 0) once a date first reads it.
    std::size_t basis_of(const Model* forward, const Model* discount, double start, double end,
                         std::array<std::uint32_t, 4> ids) {
        const auto [entry, added] =
            basis_ids_.emplace(std::make_tuple(forward, discount, start, end), plan_.bases.size());
        if (added) plan_.bases.push_back({0.0, ids});
        return entry->second;
    }
    Result<void> basis_value(std::size_t b) {
        LgmPlannedBasis& basis = plan_.bases[b];
        if (basis.value != 0.0) return {};
        std::array<double, 4> discount{};
        for (std::size_t q = 0; q < 4; ++q) discount[q] = CORVANE_TRY(point_at(basis.points[q]))->discount.v();
        basis.value = (discount[0] * discount[1]) / (discount[2] * discount[3]);
        return {};
    }

    const RequestTerms& terms_of(std::uint32_t i) {
        RequestTerms& found = terms_[i];
        if (found.ready) return found;
        found.ready = true;
        const MarketModelRequest& request = core_.requests()[i];
        if (request.forward) add_forward_terms(*request.forward, found);
        if (request.discount) {
            const DiscountRequest& disc = *request.discount;
            const auto& models = core_.description().rate_models();
            if (const auto model = models.find(disc.market_index); model != models.end()) {
                found.discount_model = &model->second;
                found.discount_state = core_.state_position(model->first);
                found.maturity = core_.time_of(disc.maturity);
                found.discount_key = bond_key(&model->second, found.maturity);
                found.maturity_point = point_id(model->second, found.maturity);
            }
        }
        if (found.forward_model != nullptr && !found.instantaneous && found.discount_model == found.forward_model) {
            found.start_key = bond_key(found.forward_model, found.start);
        } else if (found.forward_model != nullptr && !found.instantaneous && found.discount_model != nullptr &&
                   found.discount_state == found.forward_state &&
                   same_dynamics(*found.forward_model, *found.discount_model)) {
            // The discount curve's own bond to the start, times the period's basis.
            found.start_key = bond_key(found.discount_model, found.start);
            found.discount_start_point = point_id(*found.discount_model, found.start);
            const auto id = [](std::size_t point) { return static_cast<std::uint32_t>(point); };
            found.basis = basis_of(found.forward_model, found.discount_model, found.start, found.end,
                                   {id(found.start_point), id(point_id(*found.discount_model, found.end)),
                                    id(found.discount_start_point), id(found.end_point)});
        }
        return found;
    }
    void add_forward_terms(const ForwardRequest& f, RequestTerms& found) {
        const auto model = core_.description().rate_models().find(f.market_index);
        if (model == core_.description().rate_models().end()) return;
        found.forward_model = &model->second;
        found.forward_state = core_.state_position(model->first);
        const LgmForwardTimes period = core_.forward_times(f);
        const double t_start = period.t_start;
        const double t_end = period.t_end;
        found.instantaneous = period.instantaneous();
        found.start = t_start;
        found.end = t_end;
        if (found.instantaneous) return;
        found.accrual = LgmModelCore::forward_accrual(f, period.start, period.end, t_end - t_start);
        found.forward_key = forward_key(&model->second, t_start, t_end);
        found.end_point = point_id(model->second, t_end);
        found.start_point = point_id(model->second, t_start);
    }

    // Per model, date s's point at its time and its zeta there.
    std::size_t date_point(const Model& model) {
        for (const auto& [known, id] : date_points_) {
            if (known == &model) return id;
        }
        date_points_.emplace_back(&model, point_id(model, core_.times()[date_ + 1]));
        return date_points_.back().second;
    }
    std::size_t date_zeta(const Model& model) {
        for (const auto& [known, id] : date_zetas_) {
            if (known == &model) return id;
        }
        plan_.zetas.push_back(zeta(model, core_.times()[date_ + 1]));
        date_zetas_.emplace_back(&model, plan_.zetas.size() - 1);
        return date_zetas_.back().second;
    }

    // Date s: the domestic step volatility and numeraire, then each active request's answer.
    Result<void> plan_date(std::size_t s) {
        date_ = s;
        const double t = core_.times()[s];
        const double t_d = core_.times()[s + 1];
        const double dt = t_d - t;
        date_points_.clear();
        date_zetas_.clear();
        // The domestic model's discount factor, H and zeta at the date, shared by the
        // numeraire, the step and the date's factors.
        const LgmModelPoint at_date = *CORVANE_TRY(point_at(date_point(domestic_)));
        const DualFwd zeta_at_date = plan_.zetas[date_zeta(domestic_)];
        DualFwd volatility(0.0);
        if (core_.steps_over(s)) {
            // zeta(t + dt) is the date's own when t + dt falls on it exactly.
            const DualFwd zeta_end = t + dt == t_d ? zeta_at_date : zeta(domestic_, t + dt);
            volatility = step_volatility_from(domestic_, t, dt, zeta_end, zeta_before_);
        }
        plan_.domestic_step_volatility.push_back(volatility);
        zeta_before_ = zeta_at_date;
        // N(t, x) = N(t, 0) exp(H(t) x): slope -H(t).
        plan_.numeraires.push_back(
            {numeraire_from(at_date.discount, at_date.h, zeta_at_date, DualFwd(0.0)), -at_date.h, 0, false, 0.0});
        plan_.factor_inputs.emplace_back();
        // At most one factor per request: the lists grow once, then keep what the
        // date's distinct factors take (requests share them), for as long as the plan lives.
        const std::size_t n_active = core_.active_requests()[s].size();
        plan_.factors[s].reserve(n_active);
        plan_.factor_inputs[s].reserve(n_active);
        plan_.answers[s].resize(n_active);
        for (std::size_t r = 0; r < n_active; ++r) CORVANE_TRY(answer_of(s, r, plan_.answers[s][r]));
        plan_.factors[s].shrink_to_fit();
        plan_.factor_inputs[s].shrink_to_fit();
        return {};
    }

    // A bond is P(t, T | x) / P(t, t | x), a forward's growth P(t, S | x) / P(t, E | x)
    // with its accrual fraction `accrual`; each ratio P(t, B | x) / P(t, A | x) is
    // P(0, B) / P(0, A) exp(-(H(B)^2 - H(A)^2) zeta(t) / 2) exp(-(H(B) - H(A)) x):
    // its scale and slope over the model's points (DF, H) at A and B and zeta(t).
    // Plain numbers with their partials to those; only a factor that a written
    // response carries records them as nodes (record_written_factors). Date s's
    // factor of `key`, made on its first use.
    Result<std::size_t> factor_of(std::size_t key, const Model& model, std::size_t state, std::size_t lower_id,
                                  std::size_t upper_id, bool forward, double accrual) {
        const std::size_t s = date_;
        if (key >= key_date_.size()) {
            key_date_.resize(key_count_, none);
            key_factor_.resize(key_count_, 0);
        }
        if (key_date_[key] == s) return key_factor_[key];
        const LgmModelPoint* lower = CORVANE_TRY(point_at(lower_id));
        const LgmModelPoint* upper = CORVANE_TRY(point_at(upper_id));
        const std::size_t zeta_id = date_zeta(model);
        const double a_discount = lower->discount.v();
        const double b_discount = upper->discount.v();
        const double a_h = lower->h.v();
        const double b_h = upper->h.v();
        const double z = plan_.zetas[zeta_id].v();
        // The values and partials as the scale's one-node record forms them.
        const double ratio = b_discount / a_discount;
        const double spread = (b_h * b_h) - (a_h * a_h);
        const double growth = std::exp(-0.5 * (spread * z));
        const double toward_spread = z * (-0.5 * (growth * ratio));
        LgmExponentialFactor factor;
        factor.state = state;
        factor.scale = DualFwd(ratio * growth);
        factor.slope = DualFwd(b_h - a_h);
        factor.forward = forward;
        factor.accrual = accrual;
        if (forward) factor.per_bond = 1.0 / accrual;
        LgmFactorInputs inputs;
        inputs.lower = static_cast<std::uint32_t>(lower_id);
        inputs.upper = static_cast<std::uint32_t>(upper_id);
        inputs.zeta = static_cast<std::uint32_t>(zeta_id);
        inputs.to_lower_discount = -(b_discount / (a_discount * a_discount)) * growth;
        inputs.to_upper_discount = (1.0 / a_discount) * growth;
        inputs.to_lower_h = -(a_h * toward_spread + a_h * toward_spread);
        inputs.to_upper_h = b_h * toward_spread + b_h * toward_spread;
        inputs.to_zeta = spread * (-0.5 * (growth * ratio));
        std::vector<LgmExponentialFactor>& factors = plan_.factors[s];
        factors.push_back(std::move(factor));
        plan_.factor_inputs[s].push_back(inputs);
        key_date_[key] = s;
        key_factor_[key] = factors.size() - 1;
        return factors.size() - 1;
    }

    // How active request r of date s is answered from the date's factors, into
    // `answer` (as made); a written response's place is kept in `written_`.
    Result<void> answer_of(std::size_t s, std::size_t r, LgmPlannedAnswer& answer) {
        const std::uint32_t i = core_.active_requests()[s][r];
        const MarketModelRequest& request = core_.requests()[i];
        answer.answered = LgmModelCore::answered_on(request, core_.simulation_dates()[s]);
        if (!answer.answered) {
            if (!reads_.by_index(s, r, i)) written_[s].push_back(static_cast<std::uint32_t>(r));
            return {};
        }
        answer.fx_state = request.fx_currency && request.fx_date.is_null();
        if (answer.fx_state) {
            answer.fx_base = *request.fx_currency;
            answer.fx_quote = request.fx_quote_currency.value_or(core_.currency());
        }
        const RequestTerms& terms = terms_of(i);
        const bool in_responses = !reads_.by_index(s, r, i);
        if (in_responses) written_[s].push_back(static_cast<std::uint32_t>(r));
        const LgmForwardUse use = in_responses ? LgmForwardUse::Forward : reads_.forward_use(s, r);
        // A forward read times its own discount, ending at its maturity on its curve
        // and starting after the date, is the bond to its start (add_start_bond).
        const bool as_bonds = use == LgmForwardUse::TimesDiscount && terms.start_key != none &&
                              terms.maturity == terms.end && core_.times()[s + 1] < terms.start;
        if (terms.forward_model != nullptr && use != LgmForwardUse::None && !as_bonds) {
            if (terms.instantaneous) {
                answer.instantaneous_forward = true;
            } else {
                CORVANE_TRY(add_forward(terms, in_responses, answer));
            }
        }
        if (terms.discount_model != nullptr) {
            const Model& model = *terms.discount_model;
            if (!(core_.times()[s + 1] < terms.maturity)) {
                answer.discount_is_one = true;
            } else if (Result<std::size_t> bond = factor_of(terms.discount_key, model, terms.discount_state,
                                                            date_point(model), terms.maturity_point, false, 0.0)) {
                answer.discount = static_cast<std::uint32_t>(*bond);
                if (in_responses) plan_.factors[s][*bond].in_responses = true;
            }
        }
        if (as_bonds) CORVANE_TRY(add_start_bond(terms, in_responses, answer));
        return {};
    }
    Result<void> add_forward(const RequestTerms& terms, bool in_responses, LgmPlannedAnswer& answer) {
        const std::size_t factor = CORVANE_TRY(factor_of(terms.forward_key, *terms.forward_model, terms.forward_state,
                                                         terms.end_point, terms.start_point, true, terms.accrual));
        answer.forward = static_cast<std::uint32_t>(factor);
        if (in_responses) plan_.factors[date_][factor].in_responses = true;
        return {};
    }
    // Without its discount or the bond to its start, the forward is answered as one.
    // A start bond with a basis is the discount curve's bond times the basis.
    Result<void> add_start_bond(const RequestTerms& terms, bool in_responses, LgmPlannedAnswer& answer) {
        const bool with_basis = terms.basis != none;
        const Model& model = with_basis ? *terms.discount_model : *terms.forward_model;
        const std::size_t start_point = with_basis ? terms.discount_start_point : terms.start_point;
        std::optional<std::size_t> start;
        if (answer.discount != LgmPlannedAnswer::none && (!with_basis || basis_value(terms.basis).ok())) {
            if (Result<std::size_t> bond = factor_of(terms.start_key, model, terms.forward_state, date_point(model),
                                                     start_point, false, 0.0)) {
                start = *bond;
            }
        }
        if (!start) return add_forward(terms, in_responses, answer);
        answer.start_bond = static_cast<std::uint32_t>(*start);
        if (with_basis) answer.start_basis = static_cast<std::uint32_t>(terms.basis);
        answer.forward_accrual = terms.accrual;
        return {};
    }

    // Date s's factors grouped by rate state, in order of each state's first factor
    // and in their own order within it; the answers follow their factors.
    void group_by_state(std::size_t s) {
        std::vector<LgmExponentialFactor>& factors = plan_.factors[s];
        std::vector<std::size_t> states;
        for (const LgmExponentialFactor& factor : factors) {
            if (std::find(states.begin(), states.end(), factor.state) == states.end()) states.push_back(factor.state);
        }
        std::vector<LgmResponsePlan::StateRun>& runs = plan_.state_runs.emplace_back();
        std::vector<std::uint32_t> place(factors.size());
        std::vector<std::size_t> order;
        order.reserve(factors.size());
        for (const std::size_t state : states) {
            const auto begin = static_cast<std::uint32_t>(order.size());
            for (std::size_t k = 0; k < factors.size(); ++k) {
                if (factors[k].state != state) continue;
                place[k] = static_cast<std::uint32_t>(order.size());
                order.push_back(k);
            }
            runs.push_back({static_cast<std::uint32_t>(state), begin, static_cast<std::uint32_t>(order.size())});
        }
        if (states.size() < 2) return;
        std::vector<LgmExponentialFactor> grouped;
        std::vector<LgmFactorInputs> grouped_inputs;
        grouped.reserve(factors.size());
        grouped_inputs.reserve(factors.size());
        for (const std::size_t k : order) {
            grouped.push_back(std::move(factors[k]));
            grouped_inputs.push_back(plan_.factor_inputs[s][k]);
        }
        factors = std::move(grouped);
        plan_.factor_inputs[s] = std::move(grouped_inputs);
        for (LgmPlannedAnswer& answer : plan_.answers[s]) {
            for (std::uint32_t* factor : {&answer.forward, &answer.discount, &answer.start_bond}) {
                if (*factor != LgmPlannedAnswer::none) *factor = place[*factor];
            }
        }
    }

    // The factors a written response carries get their scale and slope as nodes.
    void record_written_factors() {
        for (std::size_t s = 0; s < n_dates_; ++s) {
            for (std::size_t k = 0; k < plan_.factors[s].size(); ++k) {
                LgmExponentialFactor& factor = plan_.factors[s][k];
                if (!factor.in_responses) continue;
                const LgmFactorInputs& inputs = plan_.factor_inputs[s][k];
                const LgmModelPoint& a = *plan_.points[inputs.lower];
                const LgmModelPoint& b = *plan_.points[inputs.upper];
                const DualFwd& z = plan_.zetas[inputs.zeta];
                using namespace expr;
                factor.scale = materialize(prod(
                    quot(act(b.discount), act(a.discount)),
                    exp_of(prod(con(-0.5), prod(diff(prod(act(b.h), act(b.h)), prod(act(a.h), act(a.h))), act(z))))));
                factor.slope = materialize(diff(act(b.h), act(a.h)));
            }
        }
    }

    // The lists that grew as the dates asked them keep what they hold alone: the plan
    // lives for the whole run, on every worker.
    void keep_exact_sizes() {
        plan_.points.shrink_to_fit();
        plan_.point_lambdas.shrink_to_fit();
        plan_.zetas.shrink_to_fit();
        plan_.bases.shrink_to_fit();
        for (LgmFactorColumns& columns : plan_.columns) {
            columns.forwards.shrink_to_fit();
            columns.accruals.shrink_to_fit();
            columns.written.shrink_to_fit();
        }
        for (std::vector<std::array<TapeLink, 2>>& links : plan_.response_links) links.shrink_to_fit();
    }

    // Each date's factors column by column, with their states and written links.
    void lay_out_columns() {
        for (const std::vector<LgmExponentialFactor>& factors : plan_.factors) {
            std::vector<std::array<TapeLink, 2>>& links = plan_.response_links.emplace_back();
            LgmFactorColumns& columns = plan_.columns.emplace_back();
            // Exactly the date's factors: the columns live for the whole run.
            columns.scale.reserve(factors.size());
            columns.slope.reserve(factors.size());
            columns.per_bond.reserve(factors.size());
            for (std::size_t k = 0; k < factors.size(); ++k) {
                const LgmExponentialFactor& factor = factors[k];
                if (factor.in_responses) links.push_back({factor.scale.node(), factor.slope.node()});
                columns.scale.push_back(factor.scale.v());
                columns.slope.push_back(factor.slope.v());
                columns.per_bond.push_back(factor.per_bond);
                columns.largest_slope = std::max(columns.largest_slope, std::fabs(factor.slope.v()));
                if (factor.forward) {
                    columns.forwards.push_back(static_cast<std::uint32_t>(k));
                    columns.accruals.push_back(factor.accrual);
                }
                if (factor.in_responses) columns.written.push_back(static_cast<std::uint32_t>(k));
            }
            std::vector<std::uint32_t>& states = plan_.factor_states.emplace_back();
            states.reserve(factors.size());
            for (const LgmExponentialFactor& factor : factors) {
                states.push_back(static_cast<std::uint32_t>(factor.state));
            }
            plan_.one_state.push_back(std::all_of(states.begin(), states.end(),
                                                  [&](std::uint32_t state) { return state == states.front(); }));
        }
    }

    const LgmModelCore& core_;
    const LgmIndexReads& reads_;
    const Model& domestic_;
    const std::size_t n_dates_;
    LgmResponsePlan plan_;
    std::map<std::pair<const Model*, double>, std::size_t> point_ids_;
    std::vector<std::pair<const Model*, double>> point_args_;
    std::vector<const Model*> lambda_models_;  // the first model of each lambda number
    std::vector<RequestTerms> terms_;
    std::map<std::tuple<const Model*, double, double>, std::size_t> forward_keys_;
    std::map<std::pair<const Model*, double>, std::size_t> bond_keys_;
    std::size_t key_count_ = 0;
    std::map<std::tuple<const Model*, const Model*, double, double>, std::size_t> basis_ids_;
    // Per date, the places of the written responses; their answers join them last.
    std::vector<std::vector<std::uint32_t>> written_;
    // Per key, the date that last made its factor and that factor's position.
    std::vector<std::size_t> key_date_;
    std::vector<std::size_t> key_factor_;
    // The date being planned; per model, its point at the date and its zeta there.
    std::size_t date_ = 0;
    std::vector<std::pair<const Model*, std::size_t>> date_points_;
    std::vector<std::pair<const Model*, std::size_t>> date_zetas_;
    DualFwd zeta_before_;  // the domestic zeta at the date's step's start
};

}  // namespace

Result<LgmResponsePlan> LgmResponsePlanner::plan(LgmIndexReads reads) const {
    const std::size_t n_dates = core_.simulation_dates().size();
    CORVANE_ASSERT(core_.times().size() == n_dates + 1, "simulation times out of date with the simulation dates");
    CORVANE_ASSERT(core_.active_requests().size() == n_dates, "active requests out of date with the simulation dates");
    CORVANE_ASSERT(!core_.factors().rates.empty(), "market model without rate factors");
    LgmResponsePlan plan = CORVANE_TRY(ResponsePlanBuilder(core_, reads).build());
    plan.slope_sums = core_.slopes_reach_inputs();
    plan.reads_by_index = !reads.empty();
    return plan;
}

void LgmResponsePlanner::add_partner_scales(LgmResponsePlan& plan, const LgmStepPlan& steps) const {
    const std::size_t n_rates = core_.factors().rates.size();
    const std::size_t n_steps = std::min({plan.columns.size(), steps.state_drifts.size(), core_.times().size() - 1});
    plan.state_centres.assign(plan.columns.size(), {});
    // Each state's mean as the paths step it: the drift's part of every step.
    std::vector<double> mean(n_rates, 0.0);
    for (std::size_t s = 0; s < n_steps; ++s) {
        const double dt = core_.times()[s + 1] - core_.times()[s];
        for (std::size_t j = 1; j < n_rates && core_.steps_over(s); ++j) {
            if (!steps.state_reach.empty() && s > steps.state_reach[j]) continue;
            mean[j] = mean[j] + dt * steps.state_drifts[s][j].v();
        }
        LgmFactorColumns& columns = plan.columns[s];
        const std::vector<std::uint32_t>& states = plan.factor_states[s];
        bool drifts = false;
        std::vector<double> scales(columns.slope.size(), 1.0);
        for (std::size_t k = 0; k < scales.size(); ++k) {
            const double m = mean[states[k]];
            if (m == 0.0) continue;
            drifts = true;
            scales[k] = std::exp(-(columns.slope[k] * (2.0 * m)));
            // Beyond a normal number the partner's exponential is worked out afresh.
            if (!std::isnormal(scales[k])) drifts = false;
            if (!drifts) break;
        }
        if (!drifts) continue;
        columns.partner_scale = std::move(scales);
        std::vector<double>& centres = plan.state_centres[s];
        for (const double m : mean) centres.push_back(2.0 * m);
    }
}

}  // namespace corvane
