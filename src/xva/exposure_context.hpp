// What every chunk of one exposure evaluation shares, read-only: the dates, the
// claims alive at each, the collateral's rows and the requests the models answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/lgm/pair_normal_table.hpp"
#include "models/market_model.hpp"
#include "xva/cashflow_claim.hpp"
#include "xva/netting_set.hpp"
#include "xva/xva_engine.hpp"
#include "xva/xva_measures.hpp"

namespace corvane {

// A claim alive at an exposure date: the claim, and where its answers start in that
// date's answer list (none for a claim without a request, which valuing then refuses).
struct AliveClaim {
    const CashflowClaim* claim = nullptr;
    std::optional<std::size_t> row;
};

// Per exposure date, every claim paid strictly after that date, in list order.
using ClaimSchedule = std::vector<std::vector<AliveClaim>>;

// Where a collateralised netting set's remuneration discounts stand in each date's
// answer list: per date j before its end, the discount read at j (the growth of the
// balance to date j + 1). A run holds collateral in the context's currency alone
// (check_csa_policy refuses any other), so a path converts no balance at an FX rate.
struct CollateralRows {
    std::vector<std::size_t> remuneration;
};

// What every chunk of the evaluation of one netting set shares, read-only.
struct ExposureContext {
    const XvaEngine* engine = nullptr;
    std::string name;  // the netting set's
    // The set's grid: the leading simulated dates up to the first on or after its
    // last payment, so that its figures do not depend on the other sets of the run.
    std::vector<Date> dates;
    std::vector<const XvaMeasure*> measures;
    ClaimSchedule claim_schedule;
    const CsaRecord* csa_record = nullptr;  // null when uncollateralised
    CollateralRows collateral_rows;  // empty when uncollateralised
    // The engine's requests with the dates they are answered on: a claim's before its
    // payment, a remuneration discount on the one date that reads it. The workers'
    // models answer these; each date's answer list holds only its own requests.
    std::shared_ptr<const std::vector<MarketRequest>> requests;
    // Per date, the positions in `requests` of those answered on it, in order: the
    // answer to request r at date j stands at r's place in answers[j].
    std::vector<std::vector<std::uint32_t>> answers;
    // The domestic curve's discount factors P(0, t) at the dates.
    std::vector<double> discount_factors;
    // The FX rates the set simulates, ascending (its plan's): the engine's others are
    // left out of its paths.
    std::vector<Currency> fx_factors;
    // Raised when the run stops; the path loops look at it between paths.
    const std::atomic<bool>* stop = nullptr;
    // The normals of the run's path pairs, when several evaluations share them.
    std::shared_ptr<PairNormalTable> normals;
};

}  // namespace corvane
