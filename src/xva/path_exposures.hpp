// The path loop of one simulation chunk: per path, evolve the worker's market model,
// value every alive claim of every netting set at every exposure date, apply the
// netting set's variation margin, feed the values to its XVA measures and sweep the
// tape back from the sum of all measure values, so that the derivatives with
// respect to every input recorded below the tape mark accumulate over the chunk's
// paths.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/errors/result.hpp"
#include "models/lgm/lgm_market_model.hpp"
#include "models/lgm/lgm_planned_sums.hpp"
#include "xva/cashflow_claim.hpp"
#include "xva/labelled_input.hpp"
#include "xva/netting_set.hpp"
#include "xva/xva_engine.hpp"
#include "xva/xva_measures.hpp"
#include "xva/xva_results.hpp"

namespace corvane {

// A claim alive at an exposure date: its netting set (index in the order), the
// claim, and where its answers start in that date's answer list (none for a claim
// without a request, which valuing then refuses).
struct AliveClaim {
    std::size_t set = 0;
    const CashflowClaim* claim = nullptr;
    std::optional<std::size_t> row;
};

// Per exposure date, every claim paid strictly after that date, netting sets in
// order and claims in list order.
using ClaimSchedule = std::vector<std::vector<AliveClaim>>;

// Where a collateralised netting set's answers stand in each date's answer list:
// per date j before its end, the remuneration discount read at j (the growth of the
// balance to date j + 1) and, for collateral in a foreign currency, the FX rate.
struct CollateralRows {
    std::vector<std::size_t> remuneration;
    std::vector<std::size_t> fx;  // empty for collateral in the domestic currency
};

// What every chunk of one evaluation shares, read-only.
struct ExposureContext {
    const XvaEngine* engine = nullptr;
    std::vector<Date> dates;  // the simulated grid
    std::vector<std::string> netting_set_order;
    // Per netting set, its own grid: the leading simulated dates up to the first on
    // or after its last payment. Its figures are computed on these alone, so they do
    // not depend on the other netting sets of the run.
    std::vector<std::vector<Date>> set_dates;
    std::vector<std::vector<const XvaMeasure*>> measures;  // per netting set
    ClaimSchedule claim_schedule;
    std::vector<const CsaRecord*> csa_records;  // per netting set; null when uncollateralised
    std::vector<CollateralRows> collateral_rows;  // per netting set; empty when uncollateralised
    // The engine's requests with the dates they are answered on: a claim's before its
    // payment, a remuneration discount on the one date that reads it. The workers'
    // models answer these; each date's answer list holds only its own requests.
    std::shared_ptr<const std::vector<MarketRequest>> requests;
    // Per date, the positions in `requests` of those answered on it, in order: the
    // answer to request r at date j stands at r's place in answers[j].
    std::vector<std::vector<std::uint32_t>> answers;
    // The domestic curve's discount factors P(0, t) at the dates.
    std::vector<double> discount_factors;
    // Raised when the run stops; the path loops look at it between paths.
    const std::atomic<bool>* stop = nullptr;
    // The normals of the run's path pairs, when several evaluations share them.
    PairNormalTable* normals = nullptr;
};

// The collateralised values v_j - C_j of one path (in the value currency) under the
// record's terms, with the balance C carried by the remuneration discount and
// converted through the collateral FX rate; a copy of the values when variation
// margin is off.
Result<std::vector<DualFwd>> apply_variation_margin(const CsaTerms& terms, const CollateralRows& positions,
                                                    const std::vector<DualFwd>& values, const PathResponses& rows);
// The same with the record's request positions standing for places in every date's
// list (answer lists that keep every request on every date).
Result<std::vector<DualFwd>> apply_variation_margin(const CsaRecord& record, const std::vector<DualFwd>& values,
                                                    const PathResponses& rows);

// How the claims alive at an exposure date are valued on every path, worked out
// once per worker from its model's response plan. A known amount or a floating rate
// without spread discount, rate fixed on the path or running compounding, is worth
// (a + b F) D X, F and D its forward and discount (0 and 1 when absent), X its FX
// rate (1 in the model's currency), a and b constants. Such claims of one netting
// set and currency that read the same discount and the same forward (or none) are
// summed into one `PlannedClaims` entry, which takes its answers by index from the
// date's planned answers; its partials enter the set's value node once per answer.
// Any other claim reads its answer row.
struct PlannedClaims {
    static constexpr std::uint32_t none = LgmMarketModel::no_answer;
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
// A netting set's claims in one currency other than the model's, alive at a date:
// valued in their currency as the model's are, then converted at the FX rate of the
// date, which the response at `fx_row` carries (the first such claim's with a row).
// Its entries of the date's `converted_planned` and `converted_running`, [begin, end) each;
// its claims worth a constant times one bond, summed per bond as weights on the date's
// answers [bonds_begin, bonds_end), which stand in the date's `converted_bond_weights`
// from `bond_weights` on (none: no such claim).
struct ConvertedClaims {
    Currency currency = Currency::USD;
    std::uint32_t fx_row = 0;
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
// The claims of one netting set alive at a date: its entries of the date's
// `others`, `planned`, `running_planned` and `converted`, [begin, end) each, and
// where its constant weights stand in the date's `bond_weights`. On a date whose
// answers stand on several rate states, the weights are read on the answers
// [bonds_begin, bonds_end) alone, from the first nonzero to the last (`trimmed`).
struct SetReadings {
    std::size_t set = 0;  // index in the netting-set order
    std::uint32_t others_begin = 0;
    std::uint32_t others_end = 0;
    std::uint32_t planned_begin = 0;
    std::uint32_t planned_end = 0;
    std::uint32_t running_begin = 0;
    std::uint32_t running_end = 0;
    std::uint32_t bond_weights = PlannedClaims::none;
    std::uint32_t converted_begin = 0;
    std::uint32_t converted_end = 0;
    bool trimmed = false;
    std::uint32_t bonds_begin = 0;
    std::uint32_t bonds_end = 0;
    std::uint32_t bases_begin = 0;  // its basis weights in the date's `basis_weights`
    std::uint32_t bases_end = 0;
    bool reads_planned() const {
        return planned_begin < planned_end || running_begin < running_end || bond_weights != PlannedClaims::none ||
               converted_begin < converted_end || bases_begin < bases_end;
    }
};
struct DateReadings {
    std::vector<SetReadings> sets;      // the netting sets with claims alive at the date, in order
    std::vector<std::uint32_t> others;  // schedule entries that read their answer rows, in order
    // Per entry of `others`, the floating coupon it compounds on the path at the date, if any.
    std::vector<std::optional<RunningCoupon>> running;
    std::vector<PlannedClaims> planned;
    std::vector<PlannedRunning> running_planned;
    // Claims worth a constant times one bond, summed per bond: per netting set that
    // has them, a weight for each of the date's planned answers (the answers' count
    // from the set's offset on). `planned` keeps the other entries.
    std::vector<double> bond_weights;
    // The weights on bonds to forwards' starts whose bases are folded into the
    // weights above (LgmMarketModel::fold_forward_on_start_bond), per netting set.
    LgmFoldedBases basis_weights;
    std::vector<ConvertedClaims> converted;
    LgmFoldedBases converted_basis_weights;
    std::vector<double> converted_bond_weights;
    std::vector<PlannedClaims> converted_planned;
    std::vector<PlannedRunning> converted_running;
};
using ClaimReadings = std::vector<DateReadings>;  // per exposure date

// Per date and answer of the date, whether only claims that read planned answers
// read it there, so that a path leaves that response unwritten, and how they read
// its forward: a coupon compounding on the path reads its discounts alone, any
// other claim its forward times its discount; `currency` is the model's. The
// response of each ConvertedClaims' `fx_row` is written.
struct IndexReadAnswers {
    std::vector<std::vector<bool>> planned;
    std::vector<std::vector<LgmMarketModel::ForwardUse>> forward_uses;
};
IndexReadAnswers index_read_answers(const ExposureContext& context, Currency currency);
// The readings of the context's claim schedule from a model planned with
// index_read_answers; every entry reads its row when the model has no plan.
ClaimReadings plan_claim_readings(const ExposureContext& context, const LgmMarketModel& model);

// The discounts on top of their netting set's curve of the claims whose discount
// the run records (ClaimDiscountRecorder), as the tape holds them: per claim, one
// per exposure date before its payment.
using ClaimDiscounts = std::unordered_map<const CashflowClaim*, std::vector<DualFwd>>;

// Per netting set, its measures' inputs and aggregators, recorded on the tape.
using PreparedMeasures = std::vector<std::vector<PreparedInputs>>;
PreparedMeasures prepare_measures(const ExposureContext& context);

// Runs paths [start, end) on the calling thread's tape, whose set-up below the mark
// holds the inputs, the measures' inputs and the claims' `discounts`, answering each
// path into `rows` and `planned`, whose sums value the claims as `readings` say; returns
// the chunk's path values, measure sums and its share of the set-up's adjoints, taken
// off the tape. The set-up's adjoints are zeroed first, so a worker runs chunk after
// chunk over one set-up.
Result<ChunkResult> evaluate_path_exposures(const LgmMarketModel& model, const ExposureContext& context,
                                            const PreparedMeasures& prepared, const ClaimReadings& readings,
                                            std::uint64_t start, std::uint64_t end, PathResponses& rows,
                                            LgmPlannedSums& planned,
                                            const ClaimDiscounts& discounts = {});

// The sensitivities to `inputs` and to the measures' inputs (labelled "<netting
// set>.<label>"), in that order, of the set-up's adjoints `set_up_adjoints` (the
// chunks' shares added in chunk order), swept once on the calling thread's tape,
// which holds the set-up the chunks ran over.
Result<std::vector<std::pair<std::string, double>>> set_up_sensitivities(
    const ExposureContext& context, const std::vector<LabelledInput>& inputs, const PreparedMeasures& prepared,
    std::span<const double> set_up_adjoints);

}  // namespace corvane
