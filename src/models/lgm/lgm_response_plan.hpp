// The plan of the LGM rate answers of every date: each distinct bond's and
// forward's exponential factor, how each active request is answered from them, and
// the model points, zetas and bases their scales are made of.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "ad/forward.hpp"
#include "ad/tape.hpp"
#include "indices/currency.hpp"
#include "models/lgm/lgm_plan_tape.hpp"
#include "models/lgm/lgm_rate_model.hpp"

namespace corvane {

// How the readers of an answer by index read its forward.
enum class LgmForwardUse : std::uint8_t {
    None,           // not at all: the plan leaves it out
    Forward,        // as a forward
    TimesDiscount,  // only multiplied by its own discount: it may be answered as a bond
};

// The answers whose readers take them by index from the planned values: a planned
// path leaves their responses unwritten, and a bond or forward that only they read
// records no node on the path. Given per request (`requests`, a flag per request in
// request order) or per answer (`answers`, per date a flag per active request of the
// date in order, so that a request read by index on some dates and from its
// response on others is written only where it is read so; it wins when given).
// With `forward_uses` (the shape of `answers`), each answer read by index has its
// forward planned as its readers use it (as a forward when none is given).
struct LgmIndexReads {
    std::vector<bool> requests;
    std::vector<std::vector<bool>> answers;
    std::vector<std::vector<LgmForwardUse>> forward_uses;
    bool empty() const { return requests.empty() && answers.empty(); }
    // Whether active request r of date s (request i) is read by index.
    bool by_index(std::size_t s, std::size_t r, std::size_t i) const {
        if (!answers.empty()) return s < answers.size() && r < answers[s].size() && answers[s][r];
        return i < requests.size() && requests[i];
    }
    // How the forward of active request r of date s, read by index, is read.
    LgmForwardUse forward_use(std::size_t s, std::size_t r) const {
        return s < forward_uses.size() && r < forward_uses[s].size() ? forward_uses[s][r] : LgmForwardUse::Forward;
    }
};

// Whether two rate models move their curves alike: one lambda and one sigma schedule,
// node for node, so that they share H and zeta and their bonds' ratios on one state
// differ by constants.
bool same_dynamics(const LgmRateModel<DualFwd>& a, const LgmRateModel<DualFwd>& b);
// Whether two rate models have one lambda: the same value on the same node.
bool same_lambda(const LgmRateModel<DualFwd>& a, const LgmRateModel<DualFwd>& b);

// scale exp(-slope x) of rate state `state` (a bond, a numeraire with slope -H);
// for a forward (scale exp(-slope x) - 1) / accrual.
struct LgmExponentialFactor {
    DualFwd scale;
    DualFwd slope;
    std::size_t state = 0;
    bool forward = false;
    double accrual = 0.0;
    double per_bond = 1.0;  // d answer / d (scale exp(-slope x)): 1 / accrual for a forward
    // Whether a written response carries it: only then does a path record its node.
    bool in_responses = false;
};

// What answers one active request on one date; the positions are the date's
// factors (`none`: no factor). A forward read only times its discount, up to the
// discount's maturity, is left as the bond to its start: F D = (P(t, start) - D)
// / forward_accrual. On the discount's curve that bond is P(t, start); on another
// curve of the same rate state and dynamics, the two curves' ratios differ by
// constants, and it is B P_d(t, start), B = P_f(0, start) P_d(0, end) /
// (P_d(0, start) P_f(0, end)) the period's basis (`start_basis`, LgmPlannedView::basis),
// f the forward's curve and d the discount's: the discount curve's own bond to
// the start, times a constant.
struct LgmPlannedAnswer {
    static constexpr std::uint32_t none = 0xFFFFFFFFu;
    std::uint32_t forward = none;
    std::uint32_t discount = none;
    std::uint32_t start_bond = none;
    std::uint32_t start_basis = none;
    double forward_accrual = 0.0;
    bool answered = false;
    bool instantaneous_forward = false;  // start = end: answered from the state on the path
    bool discount_is_one = false;
    bool fx_state = false;  // the request asks the FX rate of the date
    Currency fx_base = Currency::USD;   // with fx_state, the rate's currencies
    Currency fx_quote = Currency::USD;
};

// A model's discount factor P(0, t) and H(t) at one time.
struct LgmModelPoint {
    DualFwd discount;
    DualFwd h;
};

// What a date's bond or forward factor is made of: the model's points at its
// lower and upper time and the date's zeta, with the partials of its scale
// towards them (its slope is H(upper) - H(lower)).
struct LgmFactorInputs {
    std::uint32_t lower = 0;
    std::uint32_t upper = 0;
    std::uint32_t zeta = 0;
    double to_lower_discount = 0.0;
    double to_upper_discount = 0.0;
    double to_lower_h = 0.0;
    double to_upper_h = 0.0;
    double to_zeta = 0.0;
};

// A period's basis B = P_f(0, S) P_d(0, E) / (P_d(0, S) P_f(0, E)) between a
// forward's curve f and a discount curve d of the same state and dynamics: its
// value and points (numerator's, then denominator's).
struct LgmPlannedBasis {
    double value = 0.0;
    std::array<std::uint32_t, 4> points{};
};

// A date's factors column by column, as the path loop reads them, with the few
// numbers of its forwards apart: a path streams through the scales and slopes
// of every factor, then mends the forwards' answers.
struct LgmFactorColumns {
    std::vector<double> scale;
    std::vector<double> slope;
    std::vector<double> per_bond;         // d answer / d (scale e): 1, or 1 / accrual for a forward
    std::vector<std::uint32_t> forwards;  // the forward factors, with their
    std::vector<double> accruals;         // accrual fractions
    std::vector<std::uint32_t> written;   // the factors a written response carries
    double largest_slope = 0.0;           // bounds the exponents of a state
    // Per factor, exp(-2 slope m), m the mean of its state at the date (a foreign
    // state drifts): the second path of an antithetic pair, whose state is 2 m less
    // its partner's up to round-off, takes its exponential from the partner's. Empty
    // on a date whose states do not drift.
    std::vector<double> partner_scale;
};

// What every path's rate answers share, recorded once below the tape mark: per
// date the domestic step volatility, the numeraire and the distinct bonds and
// forwards, how each active request is answered from them, and what their scales
// are made of.
struct LgmResponsePlan {
    LgmPlanTape recorded_on;  // the tape its nodes live on
    std::vector<DualFwd> domestic_step_volatility;   // per date
    std::vector<LgmExponentialFactor> numeraires;    // per date
    std::vector<std::vector<LgmExponentialFactor>> factors;
    std::vector<LgmFactorColumns> columns;           // per date, as `factors`
    // Per date, the scale and slope nodes of the factors a written response
    // carries, in factor order: a path reads them one after another.
    std::vector<std::vector<std::array<TapeLink, 2>>> response_links;
    // Per date, the active requests whose responses a path with planned answers
    // writes (those not read by index): each one's place and a copy of its answer,
    // so that a path reads them one after another rather than apart in `answers`.
    struct Written {
        std::uint32_t place = 0;
        LgmPlannedAnswer answer;
    };
    std::vector<std::vector<Written>> written;
    std::vector<std::vector<LgmPlannedAnswer>> answers;  // per date, in active-request order
    std::vector<std::vector<std::uint32_t>> factor_states;  // per date, each factor's rate state
    std::vector<bool> one_state;  // per date, whether every factor has the same state
    // Per date, its factors of one rate state, [begin, end): a date's factors are
    // grouped by state, in order of first appearance, so that a path streams each
    // state's bonds and sums each state's partials over one contiguous run.
    struct StateRun {
        std::uint32_t state = 0;
        std::uint32_t begin = 0;
        std::uint32_t end = 0;
    };
    std::vector<std::vector<StateRun>> state_runs;
    std::vector<std::vector<LgmFactorInputs>> factor_inputs;  // per date, per factor
    std::vector<std::optional<LgmModelPoint>> points;        // numbered (model, time) points, computed when needed
    // Each point's model's lambda, numbered: points of one number have models of one
    // lambda (the same value and node). Numbers rather than the models themselves, so
    // that the plan reads nothing of the model that made it.
    std::vector<std::uint32_t> point_lambdas;
    std::vector<DualFwd> zetas;                              // per date, one per model its factors read
    // Per date with partner scales, per rate state: twice its mean (0 for one that
    // does not drift).
    std::vector<std::vector<double>> state_centres;
    std::vector<LgmPlannedBasis> bases;
    // Whether the paths sum their adjoints towards the answers' slopes: only where a
    // slope, a difference of the model's H, reaches an input (slopes_reach_inputs).
    bool slope_sums = true;
    // Whether some answer is read by index (LgmIndexReads): a path then keeps its
    // planned answers for its readers.
    bool reads_by_index = false;
};

}  // namespace corvane
