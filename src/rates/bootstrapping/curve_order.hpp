// The build order of the curves of a pricing context: each curve is solved after
// every curve its calibration instruments are discounted on or project rates from.
// A breadth-first topological sort that refuses dependencies on indices nobody
// configured and cycles.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "rates/bootstrapping/curve_configuration.hpp"
#include "rates/bootstrapping/discount_policies.hpp"
#include "rates/bootstrapping/index_map.hpp"

namespace corvane {

// How to give the curve that discounts `currency` flows collateralised in
// `collateral`: its market_index, example FX forward quotes of the pair in the
// market's order and the spot, and the forwards of other pairs that build it too.
std::string collateral_curve_configuration_help(Currency currency, Currency collateral);

// The CSA of another currency, remunerated at its overnight index, under which the
// configured curves build and flows in each of `flows` are discounted on a configured
// curve; the flows' currencies are tried first, then those of the configured
// overnight curves, in order. None when no currency's CSA does.
std::optional<SingleCurveCSADiscountPolicy> csa_the_market_supports(const IndexMap<CurveConfiguration>& resolved,
                                                                    const BootstrapDiscountPolicies& policies,
                                                                    std::span<const Currency> flows);

// A missing curve's error with, in front, what each missing collateral curve is and
// how to configure it (the first names the error's curve), then `supported` as the
// CSA to give instead when there is one; the error unchanged when the first missing
// curve is no collateral curve.
CoreError explain_missing_curve(CoreError error, std::span<const MarketIndex> missing,
                                const std::optional<SingleCurveCSADiscountPolicy>& supported);

// The dependencies that are no key of the map, each once, in the order of the map.
std::vector<MarketIndex> missing_dependencies(const IndexMap<std::vector<MarketIndex>>& dependencies);

// A collateral curve that none of its own calibration instruments is discounted
// on under `policies` (it is posted in another currency than the CSA's) cannot be
// solved from its quotes: InvalidValue naming the first such curve, why, and what
// to do instead; success when every collateral curve is read by its quotes.
Result<void> check_collateral_curves_are_read(const IndexMap<CurveConfiguration>& resolved,
                                              const BootstrapDiscountPolicies& policies);

// The indices the resolved's instruments need, its own index first, each once.
Result<std::vector<MarketIndex>> curve_dependencies(const CurveConfiguration& resolved,
                                                    const BootstrapDiscountPolicies& policies);

// The ordering itself, over the dependency set of every curve (its own index
// included or not): NotFound for a dependency that is not a key, InvalidValue for
// a cycle.
Result<std::vector<MarketIndex>> order_curves(const IndexMap<std::vector<MarketIndex>>& dependencies);

// Every key of the map once, each after its dependencies; curves that are ready
// together keep the map's (insertion) order. A missing collateral curve is
// explained with every other the curves need and the CSA the market supports.
Result<std::vector<MarketIndex>> order_curve_configurations(const IndexMap<CurveConfiguration>& resolved_configurations,
                                                            const BootstrapDiscountPolicies& policies);

}  // namespace corvane
