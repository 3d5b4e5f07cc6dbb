// Every foreign currency a netting set's claims convert or are modelled in that has
// no FxModelConfig, named in one refusal, so that a book of several currencies is
// mended in one step rather than one currency per run.
#pragma once

#include <string>

#include "core/errors/result.hpp"
#include "xva/netting_set.hpp"
#include "xva/set_asks.hpp"
#include "xva/xva_engine.hpp"

namespace corvane {

// NotFound "No FX model converts <currencies> into <domestic>: add an FxModelConfig
// for each to fx_configs", led by the set and the first trade that asks for one;
// success when every such currency has an entry.
Result<void> check_fx_models(const XvaEngine& engine, const std::string& name, const NettingSet& set,
                             const SetAsks& asks);

}  // namespace corvane
