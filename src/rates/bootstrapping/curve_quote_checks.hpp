// Checks of the curves' quotes before any curve is ordered or solved, each naming
// the curve and the quote at fault and what would build the curve instead: a quote
// whose instrument reads none of the curve it is listed for (it would leave a row of
// the solver's Jacobian empty), and the curves of a cycle, in the order they need
// each other.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
#include "rates/bootstrapping/curve_configuration.hpp"
#include "rates/bootstrapping/discount_policies.hpp"
#include "rates/bootstrapping/index_map.hpp"

namespace corvane {

// InvalidValue for the first quote (curves in map order, quotes in entry order) that
// neither projects nor discounts on the curve it is listed for under `policies`,
// naming the curve, the quote, the curves it reads and the one it belongs to; for a
// collateral curve's FX forward of a pair without the curve's currency, what builds
// that curve. A collateral curve that the CSA discounts no flows on is left to
// check_collateral_curves_are_read.
// The identifier of a quote of the store, not listed by `curve`, that would give
// the curve its own node where `foreign` (a quote listed there that belongs to
// another curve) stands, when the curve has no node of its own there.
using OwnQuoteAtPillar =
    std::function<std::optional<std::string>(const CurveConfiguration& curve, const CalibrationEntry& foreign)>;

// With `own_quote`, the advice for a quote of another curve also names the quote of
// the store that gives the curve its node at that pillar, to list in its place if
// it stands in for it.
Result<void> check_quotes_read_their_curves(const IndexMap<CurveConfiguration>& resolved,
                                            const BootstrapDiscountPolicies& policies,
                                            const OwnQuoteAtPillar& own_quote = {});

// The cycle refusal with its curves in order, each with the quote that reads the
// next, and how to break it; `dependencies` are the curves' dependency sets, in
// which the ordering found a cycle.
CoreError explain_cycle(CoreError error, const IndexMap<CurveConfiguration>& resolved,
                        const IndexMap<std::vector<MarketIndex>>& dependencies,
                        const BootstrapDiscountPolicies& policies);

}  // namespace corvane
