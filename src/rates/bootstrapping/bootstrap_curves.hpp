// The curve bootstrap of a pricing context: completes every curve configuration
// into a resolved configuration (calibration entries from the quotes), orders the curves so
// that each follows the curves it needs, solves them one at a time against the
// curves solved before, and hands each out as an active DiscountTermStructure
// with its pillar labels, its quotes as tape variables and the Jacobian of its
// nodes with respect to those quotes.
#pragma once

#include "foundation/errors/result.hpp"
#include "quotes/level.hpp"
#include "quotes/quote_store.hpp"
#include "rates/bootstrapping/bootstrap_context.hpp"
#include "rates/bootstrapping/index_map.hpp"
#include "rates/elements/curve_element.hpp"

namespace corvane {

// Every curve configuration completed with its calibration entries from the
// quotes, keyed by its market index in the configurations' order.
Result<IndexMap<CurveConfiguration>> resolve_curve_configurations(const BootstrapContext& context,
                                                                  const QuoteStore& quotes, Level level);

// The curves in build order, keyed by market index.
Result<IndexMap<CurveElement>> bootstrap_curves(const BootstrapContext& context, const QuoteStore& quotes,
                                                Level level);

}  // namespace corvane
