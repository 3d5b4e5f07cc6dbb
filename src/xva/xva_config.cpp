#include "xva/xva_config.hpp"

#include <cmath>
#include <string>

#include "core/text/float_text.hpp"

namespace corvane {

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

}  // namespace corvane
