#include "xva/xva_config.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "core/text/float_text.hpp"
#include "models/lgm/factor_curves.hpp"

namespace corvane {

Result<void> check_path_count(const XvaEngineConfig& config) {
    if (config.n_paths == 0) return CoreError::invalid_value("XvaConfig n_paths must be >= 1, got 0");
    return {};
}

Result<void> check_fx_model(const FxModelConfig& fx) {
    const std::string model = "FX model for " + to_string(fx.foreign_currency) + ": ";
    if (!std::isfinite(fx.fx_vol) || fx.fx_vol < 0.0) {
        return CoreError::invalid_value(model + "fx_vol must be finite and non-negative, got " + debug_float(fx.fx_vol));
    }
    if (fx.fx_vol > max_fx_volatility) {
        return CoreError::invalid_value(model + "fx_vol must be at most 10 (a decimal volatility: 0.1 is 10 % a year), "
                                                "got " + debug_float(fx.fx_vol));
    }
    if (!std::isfinite(fx.rho) || fx.rho < -1.0 || fx.rho > 1.0) {
        return CoreError::invalid_value(model + "rho must be finite and within [-1, 1], got " + debug_float(fx.rho));
    }
    return {};
}

namespace {

// The first two entries (counted from 1) whose key is the same, if any.
template <class Entry, class Key>
std::optional<std::pair<std::size_t, std::size_t>> repeated(const std::vector<Entry>& entries, const Key& key) {
    for (std::size_t j = 1; j < entries.size(); ++j) {
        for (std::size_t i = 0; i < j; ++i) {
            if (key(entries[i]) == key(entries[j])) return std::make_pair(i + 1, j + 1);
        }
    }
    return std::nullopt;
}

CoreError given_twice(const std::string& entry, const char* list, std::pair<std::size_t, std::size_t> places,
                      const char* keep) {
    return CoreError::invalid_value(entry + " is given twice in " + list + " (entries " + std::to_string(places.first) +
                                    " and " + std::to_string(places.second) + "); keep one entry per " + keep);
}

}  // namespace

Result<void> check_one_entry_each(const XvaEngineConfig& config) {
    const auto model = repeated(config.model_configs, [](const LgmModelConfig& c) { return c.market_index; });
    if (model) {
        return given_twice("LgmModelConfig for " + config.model_configs[model->first - 1].market_index.to_string(),
                           "model_configs", *model, "curve");
    }
    const auto fx = repeated(config.fx_configs, [](const FxModelConfig& c) { return c.foreign_currency; });
    if (fx) {
        return given_twice("FxModelConfig for " + to_string(config.fx_configs[fx->first - 1].foreign_currency),
                           "fx_configs", *fx, "currency");
    }
    return {};
}

namespace {

const LgmModelConfig* entry_of(const XvaEngineConfig& config, const MarketIndex& index) {
    for (const LgmModelConfig& entry : config.model_configs) {
        if (entry.market_index == index) return &entry;
    }
    return nullptr;
}

// The entry without a driver that a chain of drivers from `driver` ends at, if any
// (none for a driver without an entry or a loop).
std::optional<MarketIndex> chain_root(const XvaEngineConfig& config, MarketIndex driver) {
    for (std::size_t step = 0; step < config.model_configs.size(); ++step) {
        const LgmModelConfig* entry = entry_of(config, driver);
        if (entry == nullptr) return std::nullopt;
        if (!entry->driver) return driver;
        driver = *entry->driver;
    }
    return std::nullopt;
}

// The entry without a driver that carries the rate factor of the curve `index`'s
// currency, if any.
std::optional<MarketIndex> factor_entry(const XvaEngineConfig& config, const MarketIndex& index,
                                        const MarketIndex& domestic_index, Currency domestic) {
    const std::optional<Currency> currency = curve_currency(index);
    if (!currency) return std::nullopt;
    std::vector<ModelledCurve> curves;
    for (const LgmModelConfig& entry : config.model_configs) curves.push_back({entry.market_index, entry.driver});
    const std::optional<MarketIndex> factor = currency_factor_curve(*currency, domestic_index, domestic, curves);
    // The domestic index's state carries the factor as a model only when it has an entry of its own.
    const LgmModelConfig* entry = factor ? entry_of(config, *factor) : nullptr;
    if (entry == nullptr || entry->driver || curve_currency(*factor) != currency) return std::nullopt;
    return factor;
}

}  // namespace

Result<void> check_driver(const XvaEngineConfig& config, const LgmModelConfig& entry,
                          const MarketIndex& domestic_index, Currency domestic) {
    const MarketIndex& index = entry.market_index;
    const MarketIndex& driver = *entry.driver;
    const std::string shown = index.to_string();
    const std::string driver_shown = driver.to_string();
    const std::optional<Currency> currency = curve_currency(index);
    const std::optional<MarketIndex> factor = factor_entry(config, index, domestic_index, domestic);
    const std::string give = "give the LgmModelConfig for " + shown;
    const std::string give_factor = factor ? give + " the `driver` " + factor->to_string() +
                                                 ", the curve that carries the " + to_string(*currency) +
                                                 " rate factor"
                                           : std::string();
    const std::string give_own = give + " its own `lambda` and `parameter_source` in place of the `driver`";
    const std::string instead = factor ? give_factor : give_own;

    if (driver == index) {
        return CoreError::invalid_value("LgmModelConfig for " + shown + " names its own curve as its `driver`; " +
                                        instead);
    }
    const std::optional<Currency> driver_currency = curve_currency(driver);
    if (currency && driver_currency && *currency != *driver_currency) {
        return CoreError::invalid_value("LgmModelConfig for " + shown + ": its `driver` " + driver_shown + " is a " +
                                        to_string(*driver_currency) + " curve, but " + shown + " is a " +
                                        to_string(*currency) + " curve, read on the " + to_string(*currency) +
                                        " rate factor; " + instead);
    }
    const std::string refused =
        "Driver model " + driver_shown + " for " + shown + " must be configured as a non-derived LgmModelConfig; ";
    const LgmModelConfig* driving = entry_of(config, driver);
    if (driving == nullptr) {
        return CoreError::not_found(refused + "model_configs has no entry for " + driver_shown +
                                    ": add one with its own `lambda` and `parameter_source`" +
                                    (factor ? ", or " + give_factor : std::string()));
    }
    if (driving->driver) {
        const std::optional<MarketIndex> root = chain_root(config, driver);
        const bool root_fits = root && curve_currency(*root) == currency;
        return CoreError::not_found(refused + driver_shown + " itself takes the dynamics of " +
                                    driving->driver->to_string() + ": " +
                                    (root_fits ? give + " the `driver` " + root->to_string() : instead));
    }
    return {};
}

}  // namespace corvane
