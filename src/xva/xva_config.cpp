/*
 * Refuses XVA engine settings that a run could not use, with messages that tell the user which
 * value to change. The single-value checks say what is wrong; check_config_values runs them over
 * the whole configuration and, through at_field, adds the path of the refused field.
 * check_one_entry_each is a separate pass for curves or currencies configured twice, which
 * check_config_values does not look for. Both passes stop at the first refusal, so a user sees one
 * problem at a time.
 */
#include "xva/xva_config.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "foundation/text/float_text.hpp"
#include "models/path_count.hpp"
#include "quotes/unit_checks.hpp"
#include "xva/driver_advice.hpp"

namespace corvane {

Result<void> check_path_count(const XvaEngineConfig& config) {
    return check_path_count("XvaConfig", config.n_paths, 1);
}

namespace {

std::string fx_model_name(const FxModelConfig& fx) { return "FX model for " + to_string(fx.foreign_currency) + ": "; }

}  // namespace

Result<void> check_fx_vol(const FxModelConfig& fx) {
    // The finiteness test is needed for NaN, which compares false with everything and would slip
    // past `< 0.0`. A volatility of exactly 0 passes this test and goes on to the size check.
    if (!std::isfinite(fx.fx_vol) || fx.fx_vol < 0.0) {
        return CoreError::invalid_value(fx_model_name(fx) + "fx_vol must be finite and non-negative, got " +
                                        message_float(fx.fx_vol));
    }
    return check_volatility_size(fx_model_name(fx) + "fx_vol", fx.fx_vol, VolatilityType::Black);
}

Result<void> check_fx_rho(const FxModelConfig& fx) {
    // Both ends, -1 and 1, are accepted; NaN is caught by the finiteness test, since neither
    // comparison would hold for it.
    if (!std::isfinite(fx.rho) || fx.rho < -1.0 || fx.rho > 1.0) {
        return CoreError::invalid_value(fx_model_name(fx) + "rho must be finite and within [-1, 1], got " +
                                        message_float(fx.rho));
    }
    return {};
}


Result<Period> grid_step(Frequency frequency) {
    // These values name no regular interval, so they are turned away before to_period is asked for
    // one. check_grid_frequency relies on this refusal to tell which frequencies can be used.
    if (frequency == Frequency::OtherFrequency || frequency == Frequency::Once ||
        frequency == Frequency::NoFrequency) {
        return CoreError::invalid_value("Exposure grid frequency " + std::string(name(frequency)) + " has no step");
    }
    return to_period(frequency);
}

Result<void> check_grid_frequency(const XvaEngineConfig& config) {
    if (grid_step(config.frequency).ok()) return {};
    std::string stepping;
    // The candidates are filtered through grid_step, so the message does not offer a frequency
    // that would be refused in turn. A new frequency has to be added to this list by hand to be
    // suggested.
    for (Frequency frequency : {Frequency::Annual, Frequency::Semiannual, Frequency::EveryFourthMonth,
                                Frequency::Quarterly, Frequency::Bimonthly, Frequency::Monthly,
                                Frequency::EveryFourthWeek, Frequency::Biweekly, Frequency::Weekly, Frequency::Daily})
        if (grid_step(frequency).ok()) stepping += (stepping.empty() ? "" : ", ") + std::string(name(frequency));
    return CoreError::invalid_value("XvaConfig frequency " + std::string(name(config.frequency)) +
                                    " has no step: give `frequency` one of " + stepping);
}

std::string config_field(std::string_view path) { return " (field `" + std::string(path) + "`)"; }

namespace {

// `checked`'s refusal followed by the place of the value it refused.
Result<void> at_field(Result<void> checked, const std::string& path) {
    if (checked) return {};
    CoreError refusal = std::move(checked).error();
    // Only an InvalidValue refusal is about the value at `path`; an error of another kind passes
    // through unchanged. For a bad rho in the second FX entry the message ends in " (field
    // `fx_configs[1].rho`)".
    if (refusal.kind() != CoreError::Kind::InvalidValue) return refusal;
    return CoreError::invalid_value(refusal.message() + config_field(path));
}

Result<void> check_model_entry(const LgmModelConfig& model, std::size_t entry) {
    const std::string place = "model_configs[" + std::to_string(entry) + "].";
    if (model.lambda)
        CORVANE_TRY(at_field(check_mean_reversion("LgmModelConfig lambda", *model.lambda), place + "lambda"));
    // Stays null without a parameter source or when the source has no fixed parameters; sigma is
    // then not checked here.
    const GaussianRateModelParameters* fixed = model.parameter_source ? model.parameter_source->fixed_parameters()
                                                                      : nullptr;
    if (fixed) CORVANE_TRY(at_field(check_gaussian_sigma(fixed->sigma), place + "parameter_source.Fixed.sigma"));
    return {};
}

Result<void> check_fx_entry(const FxModelConfig& fx, std::size_t entry) {
    const std::string place = "fx_configs[" + std::to_string(entry) + "].";
    CORVANE_TRY(at_field(check_fx_vol(fx), place + "fx_vol"));
    return at_field(check_fx_rho(fx), place + "rho");
}

}  // namespace

// The order decides which refusal is seen when several values are bad: rate models, FX models,
// path count, then grid frequency.
Result<void> check_config_values(const XvaEngineConfig& config) {
    for (std::size_t entry = 0; entry < config.model_configs.size(); ++entry)
        CORVANE_TRY(check_model_entry(config.model_configs[entry], entry));
    for (std::size_t entry = 0; entry < config.fx_configs.size(); ++entry)
        CORVANE_TRY(check_fx_entry(config.fx_configs[entry], entry));
    CORVANE_TRY(at_field(check_path_count(config), "n_paths"));
    return at_field(check_grid_frequency(config), "frequency");
}

namespace {

// The first two entries (counted from 0, as field paths count) whose key is the
// same, if any.
template <class Entry, class Key>
std::optional<std::pair<std::size_t, std::size_t>> repeated(const std::vector<Entry>& entries, const Key& key) {
    // The outer loop runs over the later entry, so the pair whose second entry comes first wins:
    // keys A, B, B, A give (1, 2), not (0, 3). Comparing pair by pair needs only == on the key, at
    // a cost that grows with the square of the list's length.
    for (std::size_t j = 1; j < entries.size(); ++j) {
        for (std::size_t i = 0; i < j; ++i) {
            if (key(entries[i]) == key(entries[j])) return std::make_pair(i, j);
        }
    }
    return std::nullopt;
}

// Whether the two entries agree decides the advice: of two equal entries either goes;
// of two that differ only the user knows which one is meant.
CoreError given_twice(const std::string& entry, const char* list, std::pair<std::size_t, std::size_t> places,
                      const char* keep, bool equal) {
    const auto place = [&](std::size_t k) { return std::string(list) + "[" + std::to_string(k) + "]"; };
    const std::string both = place(places.first) + " and " + place(places.second);
    // For two equal entries the advice names the later one as the one to remove, for instance
    // fx_configs[2] when the places are 0 and 2.
    return CoreError::invalid_value(
        entry + " is given twice in " + list + " (" + both + "); keep one entry per " + keep +
        (equal ? ": the two are equal, remove " + place(places.second)
               : ": the two differ, keep the one you mean and remove the other"));
}

}  // namespace

Result<void> check_one_entry_each(const XvaEngineConfig& config) {
    // Only the key decides that entries clash, here the curve and below the currency. The whole
    // entries are compared afterwards, just to choose the advice. A repeated curve is reported
    // before a repeated currency.
    const auto model = repeated(config.model_configs, [](const LgmModelConfig& c) { return c.market_index; });
    if (model) {
        return given_twice("LgmModelConfig for " + curve_shown(config.model_configs[model->first].market_index),
                           "model_configs", *model, "curve",
                           config.model_configs[model->first] == config.model_configs[model->second]);
    }
    const auto fx = repeated(config.fx_configs, [](const FxModelConfig& c) { return c.foreign_currency; });
    if (fx) {
        return given_twice("FxModelConfig for " + to_string(config.fx_configs[fx->first].foreign_currency),
                           "fx_configs", *fx, "currency",
                           config.fx_configs[fx->first] == config.fx_configs[fx->second]);
    }
    return {};
}

}  // namespace corvane
