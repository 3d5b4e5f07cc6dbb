#include "models/lgm/factor_curves.hpp"

#include <algorithm>

#include "indices/rate_index.hpp"

namespace corvane {

std::optional<Currency> curve_currency(const MarketIndex& index) {
    if (const auto collateral = index.collateral_currencies()) return collateral->first;
    const Result<const RateIndex*> rate_index = index.to_rate_index();
    if (!rate_index.ok()) return std::nullopt;
    return (*rate_index)->currency();
}

MarketIndex state_curve(const MarketIndex& index, const std::vector<ModelledCurve>& curves) {
    const auto it =
        std::find_if(curves.begin(), curves.end(), [&](const ModelledCurve& c) { return c.index == index; });
    return it != curves.end() && it->driver ? *it->driver : index;
}

std::optional<MarketIndex> factor_curve(Currency currency, Currency domestic,
                                        const std::vector<ModelledCurve>& curves) {
    std::vector<MarketIndex> own;  // the currency's curves of their own dynamics
    for (const ModelledCurve& curve : curves) {
        if (!curve.driver && curve_currency(curve.index) == currency) own.push_back(curve.index);
    }
    if (own.empty()) return std::nullopt;
    const auto is_own = [&](const MarketIndex& index) { return std::find(own.begin(), own.end(), index) != own.end(); };
    const MarketIndex collateral_state = state_curve(MarketIndex::collateral(currency, domestic), curves);
    if (is_own(collateral_state)) return collateral_state;
    std::sort(own.begin(), own.end(),
              [](const MarketIndex& a, const MarketIndex& b) { return a.to_string() < b.to_string(); });
    const auto overnight = std::find_if(own.begin(), own.end(), [](const MarketIndex& index) {
        const Result<const RateIndex*> rate_index = index.to_rate_index();
        return rate_index.ok() && (*rate_index)->is_overnight();
    });
    return overnight != own.end() ? *overnight : own.front();
}

std::optional<MarketIndex> currency_factor_curve(Currency currency, const MarketIndex& domestic_index,
                                                 Currency domestic, const std::vector<ModelledCurve>& curves) {
    if (currency == domestic) return state_curve(domestic_index, curves);
    return factor_curve(currency, domestic, curves);
}

}  // namespace corvane
