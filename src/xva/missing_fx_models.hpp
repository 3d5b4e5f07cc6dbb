// Every foreign currency a netting set's claims convert or are modelled in that has
// no FxModelConfig, named in one refusal, so that a book of several currencies is
// mended in one step rather than one currency per run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/errors/result.hpp"
#include "xva/cashflow_claim.hpp"
#include "xva/netting_set.hpp"
#include "xva/xva_engine.hpp"

namespace corvane {

// The foreign currencies without an FxModelConfig that a set's requests convert or
// read a modelled curve in, gathered request by request in the order of its list.
class MissingFxModels {
public:
    explicit MissingFxModels(const XvaEngine& engine) : engine_(engine) {}
    // A request of the set `name`, asked by `asker` (none: its collateral).
    void add(const MarketRequest& request, const std::string& name, const CashflowClaim* asker);
    // NotFound "No FX model converts <currencies> into <domestic>: add an FxModelConfig
    // for each to fx_configs", led by the set and the first trade that asks for one;
    // none when every such currency has an entry.
    std::optional<CoreError> refusal() const;

private:
    const XvaEngine& engine_;
    std::vector<Currency> missing_;
    std::string first_place_;  // of the first request that asks for a missing one
};

}  // namespace corvane
