// How the claims alive at each exposure date read a path's answers: which are
// summed from the model's planned answers by index, which read their answer rows,
// worked out once per evaluation from the model's response plan.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "models/lgm/lgm_market_model.hpp"
#include "xva/cashflow_claim.hpp"
#include "xva/exposure_context.hpp"

namespace corvane {

// How the claims alive at an exposure date are valued on every path, worked out
// once per worker from its model's response plan. A claim read by its linear terms
// (ClaimReading::Linear) is worth (a + b F) D X, F and D its forward and discount (0
// and 1 when absent), X its FX rate (1 in the model's currency), a and b constants
// (N a tau and N b tau of its terms). Such claims of one currency
// that read the same discount and the same forward (or none) are
// summed into one `PlannedClaims` entry, which takes its answers by index from the
// date's planned answers; its partials enter the set's value node once per answer.
// Any other claim reads its answer row.
struct PlannedClaims {
    static constexpr std::uint32_t none = LgmPlannedView::no_answer;
    std::uint32_t forward = none;   // the date's answer; none: a forward of 0
    std::uint32_t discount = none;  // none: a discount of 1
    double fixed = 0.0;             // sum of signed notional x (known amount, or spread x accrual)
    double per_forward = 0.0;       // sum of signed notional x accrual of the floating rates
};
// A floating coupon in the model's currency compounding on the path at a date,
// whose discounts to its payment and to its period's end are the date's planned
// answers (none: a discount of 1). Where both are one answer D, the coupon is
// N a exp(I_j - I_start) - N (1 - s tau) D: its second part is a constant weight on
// D among the set's planned claims, and the coupon (`growth_only`) its first alone.
// Where they are two bonds on one state and slope, D / P_end is the constant ratio
// of their scales, and the coupon is N a (D / P_end) exp(I_j - I_start) - N (1 - s tau) D
// alike: `by_scales` then keeps the two answers, whose scales the ratio reads.
struct PlannedRunning {
    std::uint32_t discount = PlannedClaims::none;
    std::uint32_t end = PlannedClaims::none;
    RunningCoupon coupon;
    bool growth_only = false;
    bool by_scales = false;
    double ratio = 1.0;              // D / P_end, a growth_only coupon's
    double per_discount_scale = 0.0; // 1 / D's scale, with by_scales
    double per_end_scale = 0.0;      // -1 / P_end's scale, with by_scales
};
// The claims in one currency other than the model's, alive at a date:
// valued in their currency as the model's are, then converted at the FX rate of the
// date: the path's state of FX factor `fx_factor` where the rate is one, else the
// rate the response at `fx_row` carries (the first such claim's with a row).
// Its entries of the date's `converted_planned` and `converted_running`, [begin, end) each;
// its claims worth a constant times one bond, summed per bond as weights on the date's
// answers [bonds_begin, bonds_end), which stand in the date's `converted_bond_weights`
// from `bond_weights` on (none: no such claim).
struct ConvertedClaims {
    Currency currency = Currency::USD;
    std::uint32_t fx_row = 0;
    std::optional<std::uint32_t> fx_factor;
    std::uint32_t planned_begin = 0;
    std::uint32_t planned_end = 0;
    std::uint32_t running_begin = 0;
    std::uint32_t running_end = 0;
    std::uint32_t bond_weights = PlannedClaims::none;
    std::uint32_t bonds_begin = 0;
    std::uint32_t bonds_end = 0;
    std::uint32_t bases_begin = 0;  // its basis weights in the date's `converted_basis_weights`
    std::uint32_t bases_end = 0;
};
// A claim that reads its answer row at a date: its schedule entry, the slot of its
// recorded discount in ClaimDiscounts (none without one) and the floating coupon it
// compounds on the path at the date, if any.
struct RowClaim {
    std::uint32_t entry = 0;
    std::uint32_t discount = PlannedClaims::none;
    std::optional<RunningCoupon> running;
};
// How the claims alive at a date are read on a path.
struct DateReadings {
    bool alive = false;            // whether any claim is alive at the date
    std::vector<RowClaim> others;  // the claims that read their answer rows, in schedule order
    std::vector<PlannedClaims> planned;
    std::vector<PlannedRunning> running_planned;
    // Claims worth a constant times one bond, summed per bond: a weight for each of
    // the date's planned answers (empty: no such claim). `planned` keeps the other
    // entries. On a date whose answers stand on several rate states, the weights are
    // read on the answers [bonds_begin, bonds_end) alone, from the first nonzero to
    // the last (`trimmed`).
    std::vector<double> bond_weights;
    bool trimmed = false;
    std::uint32_t bonds_begin = 0;
    std::uint32_t bonds_end = 0;
    // The weights on bonds to forwards' starts whose bases are folded into the
    // weights above (LgmMarketModel::fold_forward_on_start_bond).
    LgmFoldedBases basis_weights;
    std::vector<ConvertedClaims> converted;
    LgmFoldedBases converted_basis_weights;
    std::vector<double> converted_bond_weights;
    std::vector<PlannedClaims> converted_planned;
    std::vector<PlannedRunning> converted_running;
    bool reads_planned() const {
        return !planned.empty() || !running_planned.empty() || !bond_weights.empty() || !converted.empty() ||
               basis_weights.size() > 0;
    }
};
using ClaimReadings = std::vector<DateReadings>;  // per exposure date

// How a claim alive at an exposure date is read on a path: the one rule that the
// answers a plan leaves unwritten (index_read_answers) and the readings
// (plan_claim_readings) follow.
enum class ClaimReading : std::uint8_t {
    Linear,   // its linear terms (CashflowClaim::linear_terms) on the date's planned answers
    Running,  // a floating coupon compounding on the path: its discounts from the planned answers
    Rows,     // its answer rows
};
// The reading of `alive` at date j, whose answer list holds `answers` answers, with
// a response plan of `model` (without one, every claim reads its rows). A claim
// without its answer on the date reads its rows, which refuse it; so does a forward
// the model answers from its state (LgmMarketModel::ForwardTimes::instantaneous).
ClaimReading claim_reading(const AliveClaim& alive, std::size_t j, std::size_t answers, const LgmMarketModel& model);
// Per exposure date, the reading of each claim of the schedule's date (claim_reading).
using ClaimReadingTable = std::vector<std::vector<ClaimReading>>;

// Told the exposure date a walk over the claim schedule has just read, date by date
// in order, so that a long walk can report how far it is.
using DateWalked = std::function<void(std::size_t date)>;

// Per date and answer of the date, whether only claims that read planned answers
// read it there, so that a path leaves that response unwritten, and how they read
// its forward: a coupon compounding on the path reads its discounts alone, any
// other claim its forward times its discount. The response of each
// ConvertedClaims' `fx_row` is written unless its rate is an FX factor's state.
// `readings` holds the readings the walk chose, for the readings' plan to take.
struct IndexReadAnswers {
    std::vector<std::vector<bool>> planned;
    std::vector<std::vector<LgmForwardUse>> forward_uses;
    ClaimReadingTable readings;
};
IndexReadAnswers index_read_answers(const ExposureContext& context, const LgmMarketModel& model,
                                    const DateWalked& walked = {});
// The claims whose discount on top of their netting set's curve the run records
// (ClaimDiscountRecorder), each once, in schedule order: its slot in ClaimDiscounts.
std::vector<const AliveClaim*> discounted_claims(const ClaimSchedule& schedule);
// The readings of the context's claim schedule from a model planned with
// index_read_answers, its `discounted` claims (discounted_claims) reading their
// discounts by slot; every entry reads its row when the model has no plan. With
// `chosen`, the readings index_read_answers chose (its `readings`) are taken rather
// than chosen again.
ClaimReadings plan_claim_readings(const ExposureContext& context, const LgmMarketModel& model,
                                  const std::vector<const AliveClaim*>& discounted, const DateWalked& walked = {},
                                  const ClaimReadingTable* chosen = nullptr);
// Per slot, the claim's discounts as the tape holds them: one per exposure date
// before its payment.
using ClaimDiscounts = std::vector<std::vector<DualFwd>>;

}  // namespace corvane
