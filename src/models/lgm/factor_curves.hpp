// Which modelled curve carries a currency's rate factor, and which curve's state
// a curve reads. The market model, the netting-set checks and the driver advice
// all ask factor_carrier, so that the factor a curve is read on, the factor an FX
// rate steps with and the checks of a netting set agree whatever order the curves
// were configured in. Where one curve is chosen among several, or curves are
// listed, they go in the order of the text messages show them by (shown_before).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "indices/currency.hpp"
#include "indices/market_index.hpp"

namespace corvane {

// A modelled curve and the curve whose dynamics it takes (none: its own).
struct ModelledCurve {
    MarketIndex index;
    std::optional<MarketIndex> driver;
};

// A curve as every message writes it: its display text, except an `Other` index,
// written in its tagged form ({"Other": "SOFR"}) so that it is never taken for the
// rate index of the same name; a long name cut by the rule of readable_text.
std::string curve_shown(const MarketIndex& index);

// The one order of curves: by curve_shown's whole text.
bool shown_before(const MarketIndex& a, const MarketIndex& b);

// The currency whose flows a curve discounts or forecasts: a rate index's, a
// collateral curve's first currency; none for any other index.
std::optional<Currency> curve_currency(const MarketIndex& index);

// The curve whose state `index` reads: its driver among `curves`, else itself
// (a copy, so that a temporary index may be asked).
MarketIndex state_curve(const MarketIndex& index, const std::vector<ModelledCurve>& curves);

// The curve among `curves` that carries the rate factor of `currency`, where the
// domestic rate is that of `domestic_index`, a curve of `domestic`; always a curve
// of the currency with an entry of its own dynamics (no driver):
// - for `domestic`, the state curve of `domestic_index`;
// - for another currency, one of its curves without a driver: the state curve of its
//   collateral curve against `domestic` when that is one of them, else its overnight
//   index, else the first in shown_before order.
// None when that curve has no entry or a driver, or the currency has no such curve.
std::optional<MarketIndex> factor_carrier(const std::vector<ModelledCurve>& curves, Currency currency,
                                          const MarketIndex& domestic_index, Currency domestic);

}  // namespace corvane
