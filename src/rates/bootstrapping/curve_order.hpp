// The build order of the curves of a pricing context: each curve is solved after
// every curve its calibration instruments are discounted on or project rates from.
// A breadth-first topological sort that refuses dependencies on indices nobody
// configured and cycles.
#pragma once

#include <string>
#include <vector>

#include "core/errors/result.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "rates/bootstrapping/curve_configuration.hpp"
#include "rates/bootstrapping/discount_policies.hpp"
#include "rates/bootstrapping/index_map.hpp"

namespace corvane {

// How to give the curve that discounts `currency` flows collateralised in
// `collateral`: its market_index, example FX forward quotes of the pair in the
// market's order and the spot, or a CSA in the flows' own currency instead.
std::string collateral_curve_configuration_help(Currency currency, Currency collateral);

// A missing curve's error, with what a missing collateral curve is and how to
// configure it in front; the error unchanged for any other index.
CoreError explain_missing_curve(CoreError error, const MarketIndex& missing);

// The indices the resolved's instruments need, its own index first, each once.
Result<std::vector<MarketIndex>> curve_dependencies(const CurveConfiguration& resolved,
                                                    const BootstrapDiscountPolicies& policies);

// The ordering itself, over the dependency set of every curve (its own index
// included or not): NotFound for a dependency that is not a key, InvalidValue for
// a cycle.
Result<std::vector<MarketIndex>> order_curves(const IndexMap<std::vector<MarketIndex>>& dependencies);

// Every key of the map once, each after its dependencies; curves that are ready
// together keep the map's (insertion) order.
Result<std::vector<MarketIndex>> order_curve_configurations(const IndexMap<CurveConfiguration>& resolved_configurations,
                                                            const BootstrapDiscountPolicies& policies);

}  // namespace corvane
