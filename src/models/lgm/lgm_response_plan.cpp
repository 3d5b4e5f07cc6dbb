// The response plan of the LGM market model: every rate answer of a date is
// lognormal in one rate state, P(t, T | x) = P(t, T | 0) exp(-(H(T) - H(t)) x) and
// N(t, x) = N(t, 0) exp(H(t) x), so its state-free factors are worked out once and
// each path records one node per numeraire and per distinct bond or forward that a
// written response carries. Answers read by index are plain numbers on the path,
// their derivatives written out (LgmPlanPartials). Here: the paths' answers
// from the plan, the view of it that readers take, and its partner scales.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <vector>

#include "ad/expression.hpp"
#include "ad/path_loop.hpp"
#include "math/loop_exp.hpp"
#include "math/vector_clones.hpp"
#include "models/lgm/lgm_path_stepper.hpp"
#include "models/lgm/lgm_planned_view.hpp"

namespace corvane {

namespace {

// Whether two numbers are one input: the same value on the same node.
bool same_input(const DualFwd& x, const DualFwd& y) { return x.v() == y.v() && x.node() == y.node(); }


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

// A date's bonds on one rate state x: e = exp(-slope x) (or 1 / e of the partner
// path, whose state is -x), the bond scale e and its derivative towards x; built
// for 256-bit vectors too (CORVANE_VECTOR_CLONES).
struct BondColumns {
    const double* scale;
    const double* slope;
    double* exponential;
    double* answer;
    double* to_state;
    std::size_t n;
};

// e_k from `exponential_of(k)`, then the bond and its derivative, in place.
template <class Exponential>
[[gnu::always_inline]] inline void stream_with(const BondColumns& c, const Exponential& exponential_of) {
    const double* scale = c.scale;
    const double* slope = c.slope;
    double* exponential = c.exponential;
    double* answer = c.answer;
    double* to_state = c.to_state;
#pragma GCC ivdep
    for (std::size_t k = 0; k < c.n; ++k) {
        const double e = exponential_of(k);
        const double bond = scale[k] * e;
        exponential[k] = e;
        answer[k] = bond;
        to_state[k] = -bond * slope[k];
    }
}

CORVANE_PATH_LOOP
CORVANE_VECTOR_CLONES void stream_bonds(const BondColumns& c, double x) {
    stream_with(c, [&](std::size_t k) __attribute__((always_inline)) { return loop_exp(-(c.slope[k] * x)); });
}

CORVANE_PATH_LOOP
CORVANE_VECTOR_CLONES void stream_partner_bonds(const BondColumns& c) {
    stream_with(c, [&](std::size_t k) __attribute__((always_inline)) { return 1.0 / c.exponential[k]; });
}

// The partner's state less twice the mean, off by `shift`: exp(-slope (2 m - x + shift))
// from the partner's exp(-slope x), the plan's exp(-2 slope m) and, for the small
// shift, 1 - slope shift (|slope shift| <= 1e-8: the next term is below round-off).
CORVANE_VECTOR_CLONES void stream_shifted_partner_bonds(const BondColumns& c, const double* partner_scale,
                                                        double shift) {
    stream_with(c, [&](std::size_t k) __attribute__((always_inline)) {
        return partner_scale[k] / c.exponential[k] * (1.0 - c.slope[k] * shift);
    });
}

}  // namespace

bool same_dynamics(const LgmRateModel<DualFwd>& a, const LgmRateModel<DualFwd>& b) {
    const auto& first = a.sigma_schedule();
    const auto& second = b.sigma_schedule();
    return same_lambda(a, b) &&
           std::equal(first.begin(), first.end(), second.begin(), second.end(), [&](const auto& x, const auto& y) {
               return x.first == y.first && same_input(x.second, y.second);
           });
}

bool same_lambda(const LgmRateModel<DualFwd>& a, const LgmRateModel<DualFwd>& b) {
    return same_input(a.lambda(), b.lambda());
}

CORVANE_PATH_LOOP
void LgmPathStepper::keep_fx_states(const std::map<Currency, DualFwd>& states, std::vector<DualFwd>& kept) const {
    kept.resize(core_.factors().fx.size());
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const auto state = states.find(core_.factors().fx[k]);
        CORVANE_ASSERT(state != states.end(), "an FX factor without its state on the path");
        kept[k] = state->second;
    }
}

CORVANE_PATH_LOOP
DualFwd LgmPathStepper::planned_domestic_step(const DualFwd& volatility, const DualFwd& x, double dw) {
    using namespace expr;
    return materialize(sum(act(x), prod(act(volatility), con(dw))));
}

double LgmPlannedView::basis(std::uint32_t b) const {
    CORVANE_ASSERT(plan_ && b < plan_->bases.size(), "planned basis without a response plan");
    return plan_->bases[b].value;
}

bool LgmPlannedView::bonds_share_exponential(std::size_t s, std::uint32_t a, std::uint32_t b) const {
    const std::vector<LgmExponentialFactor>& date = factors(s);
    if (a >= date.size() || b >= date.size() || date[a].forward || date[b].forward) return false;
    if (date[a].state != date[b].state || date[a].slope.v() != date[b].slope.v()) return false;
    if (date[a].scale.v() == 0.0 || date[b].scale.v() == 0.0) return false;
    const auto lambda_of = [&](std::uint32_t k) { return plan_->point_lambdas[plan_->factor_inputs[s][k].upper]; };
    return lambda_of(a) == lambda_of(b);
}

const std::vector<LgmExponentialFactor>& LgmPlannedView::factors(std::size_t s) const {
    CORVANE_ASSERT(plan_ && s < plan_->factors.size(), "planned factors without a response plan");
    return plan_->factors[s];
}

double LgmPlannedView::scale(std::size_t s, std::uint32_t k) const {
    const std::vector<LgmExponentialFactor>& date = factors(s);
    CORVANE_ASSERT(k < date.size(), "a planned answer out of the date's answers");
    return date[k].scale.v();
}

bool LgmPlannedView::on_one_state(std::size_t s) const {
    CORVANE_ASSERT(plan_ && s < plan_->one_state.size(), "planned factors without a response plan");
    return plan_->one_state[s];
}

bool LgmPlannedView::writes_response(std::size_t s, std::size_t r) const {
    CORVANE_ASSERT(plan_ && s < plan_->written.size(), "written responses without a response plan");
    const std::vector<LgmResponsePlan::Written>& written = plan_->written[s];
    const auto found = std::lower_bound(written.begin(), written.end(), r,
                                        [](const LgmResponsePlan::Written& w, std::size_t place) { return w.place < place; });
    return found != written.end() && found->place == r;
}

double LgmPlannedView::fold_forward_on_start_bond(std::size_t s, std::size_t r, double w, double& on_start_bond,
                                                  LgmFoldedBases& bases) const {
    const LgmPlannedAnswer& planned = answer(s, r);
    CORVANE_ASSERT(planned.start_bond != LgmPlannedAnswer::none, "a forward folded without its start bond");
    const double per_bond = w / planned.forward_accrual;
    double start_basis = 1.0;
    if (planned.start_basis != LgmPlannedAnswer::none) {
        start_basis = basis(planned.start_basis);
        bases.add({planned.start_bond, planned.start_basis, per_bond * scale(s, planned.start_bond)});
    }
    on_start_bond = per_bond * start_basis;
    return per_bond;
}

class LgmPathStepper::PlannedDateSteps {
public:
    // The partner's rate states of a date (the first path of an antithetic pair's), when known.
    struct PartnerStates {
        static constexpr std::size_t most = 8;
        bool known = false;
        double states[most] = {};
    };
    // A date's planned answers, exponentials and derivatives towards the state, as the path keeps them.
    struct PlannedColumns {
        double* answer;
        double* exponential;
        double* to_state;
    };
    // What a date's written responses are made of.
    struct PlannedDate {
        std::size_t s;
        const std::vector<DualFwd>& rate_states;
        const std::map<Currency, DualFwd>& fx_states;
        const std::vector<DualFwd>& values;  // the date's bonds and forwards
        const DualFwd& numeraire;
    };

    explicit PlannedDateSteps(const LgmPathStepper& stepper) : stepper_(stepper) {}

    // Date s's exponentials, answers and derivatives towards the state, from the
    // states or the partner's exponentials.
    void stream_planned_bonds(std::size_t s, const std::vector<DualFwd>& rate_states, const PartnerStates& partner,
                              const PlannedColumns& out) const {
        const LgmResponsePlan& plan = *stepper_.plan_;
        const std::size_t n = plan.factors[s].size();
        double* answer = out.answer;
        double* exponential = out.exponential;
        double* to_state = out.to_state;
        const LgmFactorColumns& columns = plan.columns[s];
        const std::vector<std::uint32_t>& states = plan.factor_states[s];
        const double* slope = columns.slope.data();
        const double* scale = columns.scale.data();
        // e = exp(-slope x), or the reciprocal of the partner's where its state is
        // this path's negated; then, in loops the compiler vectorises, the answer
        // scale e and its derivative towards the state, and for a forward
        // (scale e - 1) / accrual and its own (d answer / d bond = 1 / accrual).
        const bool one_state = plan.one_state[s] && n > 0;
        const double x = one_state ? rate_states[states[0]].v() : 0.0;
        const BondColumns bonds{scale, slope, exponential, answer, to_state, n};
        // On several states, the same choice made for the date's states at once.
        bool partner_of_all = partner.known;
        double largest_state = 0.0;
        bool negated[PartnerStates::most] = {};
        // A drifting state's partner is its mean's mirror image, off by a shift
        // within round-off (the drift is added, not negated, on the second path).
        bool shifted[PartnerStates::most] = {};
        double shifts[PartnerStates::most] = {};
        const bool with_centres = partner.known && !columns.partner_scale.empty() &&
                                  plan.state_centres[s].size() == rate_states.size();
        const auto shift_of = [&](std::size_t q, double state) {
            const double shift = (partner.states[q] + state) - plan.state_centres[s][q];
            shifts[q] = shift;
            return plan.state_centres[s][q] != 0.0 && std::fabs(shift) * columns.largest_slope <= 1e-8 &&
                   columns.largest_slope * std::fabs(partner.states[q]) <= 708.0;
        };
        for (std::size_t q = 0; !one_state && q < rate_states.size(); ++q) {
            const double state = rate_states[q].v();
            if (partner.known && partner.states[q] == -state) {
                negated[q] = true;
            } else if (with_centres && shift_of(q, state)) {
                shifted[q] = true;
            }
            partner_of_all = partner_of_all && partner.states[q] == -state;
            // A NaN state takes the general path below.
            if (!(std::fabs(state) <= largest_state)) largest_state = std::fabs(state);
        }
        if (one_state && partner.known && partner.states[states[0]] == -x) {
            stream_partner_bonds(bonds);
        } else if (one_state && columns.largest_slope * std::fabs(x) <= 708.0) {
            if (with_centres && shift_of(states[0], x)) {
                stream_shifted_partner_bonds(bonds, columns.partner_scale.data(), shifts[states[0]]);
            } else {
                stream_bonds(bonds, x);
            }
        } else if (!one_state && partner_of_all) {
            stream_partner_bonds(bonds);
        } else if (!one_state && rate_states.size() <= PartnerStates::most &&
                   columns.largest_slope * largest_state <= 708.0) {
            // Each state's run of factors on its own state, or from the partner's.
            for (const LgmResponsePlan::StateRun& run : plan.state_runs[s]) {
                const BondColumns block{scale + run.begin,    slope + run.begin,    exponential + run.begin,
                                        answer + run.begin,   to_state + run.begin, run.end - run.begin};
                if (negated[run.state]) {
                    stream_partner_bonds(block);
                } else if (shifted[run.state]) {
                    stream_shifted_partner_bonds(block, columns.partner_scale.data() + run.begin, shifts[run.state]);
                } else {
                    stream_bonds(block, rate_states[run.state].v());
                }
            }
        } else {
            stream_with(bonds, [&](std::size_t k) {
                const double state = rate_states[states[k]].v();
                if (partner.known && partner.states[states[k]] == -state) return 1.0 / exponential[k];
                const double a = -(slope[k] * state);
                return loop_exp_covers(a) ? loop_exp(a) : std::exp(a);
            });
        }
    }

    // The answers a written response carries, recorded as nodes (plain numbers when
    // not recording).
    void record_written_answers(std::size_t s, const std::vector<DualFwd>& rate_states, const PlannedColumns& out,
                                std::vector<DualFwd>& values) const {
        const LgmResponsePlan& plan = *stepper_.plan_;
        const LgmFactorColumns& columns = plan.columns[s];
        const std::vector<std::uint32_t>& states = plan.factor_states[s];
        const double* scale = columns.scale.data();
        const double* e = out.exponential;
        const double* answer = out.answer;
        const double* to_state = out.to_state;
        // A written answer is the same number recorded with the same partials.
        Tape& tape = this_thread_tape();
        NodeBuilder node(tape);
        const std::array<TapeLink, 2>* links = plan.response_links[s].data();
        for (const std::uint32_t k : columns.written) {
            const std::array<TapeLink, 2>& link = *links++;
            if (!tape.recording()) {
                values[k] = DualFwd(answer[k]);
                continue;
            }
            const DualFwd& x = rate_states[states[k]];
            const double bond = scale[k] * e[k];
            const double per_bond = columns.per_bond[k];
            node.clear();
            node.add_parent(link[0], e[k] * per_bond);
            node.add_parent(link[1], -(bond * per_bond) * x.v());
            node.add_parent(x.node(), to_state[k]);
            values[k] = DualFwd(answer[k], tape.record(node));
        }
    }

    // Active request r's response from its planned answer.
    Result<void> write_planned_response(const PlannedDate& date, const LgmPlannedAnswer& answer, std::size_t r,
                                        MarketModelResponse& response) const {
        const auto set = [](std::optional<DualFwd>& part, const DualFwd& value) { std::construct_at(&part, value); };
        const auto clear = [](std::optional<DualFwd>& part) { std::construct_at(&part); };
        clear(response.spot);
        clear(response.path_dependent);
        if (!answer.answered) {
            for (std::optional<DualFwd>* part : {&response.discount, &response.forward, &response.fx_state,
                                                 &response.numeraire}) {
                clear(*part);
            }
            return {};
        }
        if (answer.forward != LgmPlannedAnswer::none) {
            set(response.forward, date.values[answer.forward]);
        } else if (answer.instantaneous_forward) {
            const ForwardRequest& f = *stepper_.core_.requests()[stepper_.core_.active_requests()[date.s][r]].forward;
            const double t_start = stepper_.core_.time_of(f.start.is_null() ? f.fixing_date : f.start);
            const DualFwd& x = stepper_.core_.request_state(f.market_index, date.rate_states);
            set(response.forward, CORVANE_TRY(instantaneous_forward(stepper_.core_.rate_model_at(f.market_index),
                                                                    stepper_.core_.times()[date.s + 1], t_start, x)));
        } else {
            clear(response.forward);
        }
        if (answer.fx_state) {
            set(response.fx_state, CORVANE_TRY(stepper_.core_.fx_rate(answer.fx_base, answer.fx_quote, date.fx_states)));
        } else {
            clear(response.fx_state);
        }
        if (answer.discount != LgmPlannedAnswer::none) {
            set(response.discount, date.values[answer.discount]);
        } else if (answer.discount_is_one) {
            set(response.discount, DualFwd(1.0));
        } else {
            clear(response.discount);
        }
        set(response.numeraire, date.numeraire);
        return {};
    }

private:
    const LgmPathStepper& stepper_;
};

CORVANE_PATH_LOOP
Result<void> LgmPathStepper::answer_planned_date(std::size_t s, const std::vector<DualFwd>& rate_states,
                                                 const std::map<Currency, DualFwd>& fx_states,
                                                 std::vector<MarketModelResponse>& responses,
                                                 DualFwd& date_numeraire, std::vector<DualFwd>& values,
                                                 LgmPlannedValues* planned, bool antithetic) const {
    const LgmResponsePlan& plan = *plan_;
    const std::vector<LgmExponentialFactor>& factors = plan.factors[s];
    // Each distinct bond and forward once; a response copies its number. An answer
    // no written response carries is a plain number: its readers hand its partials
    // on themselves (LgmPlanPartials::push_state_partials, add_adjoints). The plain
    // numbers are formed as the answer's record forms its value, so both agree to
    // the bit.
    const std::size_t n = factors.size();
    // Only grown: the first n hold this date's answers, and a date with fewer
    // factors than the last leaves the rest unread rather than destroying them.
    if (values.size() < n) values.resize(n);
    if (planned == nullptr) {
        for (std::size_t k = 0; k < n; ++k) values[k] = exponential_answer(factors[k], rate_states[factors[k].state]);
    } else {
        // The partner's states of the date, while `planned` still holds its exponentials:
        // exp(-slope x) = 1 / exp(-slope (-x)), a division in place of an exponential.
        using Steps = PlannedDateSteps;
        Steps::PartnerStates partner;
        partner.known = antithetic && planned->states[s].size() == rate_states.size() &&
                        rate_states.size() <= Steps::PartnerStates::most && planned->exponentials[s].size() == n;
        for (std::size_t q = 0; partner.known && q < rate_states.size(); ++q) {
            partner.states[q] = planned->states[s][q].v();
        }
        for (auto* list : {&planned->values_at(s), &planned->exponentials[s], &planned->to_state_at(s)}) {
            list->resize(n);
        }
        planned->states[s] = rate_states;
        if (!core_.factors().fx.empty()) keep_fx_states(fx_states, planned->fx_states_at(s));
        const PlannedDateSteps steps(*this);
        const PlannedDateSteps::PlannedColumns out{planned->values_at(s).data(), planned->exponentials[s].data(),
                                 planned->to_state_at(s).data()};
        steps.stream_planned_bonds(s, rate_states, partner, out);
        const LgmFactorColumns& columns = plan.columns[s];
        const double* scale = columns.scale.data();
        const double* slope = columns.slope.data();
        const double* e = out.exponential;
        for (std::size_t f = 0; f < columns.forwards.size(); ++f) {
            const std::uint32_t k = columns.forwards[f];
            const double bond = scale[k] * e[k];
            out.answer[k] = (bond - 1.0) / columns.accruals[f];
            out.to_state[k] = -(bond * columns.per_bond[k]) * slope[k];
        }
        steps.record_written_answers(s, rate_states, out, values);
    }
    date_numeraire = exponential_answer(plan.numeraires[s], rate_states[0]);

    // Written in place, each part constructed anew rather than assigned: an old part
    // is never read (the parts hold plain numbers), and the lists keep their storage
    // from path to path.
    static_assert(std::is_trivially_destructible_v<MarketModelResponse>);
    responses.resize(core_.active_requests()[s].size());
    const PlannedDateSteps steps(*this);
    const PlannedDateSteps::PlannedDate date{s, rate_states, fx_states, values, date_numeraire};
    if (planned != nullptr) {
        for (const LgmResponsePlan::Written& w : plan.written[s]) {
            CORVANE_TRY(steps.write_planned_response(date, w.answer, w.place, responses[w.place]));
        }
    } else {
        const std::vector<LgmPlannedAnswer>& answers = plan.answers[s];
        for (std::size_t r = 0; r < responses.size(); ++r) {
            CORVANE_TRY(steps.write_planned_response(date, answers[r], r, responses[r]));
        }
    }
    return {};
}

}  // namespace corvane
