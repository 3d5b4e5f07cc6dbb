/*
 * Finds the curve whose state drives a currency by searching the configured list. factor_carrier
 * sends the domestic currency through state_curve and any other through foreign_factor_curve,
 * which narrows the list to the currency's undriven curves before choosing one. curve_form
 * supplies the text by which those candidates are sorted.
 */
#include "models/lgm/factor_curves.hpp"

#include <algorithm>

#include "foundation/text/debug_text.hpp"
#include "foundation/text/readable_text.hpp"
#include "indices/rate_index.hpp"

namespace corvane {

namespace {

// The pointer looks into `curves`, so it holds only while that vector is unchanged; null means no
// entry.
const ModelledCurve* entry_of(const std::vector<ModelledCurve>& curves, const MarketIndex& index) {
    const auto it =
        std::find_if(curves.begin(), curves.end(), [&](const ModelledCurve& c) { return c.index == index; });
    return it == curves.end() ? nullptr : &*it;
}

// An index that gives no rate index counts as not overnight rather than as an error.
bool is_overnight(const MarketIndex& index) {
    const Result<const RateIndex*> rate_index = index.to_rate_index();
    return rate_index.ok() && (*rate_index)->is_overnight();
}

// The factor curve of a currency other than `domestic` (see factor_carrier).
std::optional<MarketIndex> foreign_factor_curve(Currency currency, Currency domestic,
                                                const std::vector<ModelledCurve>& curves) {
    std::vector<MarketIndex> own;  // the currency's curves of their own dynamics
    for (const ModelledCurve& curve : curves) {
        if (!curve.driver && curve_currency(curve.index) == currency) own.push_back(curve.index);
    }
    if (own.empty()) return std::nullopt;
    const MarketIndex collateral_state = state_curve(MarketIndex::collateral(currency, domestic), curves);
    // The collateral curve may be driven by a curve of another currency, so its state is taken
    // only when it is among the currency's own curves.
    if (std::find(own.begin(), own.end(), collateral_state) != own.end()) return collateral_state;
    // Sorting comes before the search, so that among several overnight indices the first in shown
    // order is taken.
    std::sort(own.begin(), own.end(), shown_before);
    const auto overnight = std::find_if(own.begin(), own.end(), is_overnight);
    return overnight != own.end() ? *overnight : own.front();
}

// The whole text curve_shown quotes, by which curves are ordered.
std::string curve_form(const MarketIndex& index) {
    if (index.tag() == MarketIndex::Tag::Other) return "{\"Other\": " + debug_string(index.to_string()) + "}";
    return index.to_string();
}

}  // namespace

std::string curve_shown(const MarketIndex& index) { return readable_text(curve_form(index)); }

bool shown_before(const MarketIndex& a, const MarketIndex& b) { return curve_form(a) < curve_form(b); }

std::optional<Currency> curve_currency(const MarketIndex& index) {
    if (const auto collateral = index.collateral_currencies()) return collateral->first;
    const Result<const RateIndex*> rate_index = index.to_rate_index();
    if (!rate_index.ok()) return std::nullopt;
    return (*rate_index)->currency();
}

// Follows one driver only: a driver that has a driver itself is still returned, and factor_carrier
// then answers none.
MarketIndex state_curve(const MarketIndex& index, const std::vector<ModelledCurve>& curves) {
    const ModelledCurve* entry = entry_of(curves, index);
    return entry != nullptr && entry->driver ? *entry->driver : index;
}

std::optional<MarketIndex> factor_carrier(const std::vector<ModelledCurve>& curves, Currency currency,
                                          const MarketIndex& domestic_index, Currency domestic) {
    if (currency != domestic) return foreign_factor_curve(currency, domestic, curves);
    // The domestic index's state carries the factor as a model only when it has an
    // entry of its own.
    MarketIndex state = state_curve(domestic_index, curves);
    const ModelledCurve* entry = entry_of(curves, state);
    if (entry == nullptr || entry->driver || curve_currency(state) != currency) return std::nullopt;
    return state;
}

}  // namespace corvane
