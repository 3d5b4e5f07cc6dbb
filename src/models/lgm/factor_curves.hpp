// Which modelled curve carries a currency's rate factor, and which curve's state
// a curve reads. The market model and the XVA layer both ask these, so that the
// factor a curve is read on, the factor an FX rate steps with and the checks of a
// netting set agree whatever order the curves were configured in.
#pragma once

#include <optional>
#include <vector>

#include "indices/currency.hpp"
#include "indices/market_index.hpp"

namespace corvane {

// A modelled curve and the curve whose dynamics it takes (none: its own).
struct ModelledCurve {
    MarketIndex index;
    std::optional<MarketIndex> driver;
};

// The currency whose flows a curve discounts or forecasts: a rate index's, a
// collateral curve's first currency; none for any other index.
std::optional<Currency> curve_currency(const MarketIndex& index);

// The curve whose state `index` reads: its driver among `curves`, else itself
// (a copy, so that a temporary index may be asked).
MarketIndex state_curve(const MarketIndex& index, const std::vector<ModelledCurve>& curves);

// The curve that carries the rate factor of `currency`, a currency other than
// `domestic`: one of its curves that takes no driver. Where it has several, the
// state curve of its collateral curve against `domestic` when that is one of them,
// else its overnight index, else the first by display text. None when every curve
// of the currency has a driver or it has none.
std::optional<MarketIndex> factor_curve(Currency currency, Currency domestic,
                                        const std::vector<ModelledCurve>& curves);

// The curve that carries the rate factor of any `currency` where the domestic rate
// is that of `domestic_index`, a curve of `domestic`: for `domestic`, the state
// curve of `domestic_index`; for another currency, factor_curve.
std::optional<MarketIndex> currency_factor_curve(Currency currency, const MarketIndex& domestic_index,
                                                 Currency domestic, const std::vector<ModelledCurve>& curves);

}  // namespace corvane
