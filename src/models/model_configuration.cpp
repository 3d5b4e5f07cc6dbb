/*
 * Renders a model configuration as diagnostic text and checks its parameters against their ranges.
 * Both jobs visit the variant of models: the text is built from the inside out by the debug
 * overloads for parameters, strikes and calibration settings, while check_model runs the
 * check_parameters overload of the model held. The first parameter refused ends the check, and
 * in_model then adds the model's name and index to that error. A calibrated source contributes no
 * volatility to check, but the mean reversion or dividend rate beside it is still tested.
 */
#include "models/model_configuration.hpp"

#include <cmath>
#include <utility>

#include "foundation/text/debug_text.hpp"
#include "foundation/text/float_text.hpp"
#include "indices/shown_index.hpp"
#include "quotes/unit_checks.hpp"

namespace corvane {

namespace {

std::string debug(const GaussianRateModelParameters& p) {
    return DebugStruct("GaussianRateModelParameters").field("sigma", debug_float(p.sigma)).finish();
}

std::string debug(const LognormalModelParameters& p) {
    return DebugStruct("LognormalModelParameters").field("volatility", debug_float(p.volatility)).finish();
}

std::string debug(const Strike& strike) {
    switch (strike.kind()) {
        case Strike::Kind::Absolute: return debug_tuple("Absolute", {debug_float(strike.value())});
        case Strike::Kind::Atm: return "Atm";
        case Strike::Kind::Relative: return debug_tuple("Relative", {debug_float(strike.value())});
    }
    // Reached for a kind that no case above names; the strike then shows as empty text.
    return {};
}

// Keeps an absent list apart from an empty one: absent stays nullopt, while an empty vector still
// goes through debug_list.
std::optional<std::string> debug_periods(const std::optional<std::vector<Period>>& periods) {
    if (!periods) return std::nullopt;
    std::vector<std::string> items;
    for (const Period& p : *periods) items.push_back(p.debug());
    return debug_list(items);
}

std::string debug(const ModelCalibrationConfiguration& c) {
    // The kind serves as the struct name in the text, so it needs no field of its own.
    const char* kind = c.source.kind == CalibrationSource::Kind::Surface ? "Surface" : "Cube";
    const std::string source = DebugStruct(kind).field("market_index", c.source.market_index.debug()).finish();
    const CalibrationBasket& b = c.calibration_basket;
    const std::string basket =
        DebugStruct("CalibrationBasket")
            .field("expiries", debug_optional(debug_periods(b.expiries)))
            .field("tenors", debug_optional(debug_periods(b.tenors)))
            .field("strike", debug_optional(b.strike ? std::optional(debug(*b.strike)) : std::nullopt))
            .finish();
    return DebugStruct("ModelCalibrationConfiguration")
        .field("source", source)
        .field("calibration_basket", basket)
        .finish();
}

template <class P>
std::string debug(const ParameterSource<P>& source) {
    // The variant holds one of two alternatives, so a null here means that calibration() below is
    // not null and can be dereferenced.
    if (const P* p = source.fixed_parameters()) return debug_tuple("Fixed", {debug(*p)});
    return debug_tuple("Calibrated", {debug(*source.calibration())});
}

}  // namespace

std::string debug(const ModelConfiguration& configuration) {
    return std::visit(
        [](const auto& m) -> std::string {
            using M = std::decay_t<decltype(m)>;
            // The branches must be chosen at compile time because the models have different
            // members: Lgm has no alpha, for instance, so a plain if would not compile.
            if constexpr (std::is_same_v<M, ModelConfiguration::HullWhite>) {
                return DebugStruct("HullWhite")
                    .field("alpha", debug_float(m.alpha))
                    .field("parameter_source", debug(m.parameter_source))
                    .finish();
            } else if constexpr (std::is_same_v<M, ModelConfiguration::BrownianMotion>) {
                return DebugStruct("BrownianMotion")
                    .field("parameter_source", debug(m.parameter_source))
                    .field("dividend_rate",
                           debug_optional(m.dividend_rate ? std::optional(debug_float(*m.dividend_rate))
                                                          : std::nullopt))
                    .finish();
            } else {
                // This branch takes whatever the two tests above leave, which is Lgm. A further
                // alternative in the variant needs its own test, or it would be printed under this
                // name if it had the same fields.
                return DebugStruct("Lgm")
                    .field("lambda", debug_float(m.lambda))
                    .field("parameter_source", debug(m.parameter_source))
                    .finish();
            }
        },
        configuration.model);
}

namespace {

// A fixed volatility of a model: "<name> must be finite and non-negative, got {}",
// then its size for its quoting (check_volatility_size).
Result<void> check_fixed_volatility(const std::string& name, double value, VolatilityType type) {
    // The finiteness test is needed beside the sign test: NaN < 0.0 is false, so NaN would
    // otherwise get through. The size check below therefore sees finite, non-negative values.
    if (!std::isfinite(value) || value < 0.0) {
        return CoreError::invalid_value(name + " must be finite and non-negative, got " + decimal_float(value));
    }
    return check_volatility_size(name, value, type);
}

}  // namespace

Result<void> check_gaussian_sigma(double sigma) {
    return check_fixed_volatility("Gaussian short-rate sigma", sigma, VolatilityType::Normal);
}

Result<void> check_lognormal_volatility(double volatility) {
    return check_fixed_volatility("Lognormal volatility", volatility, VolatilityType::Black);
}

Result<void> check_mean_reversion(std::string_view field, double value, double lowest) {
    // Both ends are allowed: with lowest -0.05, the values -0.05 and 5 pass while -0.06 and 5.01
    // are refused. NaN fails no comparison, so isfinite has to catch it.
    if (!std::isfinite(value) || value < lowest || value > max_mean_reversion) {
        return CoreError::invalid_value(std::string(field) + " must be finite and from " + message_float(lowest) +
                                        " to " + message_float(max_mean_reversion) + ", got " + message_float(value));
    }
    return {};
}

Result<void> check_closed_form_alpha(double alpha) {
    // Narrower than check_mean_reversion at the bottom, where 0 and -0.05 can pass, and open at
    // the top, where 6 passes here. It therefore adds to that check and does not replace it.
    if (std::isfinite(alpha) && alpha > 0.0) return {};
    return CoreError::invalid_value("Hull-White alpha must be finite and positive");
}

Result<void> check_dividend_rate(double rate) {
    // The bounds are compared through max_dividend_rate but spelled out as -1 and 1 in the
    // message, so a change to the constant must be made in the text too.
    if (!std::isfinite(rate) || rate < -max_dividend_rate || rate > max_dividend_rate) {
        return CoreError::invalid_value("dividend_rate must be finite and from -1 to 1 (a decimal yield: 0.02 is 2 % a "
                                        "year), got " + message_float(rate));
    }
    return {};
}

namespace {

// Alpha comes first, so when both alpha and sigma are out of range the error names alpha.
Result<void> check_parameters(const ModelConfiguration::HullWhite& m) {
    CORVANE_TRY(check_mean_reversion("alpha", m.alpha, min_hull_white_alpha));
    if (const GaussianRateModelParameters* fixed = m.parameter_source.fixed_parameters())
        CORVANE_TRY(check_gaussian_sigma(fixed->sigma));
    return {};
}

Result<void> check_parameters(const ModelConfiguration::Lgm& m) {
    // Uses the default lower bound of 0, so a lambda of -0.03 is refused although the same
    // Hull-White alpha passes.
    CORVANE_TRY(check_mean_reversion("lambda", m.lambda));
    if (const GaussianRateModelParameters* fixed = m.parameter_source.fixed_parameters())
        CORVANE_TRY(check_gaussian_sigma(fixed->sigma));
    return {};
}

Result<void> check_parameters(const ModelConfiguration::BrownianMotion& m) {
    if (const LognormalModelParameters* fixed = m.parameter_source.fixed_parameters())
        CORVANE_TRY(check_lognormal_volatility(fixed->volatility));
    // An absent rate means 0, which is within range, so there is nothing to test.
    if (m.dividend_rate) CORVANE_TRY(check_dividend_rate(*m.dividend_rate));
    return {};
}

// Read by the variant's index(), so the names must stand in the order of the alternatives in
// ModelConfiguration::model: 0 is HullWhite, 1 BrownianMotion, 2 Lgm. A new alternative needs its
// name at the matching position, or in_model would read the wrong entry or run past the end.
constexpr const char* model_names[] = {"HullWhite", "BrownianMotion", "Lgm"};

}  // namespace

Result<void> check_model(const MarketIndex& index, const ModelConfiguration& model) {
    Result<void> checked = std::visit([](const auto& m) { return check_parameters(m); }, model.model);
    // Returning here means the index text is built for a refusal alone.
    if (checked) return {};
    return in_model(std::move(checked).error(), index, model);
}

CoreError in_model(CoreError error, const MarketIndex& index, const ModelConfiguration& model) {
    return CoreError::with_detail(std::move(error), "in the " + std::string(model_names[model.model.index()]) +
                                                        " model for " + shown_index(index));
}

}  // namespace corvane
