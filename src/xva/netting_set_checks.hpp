// The checks of one netting set against the configuration, made before its paths
// run: its CSA is the context's, and each FX factor it simulates has what it needs
// (its fx_configs entry, its spot, its currency's rate model, a correlation with
// the domestic rate that fits beside the set's other FX factors). A set is asked only
// for what it simulates, so that a configuration's other currencies never refuse it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/errors/result.hpp"
#include "indices/currency.hpp"
#include "models/lgm/lgm_market_model.hpp"
#include "xva/netting_set.hpp"
#include "xva/xva_engine.hpp"

namespace corvane {

// The error of a configured curve that the context has not built (XvaEngine::
// missing_curves); none for any other curve.
std::optional<CoreError> missing_curve(const XvaEngine& engine, const MarketIndex& index);

// InvalidValue "Netting set '<name>' has a CSA on <index> in <currency>, but the
// context's CSA policy is <index> in <currency>; ..." when the set's collateral index
// or currency is not the context's: its values would be discounted under the one and
// reported in the other. A set without terms passes.
Result<void> check_csa_policy(const XvaEngine& engine, const std::string& name, const NettingSet& set);

// Every currency the set's claims convert has an fx_configs entry, an FX spot and a
// rate model of its own, else NotFound naming the set, the trade and the entry or
// datum to add; then the correlation of the set's factors (check_factor_correlation).
// `stop_asked` is polled claim by claim; once it answers true the check ends at once,
// passing, and the caller stops the run.
Result<void> check_fx_factors(const XvaEngine& engine, const std::string& name, const NettingSet& set,
                              const std::function<bool()>& stop_asked);

// The correlation of `factors`, made of `pairs` (correlation_factor), is positive
// semi-definite, else InvalidValue under the context "invalid xva config": "Netting
// set '<name>': Factor correlation is not positive semi-definite at the pair <a> and
// <b>; lower the rho of ...". `names`: the netting sets that simulate the factors.
Result<void> check_factor_correlation(const std::vector<std::string>& names, const std::vector<FactorName>& factors,
                                      const std::vector<FactorCorrelation>& pairs, Currency domestic);

}  // namespace corvane
