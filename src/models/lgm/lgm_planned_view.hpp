// LgmPlannedView: a read-only view of a market model's response plan, for a reader
// that takes a date's planned answers by index: how each active request is
// answered, the date's distinct bonds and forwards, and their plain scales.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/errors/internal_fault.hpp"
#include "models/lgm/lgm_planned_answers.hpp"
#include "models/lgm/lgm_response_plan.hpp"

namespace corvane {

class LgmPlannedView {
public:
    // A place among a date's answers is `no_answer` where there is none.
    static constexpr std::uint32_t no_answer = LgmPlannedAnswer::none;

    explicit LgmPlannedView(std::shared_ptr<const LgmResponsePlan> plan) : plan_(std::move(plan)) {}

    // How active request r of date s is answered, and the date's distinct bonds and forwards.
    const LgmPlannedAnswer& answer(std::size_t s, std::size_t r) const {
        CORVANE_ASSERT(plan_ && s < plan_->answers.size() && r < plan_->answers[s].size(),
                       "planned answer without a response plan");
        return plan_->answers[s][r];
    }
    const std::vector<LgmExponentialFactor>& factors(std::size_t s) const;
    std::size_t answer_count(std::size_t s) const { return factors(s).size(); }
    // The value of basis b of the plan (LgmPlannedAnswer::start_basis).
    double basis(std::uint32_t b) const;
    // Whether factors a and b of date s are bonds whose exponentials are one function of
    // one state: the same state, the same slope, and models of one lambda. Their ratio
    // is then the ratio of their (nonzero) scales on every path.
    bool bonds_share_exponential(std::size_t s, std::uint32_t a, std::uint32_t b) const;
    // The plain value of answer k's scale.
    double scale(std::size_t s, std::uint32_t k) const;
    // Whether every answer of the date stands on one rate state.
    bool on_one_state(std::size_t s) const;
    // Whether active request r is answered from the date's answers (not from the
    // path's state, as an instantaneous forward is), and the places of its discount,
    // forward and bond to its forward's start (see LgmPlannedAnswer).
    bool from_answers(std::size_t s, std::size_t r) const {
        const LgmPlannedAnswer& planned = answer(s, r);
        return planned.answered && !planned.instantaneous_forward;
    }
    std::uint32_t discount(std::size_t s, std::size_t r) const {  // no_answer unless answered
        const LgmPlannedAnswer& planned = answer(s, r);
        return planned.answered ? planned.discount : no_answer;
    }
    // Whether a planned path writes the response of active request r of date s: it
    // leaves those read by index alone unwritten.
    bool writes_response(std::size_t s, std::size_t r) const;
    std::uint32_t forward(std::size_t s, std::size_t r) const { return answer(s, r).forward; }
    std::uint32_t start_bond(std::size_t s, std::size_t r) const { return answer(s, r).start_bond; }
    // A weight w on F D, request r's forward times its discount, where the plan
    // answers it from the bond to the forward's start: w F D = w B / accrual
    // P(t, start) - w / accrual D. Returns w / accrual, the weight it takes off the
    // discount, and sets `on_start_bond` to w B / accrual; the basis B of another curve
    // than the discount's goes into `bases`, so that a sum weighted so takes its
    // derivative towards B.
    double fold_forward_on_start_bond(std::size_t s, std::size_t r, double w, double& on_start_bond,
                                      LgmFoldedBases& bases) const;

private:
    std::shared_ptr<const LgmResponsePlan> plan_;  // null: the model has no response plan
};

}  // namespace corvane
