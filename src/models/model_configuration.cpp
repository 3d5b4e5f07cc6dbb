#include "models/model_configuration.hpp"

#include <cmath>

#include "core/text/debug_text.hpp"
#include "core/text/float_text.hpp"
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
    return {};
}

std::optional<std::string> debug_periods(const std::optional<std::vector<Period>>& periods) {
    if (!periods) return std::nullopt;
    std::vector<std::string> items;
    for (const Period& p : *periods) items.push_back(p.debug());
    return debug_list(items);
}

std::string debug(const ModelCalibrationConfiguration& c) {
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
    if (const P* p = source.fixed_parameters()) return debug_tuple("Fixed", {debug(*p)});
    return debug_tuple("Calibrated", {debug(*source.calibration())});
}

}  // namespace

std::string debug(const ModelConfiguration& configuration) {
    return std::visit(
        [](const auto& m) -> std::string {
            using M = std::decay_t<decltype(m)>;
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
                return DebugStruct("Lgm")
                    .field("lambda", debug_float(m.lambda))
                    .field("parameter_source", debug(m.parameter_source))
                    .finish();
            }
        },
        configuration.model);
}

Result<void> check_gaussian_sigma(double sigma) {
    if (!std::isfinite(sigma) || sigma < 0.0) {
        return CoreError::invalid_value("Gaussian short-rate sigma must be finite and non-negative, got " +
                                        message_float(sigma));
    }
    return check_volatility_size("Gaussian short-rate sigma", sigma, VolatilityType::Normal);
}

Result<void> check_lognormal_volatility(double volatility) {
    if (!std::isfinite(volatility) || volatility < 0.0) {
        return CoreError::invalid_value("Lognormal volatility must be finite and non-negative, got " +
                                        message_float(volatility));
    }
    return check_volatility_size("Lognormal volatility", volatility, VolatilityType::Black);
}

Result<void> check_mean_reversion(std::string_view field, double value) {
    if (!std::isfinite(value) || value < 0.0) {
        return CoreError::invalid_value(std::string(field) + " must be finite and non-negative, got " +
                                        message_float(value));
    }
    return {};
}

}  // namespace corvane
