#include "xva/netting_set_checks.hpp"

#include <algorithm>
#include <optional>

#include "ad/forward.hpp"
#include "xva/set_asks.hpp"

namespace corvane {

namespace {

std::vector<ModelledCurve> modelled_curves(const XvaEngine& engine) {
    std::vector<ModelledCurve> curves;
    for (const auto& [index, parameters] : engine.model_parameters) curves.push_back({index, parameters.driver});
    return curves;
}

const FxModelConfig* fx_config(const XvaEngine& engine, Currency currency) {
    const auto it = std::find_if(engine.fx_configs.begin(), engine.fx_configs.end(),
                                 [&](const FxModelConfig& fx) { return fx.foreign_currency == currency; });
    return it == engine.fx_configs.end() ? nullptr : &*it;
}

// What the FX factor of a foreign currency needs, in the order the run would miss
// it: its configuration entry, its spot, a curve of its own dynamics.
Result<void> check_fx_factor(const XvaEngine& engine, Currency currency) {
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
    if (!engine_factor_curve(engine, currency)) {
        for (const auto& [index, error] : engine.missing_curves) {
            if (curve_currency(index) == currency) return *missing_curve(engine, index);
        }
        return CoreError::not_found("Foreign rate model not found for FX " + pair + "; " +
                                    mend_advice(driver_layout(engine), currency));
    }
    return {};
}

// Gathers the FX factors of what a set asks, refusing what the run could not
// simulate (simulated_fx_factors).
class SimulatedFx {
public:
    explicit SimulatedFx(const XvaEngine& engine) : engine_(engine) {}
    Result<void> add(const MarketRequest& request);
    // Ascending.
    std::vector<Currency> currencies() const;

private:
    Result<void> add_curve(const MarketIndex& index);
    Result<void> add_currency(Currency currency);
    const XvaEngine& engine_;
    std::vector<Currency> seen_;
    std::vector<MarketIndex> read_;
};

Result<void> SimulatedFx::add(const MarketRequest& request) {
    for (const std::optional<Currency>& converted : {request.fx_currency, request.fx_quote_currency}) {
        if (converted) CORVANE_TRY(add_currency(*converted));
    }
    if (request.discount) CORVANE_TRY(add_curve(request.discount->market_index));
    if (request.forward) CORVANE_TRY(add_curve(request.forward->market_index));
    return {};
}

Result<void> SimulatedFx::add_currency(Currency currency) {
    if (currency == engine_.domestic_currency || std::find(seen_.begin(), seen_.end(), currency) != seen_.end()) {
        return {};
    }
    CORVANE_TRY(check_fx_factor(engine_, currency));
    seen_.push_back(currency);
    return {};
}

// A curve read on the state of a foreign currency's factor curve steps that
// currency's FX rate too; a curve of a currency read on another state of that
// currency, one with parameters of its own beside the factor curve, is refused.
Result<void> SimulatedFx::add_curve(const MarketIndex& index) {
    if (std::find(read_.begin(), read_.end(), index) != read_.end()) return {};
    read_.push_back(index);
    if (engine_.model_parameters.count(index) == 0) return {};  // the curve checks name it
    const MarketIndex state = engine_state_curve(engine_, index);
    const std::optional<Currency> currency = curve_currency(state);
    if (!currency) return {};
    const std::optional<MarketIndex> factor = engine_factor_curve(engine_, *currency);
    if (factor && *factor != state) {
        return CoreError::invalid_value(curve_shown(state) + " has a model of its own beside " +
                                        curve_shown(*factor) + "; " +
                                        mend_advice(driver_layout(engine_), *currency, std::nullopt, state));
    }
    return add_currency(*currency);
}

std::vector<Currency> SimulatedFx::currencies() const {
    std::vector<Currency> sorted = seen_;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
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

std::optional<MarketIndex> engine_factor_curve(const XvaEngine& engine, Currency currency) {
    return factor_carrier(modelled_curves(engine), currency, engine.domestic_index, engine.domestic_currency);
}

MarketIndex engine_state_curve(const XvaEngine& engine, const MarketIndex& index) {
    return state_curve(index, modelled_curves(engine));
}

Result<std::vector<Currency>> simulated_fx_factors(const XvaEngine& engine, const std::string& name,
                                                   const NettingSet& set, const SetAsks& asks,
                                                   const std::function<bool()>& stop_asked) {
    SimulatedFx simulated(engine);
    for (std::size_t k = 0; k < asks.requests.size() && !stop_asked(); ++k) {
        Result<void> added = simulated.add(asks.requests[k]);
        if (added.ok()) continue;
        const std::uint32_t claim = asks.askers[k];
        return CoreError::with_context(std::move(added).error(), claim != SetAsks::no_claim
                                                                     ? set_and_trade(name, set.claims[claim].trade_id)
                                                                     : "Netting set '" + name + "'");
    }
    std::vector<Currency> currencies = simulated.currencies();
    if (currencies.empty()) return currencies;
    std::vector<FactorName> factors{engine.domestic_index};
    std::vector<FactorCorrelation> pairs;
    const RecordingPause pause;
    for (const Currency c : currencies) {
        factors.emplace_back(c);
        pairs.push_back({engine.domestic_index, c, DualFwd(fx_config(engine, c)->rho)});
    }
    CORVANE_TRY(check_factor_correlation(name, factors, pairs, engine.domestic_currency));
    return currencies;
}

Result<void> check_factor_correlation(const std::string& name, const std::vector<FactorName>& factors,
                                      const std::vector<FactorCorrelation>& pairs, Currency domestic) {
    const Result<std::vector<std::vector<DualFwd>>> loadings = correlation_factor(factors, pairs, domestic);
    if (loadings.ok()) return {};
    std::string currencies;
    for (const FactorName& factor : factors) {
        if (const auto* c = std::get_if<Currency>(&factor)) currencies += (currencies.empty() ? "" : ", ") + to_string(*c);
    }
    // Each FX rate is correlated with the domestic rate alone: the block is positive
    // semi-definite exactly when the squares of their rho add up to at most 1.
    return CoreError::with_context(
        CoreError::invalid_value(loadings.error().message() + "; lower the rho of the fx_configs entries of " +
                                 currencies + " (the FX rates it simulates) until their squares add up to at most 1"),
        "Netting set '" + name + "'");
}

}  // namespace corvane
