#include "xva/netting_set_checks.hpp"

#include <algorithm>
#include <optional>

#include "ad/forward.hpp"
#include "indices/rate_index.hpp"
#include "xva/visitors/claim_preprocessors.hpp"

namespace corvane {

namespace {

std::optional<Currency> rate_currency(const MarketIndex& index) {
    const Result<const RateIndex*> rate_index = index.to_rate_index();
    if (!rate_index.ok()) return std::nullopt;
    return (*rate_index)->currency();
}

// Whether a configured curve models a currency's rates for its FX rate (the chunk's
// FX set-up takes the first of the currency in the engine's order).
bool has_foreign_curve(const XvaEngine& engine, Currency currency) {
    return std::any_of(engine.model_parameters.begin(), engine.model_parameters.end(),
                       [&](const auto& entry) { return rate_currency(entry.first) == currency; });
}

// The curve whose state the FX factor of `currency` steps with: the last configured
// curve of the currency in the engine's order, as the chunk's model registers them.
std::optional<MarketIndex> factor_curve(const XvaEngine& engine, Currency currency) {
    std::optional<MarketIndex> curve;
    for (const auto& [index, parameters] : engine.model_parameters) {
        if (rate_currency(index) == currency) curve = index;
    }
    return curve;
}

const FxModelConfig* fx_config(const XvaEngine& engine, Currency currency) {
    const auto it = std::find_if(engine.fx_configs.begin(), engine.fx_configs.end(),
                                 [&](const FxModelConfig& fx) { return fx.foreign_currency == currency; });
    return it == engine.fx_configs.end() ? nullptr : &*it;
}

// Whether the chunk's set-up makes an FX factor of the currency.
bool simulates_fx(const XvaEngine& engine, Currency currency) {
    return currency != engine.domestic_currency && fx_config(engine, currency) != nullptr &&
           engine.fx_spot_factors.count(currency) != 0 && has_foreign_curve(engine, currency);
}

// What the FX factor of a currency a claim converts needs, in the order the run would
// miss it: its configuration entry, its spot, its rate model.
Result<void> check_converted_currency(const XvaEngine& engine, Currency currency) {
    const std::string code = to_string(currency);
    const std::string pair = code + "/" + to_string(engine.domestic_currency);
    if (fx_config(engine, currency) == nullptr) {
        return CoreError::not_found("No FX model converts " + code + " into " + to_string(engine.domestic_currency) +
                                    ": add an FxModelConfig for " + code + " to fx_configs");
    }
    if (engine.fx_spot_factors.count(currency) == 0) {
        return CoreError::not_found("FX spot not found for " + pair + "; add a " + pair +
                                    " rate (or a chain of rates) to the context's FxStore");
    }
    if (!has_foreign_curve(engine, currency)) {
        for (const auto& [index, error] : engine.missing_curves) {
            if (rate_currency(index) == currency) return *missing_curve(engine, index);
        }
        return CoreError::not_found("Foreign rate model not found for FX " + pair + "; add an LgmModelConfig for a " +
                                    code + " rate curve to model_configs");
    }
    return {};
}

std::string set_and_trade(const std::string& name, const CashflowClaim& claim) {
    return "Netting set '" + name + "', trade '" + claim.trade_id + "'";
}

}  // namespace

std::optional<CoreError> missing_curve(const XvaEngine& engine, const MarketIndex& index) {
    const auto missing = engine.missing_curves.find(index);
    if (missing == engine.missing_curves.end()) return std::nullopt;
    return missing->second;
}

Result<void> check_csa_policy(const XvaEngine& engine, const std::string& name, const NettingSet& set) {
    if (!set.csa_terms) return {};
    const CsaTerms& csa = *set.csa_terms;
    if (csa.collateral_currency == engine.domestic_currency && csa.collateral_index == engine.domestic_index) {
        return {};
    }
    const std::string own = csa.collateral_index.to_string() + " in " + to_string(csa.collateral_currency);
    return CoreError::invalid_value(
        "Netting set '" + name + "' has a CSA on " + own + ", but the context's CSA policy is " +
        engine.domestic_index.to_string() + " in " + to_string(engine.domestic_currency) +
        "; its flows would be discounted under one and its figures reported under the other: run it in a "
        "PricingContext whose csa_policy is its CSA's, " + own + " (one context per CSA)");
}

Result<void> check_fx_factors(const XvaEngine& engine, const std::string& name, const NettingSet& set,
                              const std::function<bool()>& stop_asked) {
    std::vector<Currency> simulated;
    const auto add = [&](Currency c) {
        if (std::find(simulated.begin(), simulated.end(), c) == simulated.end()) simulated.push_back(c);
    };
    // Each index and currency is looked up once: a set's claims read a few, many times.
    std::vector<MarketIndex> read;
    std::vector<Currency> converted_ones;
    // A curve read on the state of an FX currency's rate curve steps that FX rate too.
    const auto add_state_of = [&](const MarketIndex& index) {
        if (std::find(read.begin(), read.end(), index) != read.end()) return;
        read.push_back(index);
        const auto parameters = engine.model_parameters.find(index);
        const MarketIndex& state =
            parameters != engine.model_parameters.end() && parameters->second.driver ? *parameters->second.driver
                                                                                     : index;
        const std::optional<Currency> currency = rate_currency(state);
        if (currency && simulates_fx(engine, *currency) && factor_curve(engine, *currency) == state) add(*currency);
    };
    for (const CashflowClaim& claim : set.claims) {
        if (stop_asked()) return {};
        for (const MarketRequest& request : requests_of(claim, set.discount_policy.get())) {
            for (const std::optional<Currency>& converted : {request.fx_currency, request.fx_quote_currency}) {
                if (!converted || *converted == engine.domestic_currency) continue;
                if (std::find(converted_ones.begin(), converted_ones.end(), *converted) != converted_ones.end()) {
                    continue;
                }
                converted_ones.push_back(*converted);
                const Result<void> available = check_converted_currency(engine, *converted);
                if (!available.ok()) return CoreError::with_context(available.error(), set_and_trade(name, claim));
                add(*converted);
            }
            if (request.discount) add_state_of(request.discount->market_index);
            if (request.forward) add_state_of(request.forward->market_index);
        }
    }
    if (simulated.empty()) return {};
    std::sort(simulated.begin(), simulated.end());
    std::vector<FactorName> factors{engine.domestic_index};
    std::vector<FactorCorrelation> pairs;
    const RecordingPause pause;
    for (const Currency c : simulated) {
        factors.emplace_back(c);
        pairs.push_back({engine.domestic_index, c, DualFwd(fx_config(engine, c)->rho)});
    }
    return check_factor_correlation({name}, factors, pairs, engine.domestic_currency);
}

Result<void> check_factor_correlation(const std::vector<std::string>& names, const std::vector<FactorName>& factors,
                                      const std::vector<FactorCorrelation>& pairs, Currency domestic) {
    const Result<std::vector<std::vector<DualFwd>>> loadings = correlation_factor(factors, pairs, domestic);
    if (loadings.ok()) return {};
    std::string sets;
    for (const std::string& name : names) sets += (sets.empty() ? "'" : ", '") + name + "'";
    std::string currencies;
    for (const FactorName& factor : factors) {
        if (const auto* c = std::get_if<Currency>(&factor)) currencies += (currencies.empty() ? "" : ", ") + to_string(*c);
    }
    // Each FX rate is correlated with the domestic rate alone: the block is positive
    // semi-definite exactly when the squares of their rho add up to at most 1.
    return CoreError::with_context(
        CoreError::invalid_value((names.size() == 1 ? "Netting set " : "Netting sets ") + sets + ": " +
                                 loadings.error().message() + "; lower the rho of the fx_configs entries of " +
                                 currencies + " (the FX rates it simulates) until their squares add up to at most 1"),
        "invalid xva config");
}

}  // namespace corvane
