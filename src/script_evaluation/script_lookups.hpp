// The market look-ups of a prepared script held against what a valuation can
// answer, before any path runs: a curve the valuation has no rate model for, or
// an FX rate or spot when it builds no FX or equity model, is refused naming the
// event, the look-up and what to add.
#pragma once

#include <span>

#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
#include "script_evaluation/varindexer.hpp"

namespace corvane {

struct ScriptValuationMarket {
    std::span<const MarketIndex> modelled;  // curves with a rate model
    std::span<const MarketIndex> curves;    // curves the context holds
    bool fx_models = false;                 // whether FX rates and spots are simulated
};

Result<void> check_script_lookups(const IndexedScript& script, const ScriptValuationMarket& market);

}  // namespace corvane
