/*
 * Reads the resolved market of one valuation and ties its numbers to the tape. The accessors that
 * return a Result refuse an empty slot first, then search the response's maps or its FX store. For
 * sensitivities the order matters: the elements and FX rates are registered first, cubes too if
 * the pricer needs them, then the valuation reads its numbers, and the labelled FX rates are taken
 * after registration so that they carry the new tape links.
 */
#include "environment/market_data_response.hpp"

#include <algorithm>

#include "indices/rate_index.hpp"
#include "indices/shown_index.hpp"

namespace corvane {

namespace {

// The result points at the map's own entry: it stays valid when the map rehashes, but not once the
// entry is erased or the response is gone.
template <class Map>
Result<const typename Map::mapped_type*> find_element(const Map& map, const MarketIndex& index, const char* what) {
    const auto it = map.find(index);
    if (it == map.end()) return CoreError::not_found(std::string(what) + shown_index(index));
    return &it->second;
}

}  // namespace

Result<const CurveElement*> MarketDataResponse::curve(const Slot& slot, const MarketIndex& index) {
    if (!slot) return dcf_response_missing_error();
    return find_element(slot->elements.discount_curves, index, "Curve for index ");
}

Result<const DividendCurveElement*> MarketDataResponse::dividend_curve(const Slot& slot, const MarketIndex& index) {
    if (!slot) return dcf_response_missing_error();
    return find_element(slot->elements.dividend_curves, index, "Dividend curve for index ");
}

Result<const CreditCurveElement*> MarketDataResponse::credit_curve(const Slot& slot, const MarketIndex& index) {
    if (!slot) return dcf_response_missing_error();
    return find_element(slot->elements.credit_curves, index, "Credit curve for index ");
}

Result<const VolatilitySurfaceElement*> MarketDataResponse::volatility_surface(const Slot& slot,
                                                                               const MarketIndex& index) {
    if (!slot) return dcf_response_missing_error();
    return find_element(slot->elements.volatility_surfaces, index, "Volatility surface for index ");
}

Result<FxVolatilitySurface> MarketDataResponse::fx_volatility_surface(const Slot& slot, const FxPair& pair) {
    if (!slot) return dcf_response_missing_error();
    // A surface stored the other way round is handed on as it is. With USDEUR stored and EURUSD
    // asked, the caller gets the USDEUR surface with `inverted` true and has to allow for it.
    const auto found = find_fx_entry(slot->elements.volatility_surfaces, pair.base(), pair.quote());
    if (!found) return CoreError::not_found("Volatility surface for FX pair " + pair.to_string());
    return FxVolatilitySurface{found->entry, found->inverted};
}

Result<double> MarketDataResponse::fixing(const Slot& slot, const MarketIndex& index, Date date) {
    if (!slot) return dcf_response_missing_error();
    if (const auto series = slot->fixings.find(index); series != slot->fixings.end()) {
        if (const auto value = series->second.find(date); value != series->second.end()) return value->second;
    }
    return CoreError::not_found("Fixing for index " + shown_index(index) + " on date " + date.to_string() +
                                " not found.");
}

// Copies the series into a store the caller owns. Unlike fixing(), it raises no error, so an empty
// result does not tell a missing response from an index without fixings.
FixingStore MarketDataResponse::fixing_store(const Slot& slot, const MarketIndex& index) {
    FixingStore store;
    if (!slot) return store;
    if (const auto series = slot->fixings.find(index); series != slot->fixings.end()) {
        for (const auto& [date, value] : series->second) store.add(index, date, value);
    }
    return store;
}

Result<DualFwd> MarketDataResponse::fx_rate(const Slot& slot, Currency base, Currency quote) {
    if (!slot) return dcf_response_missing_error();
    if (!slot->fx) return CoreError::not_found("FxStore not available.");
    return slot->fx->rate(base, quote);
}

void MarketDataResponse::borrow_elements_mut(Slot& slot) {
    if (!slot) return;
    ElementMaps& maps = slot->elements;
    // The handles are shared with the environment, so the links are written into the market's own
    // objects, not into copies. Each mutable borrow is a temporary that ends with its statement.
    for (auto& [index, element] : maps.discount_curves) element.borrow_mut()->link_pillar_sensitivities();
    for (auto& [index, element] : maps.dividend_curves) element.borrow_mut()->link_pillar_sensitivities();
    for (auto& [index, element] : maps.credit_curves) element.borrow_mut()->link_pillar_sensitivities();
    for (auto& [index, element] : maps.volatility_surfaces) element.borrow_mut()->link_pillar_sensitivities();
    // The FX store is held by value, so only this response's rates change. A rate copied out
    // before this call does not carry the new leaf.
    if (slot->fx) slot->fx->register_ad_inputs();
}

void MarketDataResponse::link_volatility_cubes(Slot& slot) {
    if (!slot) return;
    for (auto& [index, cube] : slot->elements.volatility_cubes) cube.borrow_mut()->link_pillar_sensitivities();
}

std::vector<std::pair<std::string, DualFwd>> labelled_fx_rates(const FxStore& store,
                                                               const std::vector<CurrencyPair>& pairs) {
    std::vector<std::pair<std::string, DualFwd>> labelled;
    std::vector<std::pair<Currency, Currency>> seen;
    for (const CurrencyPair& pair : pairs) {
        Result<std::vector<std::pair<Currency, Currency>>> chain = store.chain(pair.base, pair.quote);
        if (!chain.ok()) continue;
        for (const auto& stored : *chain) {
            // Chains can share a stored rate. With EUR/USD and USD/JPY stored, the pairs EUR/USD
            // and EUR/JPY give two entries, not three, because the second chain's EUR/USD is
            // already in `seen`.
            if (std::find(seen.begin(), seen.end(), stored) != seen.end()) continue;
            seen.push_back(stored);
            labelled.emplace_back(fx_rate_label(stored.first, stored.second),
                                  *store.rate(stored.first, stored.second));
        }
    }
    return labelled;
}

// The position moves on before the index is tested, so a second call resumes after the match
// instead of finding it again. Indices that are not rate indices are passed over. Map order is
// unspecified, so when two curves share the currency, which one comes first is not fixed.
const CurveElement* find_curve_for_currency(DiscountCurveMap::const_iterator& position,
                                            DiscountCurveMap::const_iterator end, Currency currency) {
    while (position != end) {
        const auto& [index, element] = *position;
        ++position;
        const Result<const RateIndex*> rate_index = index.to_rate_index();
        if (rate_index.ok() && (*rate_index)->currency() == currency) return &element;
    }
    return nullptr;
}

Result<FxPair> fx_option_pair(const MarketIndex& index) {
    if (const auto pair = index.pair()) return *pair;
    return CoreError::invalid_value("Invalid Market Index for FXEuropeanOption");
}

CoreError dcf_response_missing_error() { return CoreError::not_found("MarketDataResponse not available."); }
// Differs from dcf_response_missing_error only by lacking the final full stop, so anything that
// compares texts sees two errors.
CoreError evaluator_response_missing_error() { return CoreError::not_found("MarketDataResponse not available"); }
CoreError dcf_missing_index_error() {
    return CoreError::not_found("A market index must be set to price floating rate coupons.");
}
CoreError dcf_missing_pv_error() { return CoreError::value_not_set("PV value"); }
CoreError missing_pillars_error() { return CoreError::value_not_set("Pillars"); }
CoreError calibration_expiry_missing_error(const std::string& identifier) {
    return CoreError::invalid_value("Calibration instrument " + identifier + " has no option expiry");
}
CoreError calibration_tenor_missing_error(const std::string& identifier) {
    return CoreError::invalid_value("Calibration instrument " + identifier + " has no tenor (required for cube lookup)");
}

}  // namespace corvane
