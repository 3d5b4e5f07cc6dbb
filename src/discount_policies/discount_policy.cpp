/*
 * Picks the market index whose curve discounts an instrument, and words the refusals when the
 * configuration does not fit. The CSA policy goes by currency alone and always has an answer; the
 * fixed-income policy checks the asset class, then tries the instrument's own index, then its map
 * by currency, and ends in no_risk_free_index. That function and check_collateral_index build
 * messages that tell the user what to configure instead.
 */
#include "discount_policies/discount_policy.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "indices/rate_index.hpp"
#include "indices/shown_index.hpp"

namespace corvane {

namespace {

// The overnight index of `currency` as the policy's example names it, "<index>" for a
// currency without one.
std::string example_index(Currency currency) {
    // Goes through the rate index tags in order, so the first overnight index of the currency
    // wins. Every tag below rate_index_count must convert to a rate index, since the result is
    // dereferenced directly.
    for (int i = 0; i < MarketIndex::rate_index_count; ++i) {
        const MarketIndex index(static_cast<MarketIndex::Tag>(i));
        const RateIndex* rate_index = *index.to_rate_index();
        if (rate_index->currency() == currency && rate_index->is_overnight()) return index.to_string();
    }
    return "<index>";
}

}  // namespace

// Reads lacking.front(), so lacking must not be empty. The served entries come first in the
// written-out policy, then the lacking ones with their example indices.
CoreError no_risk_free_index(const std::map<Currency, MarketIndex>& served, const std::vector<Currency>& lacking,
                             bool prefer_instrument_index) {
    std::string codes, entries;
    const auto entry = [&](Currency currency, const std::string& index) {
        entries += (entries.empty() ? "" : ", ") + ("\"" + to_string(currency) + "\": \"" + index + "\"");
    };
    for (const auto& [currency, index] : served) entry(currency, shown_index(index));
    for (std::size_t k = 0; k < lacking.size(); ++k) {
        // Joins two codes as "A and B" and three as "A, B and C".
        codes += (k == 0 ? "" : k + 1 == lacking.size() ? " and " : ", ") + to_string(lacking[k]);
        entry(lacking[k], example_index(lacking[k]));
    }
    const bool one = lacking.size() == 1;
    const std::string own = !prefer_instrument_index ? ""
                            : one                    ? " or give the trade a discount_index"
                                                     : " or give the trades a discount_index";
    return CoreError::with_detail(
        CoreError::invalid_value("No risk-free index configured for currency " + to_string(lacking.front())),
        "add " + codes + " to the context's fixed_income_policy (FixedIncomeDiscountPolicy({" + entries +
            "}), with a curve of " + (one ? "that index" : "each index") + ")" + own);
}

// Does not read index_overrides; discount_index_for_currency does.
Result<MarketIndex> SingleCurveCSADiscountPolicy::discount_index(const InstrumentDescriptor& instrument) const {
    const Currency currency = instrument.currency();
    if (currency == collateral_currency) return collateral_index;
    return MarketIndex::collateral(currency, collateral_currency);
}

std::vector<MarketIndex> SingleCurveCSADiscountPolicy::required_indices() const { return {collateral_index}; }

Result<void> check_collateral_index(Currency collateral_currency, const MarketIndex& collateral_index,
                                    std::string_view owner) {
    const Result<const RateIndex*> rate_index = collateral_index.to_rate_index();
    // An index that is not a rate index has no currency to compare here and passes; ok() has to be
    // tested before the result is dereferenced.
    if (!rate_index.ok() || (*rate_index)->currency() == collateral_currency) return {};
    const std::string code = to_string(collateral_currency);
    // Empty for a currency with no overnight index, in which case the message asks for "an index
    // of" that currency instead.
    const std::optional<MarketIndex> overnight = overnight_index_of(collateral_currency);
    return CoreError::invalid_value(
        std::string(owner) + ": collateral_index " + shown_index(collateral_index) + " is a " +
        to_string((*rate_index)->currency()) + " index, but collateral_currency is " + code +
        "; collateral is remunerated at an index of its own currency: give collateral_index " +
        (overnight ? overnight->to_string() : "an index of " + code) + " for " + code + " collateral");
}

// An override wins even for the collateral currency itself, because the map is searched before
// that comparison.
MarketIndex discount_index_for_currency(const SingleCurveCSADiscountPolicy& policy, Currency currency) {
    if (auto it = policy.index_overrides.find(currency); it != policy.index_overrides.end()) return it->second;
    if (currency == policy.collateral_currency) return policy.collateral_index;
    return MarketIndex::collateral(currency, policy.collateral_currency);
}

Result<MarketIndex> FixedIncomeDiscountPolicy::discount_index(const InstrumentDescriptor& instrument) const {
    const AssetClass asset_class = instrument.asset_class();
    if (asset_class != AssetClass::FixedIncome) {
        return CoreError::invalid_value("Unsupported asset class for FixedIncomeDiscountPolicy: " +
                                        std::string(name(asset_class)));
    }
    if (prefer_instrument_index) {
        // An instrument that names no index falls through to the currency map. The optional is a
        // local copy, so its content can be moved out.
        if (auto own = instrument.market_index()) return std::move(*own);
    }
    const Currency currency = instrument.currency();
    if (auto it = risk_free_indices.find(currency); it != risk_free_indices.end()) return it->second;
    return no_risk_free_index(risk_free_indices, {currency}, prefer_instrument_index);
}

std::vector<MarketIndex> FixedIncomeDiscountPolicy::required_indices() const {
    std::vector<MarketIndex> indices;
    indices.reserve(std::max<std::size_t>(4, risk_free_indices.size()));
    for (const auto& [currency, index] : risk_free_indices) indices.push_back(index);
    return indices;
}

}  // namespace corvane
