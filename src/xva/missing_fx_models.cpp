/*
 * Collects, request by request, the currencies that cannot be converted for want of a model, then
 * words them as a single error. add works out which currencies a request touches and keeps the new
 * missing ones, along with the place of the first. refusal reads that state without changing it,
 * so it reports whatever the requests added so far have shown.
 */
#include "xva/missing_fx_models.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "models/lgm/factor_curves.hpp"
#include "xva/netting_set_checks.hpp"

namespace corvane {

namespace {

bool has_fx_model(const XvaEngine& engine, Currency currency) {
    return std::any_of(engine.fx_configs.begin(), engine.fx_configs.end(),
                       [&](const FxModelConfig& fx) { return fx.foreign_currency == currency; });
}

// The foreign currencies one request converts or reads a modelled curve in.
std::vector<Currency> currencies_of(const XvaEngine& engine, const MarketRequest& request) {
    // The list is raw: it can hold the domestic currency and repeats, both of which add filters
    // out.
    std::vector<Currency> currencies;
    for (const std::optional<Currency>& converted : {request.fx_currency, request.fx_quote_currency})
        if (converted) currencies.push_back(*converted);
    const auto add_curve = [&](const MarketIndex& index) {
        // An index without model parameters adds nothing, and its curve is not looked up.
        if (engine.model_parameters.count(index) == 0) return;
        if (const std::optional<Currency> c = curve_currency(engine_state_curve(engine, index))) currencies.push_back(*c);
    };
    if (request.discount) add_curve(request.discount->market_index);
    if (request.forward) add_curve(request.forward->market_index);
    return currencies;
}

}  // namespace

void MissingFxModels::add(const MarketRequest& request, const std::string& name, const CashflowClaim* asker) {
    for (const Currency currency : currencies_of(engine_, request)) {
        if (currency == engine_.domestic_currency || has_fx_model(engine_, currency) ||
            std::find(missing_.begin(), missing_.end(), currency) != missing_.end())
            continue;
        // The place is set before the push, because an empty list is what marks the first missing
        // currency. Later ones leave it alone.
        if (missing_.empty()) first_place_ = asker != nullptr ? set_and_trade(name, asker->trade_id) : set_place(name);
        missing_.push_back(currency);
    }
}

std::optional<CoreError> MissingFxModels::refusal() const {
    if (missing_.empty()) return std::nullopt;
    // Sorting a copy by code keeps the stored order and makes the wording independent of the order
    // of the requests.
    std::vector<Currency> missing = missing_;
    std::sort(missing.begin(), missing.end(),
              [](Currency a, Currency b) { return to_string(a) < to_string(b); });
    std::string codes;
    // With EUR, GBP and USD, k = 0 adds no separator, k = 1 a comma and k = 2, the last, the word:
    // "EUR, GBP and USD". Two codes give "EUR and USD".
    for (std::size_t k = 0; k < missing.size(); ++k)
        codes += (k == 0 ? "" : k + 1 == missing.size() ? " and " : ", ") + to_string(missing[k]);
    const std::string domestic = to_string(engine_.domestic_currency);
    const std::string entries = missing.size() == 1 ? "an FxModelConfig for " + codes
                                                    : "an FxModelConfig for each of " + codes;
    CoreError refusal = CoreError::not_found("No FX model converts " + codes + " into " + domestic + ": add " +
                                             entries + " to fx_configs");
    return CoreError::with_context(std::move(refusal), first_place_);
}

}  // namespace corvane
