// ModelConfiguration: the one description of a stochastic model that simulations,
// pricers and script valuations share, with its parameter source: parameters given
// outright (`Fixed`) or calibrated to a volatility surface or cube of the market
// environment (`Calibrated`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
#include "quotes/strike.hpp"
#include "time/period.hpp"

namespace corvane {

// Constant short-rate volatility of a Gaussian rate model.
struct GaussianRateModelParameters {
    double sigma = 0.0;
    friend bool operator==(const GaussianRateModelParameters&, const GaussianRateModelParameters&) = default;
};

// Constant volatility of a lognormal index level.
struct LognormalModelParameters {
    double volatility = 0.0;
    friend bool operator==(const LognormalModelParameters&, const LognormalModelParameters&) = default;
};

// The volatility surface (`Surface`) or cube (`Cube`) of an index to calibrate to.
struct CalibrationSource {
    enum class Kind : std::uint8_t { Surface, Cube };
    Kind kind = Kind::Surface;
    MarketIndex market_index;
    friend bool operator==(const CalibrationSource&, const CalibrationSource&) = default;
};

// Which quotes of the source a calibration uses: the expiries and tenors select
// them; the strike rule, when given, picks one smile node per pillar.
struct CalibrationBasket {
    std::optional<std::vector<Period>> expiries;
    std::optional<std::vector<Period>> tenors;
    std::optional<Strike> strike;
    friend bool operator==(const CalibrationBasket&, const CalibrationBasket&) = default;
};

struct ModelCalibrationConfiguration {
    CalibrationSource source;
    CalibrationBasket calibration_basket;
    friend bool operator==(const ModelCalibrationConfiguration&, const ModelCalibrationConfiguration&) = default;
};

template <class P>
struct ParameterSource {
    struct Fixed {
        P parameters;
        friend bool operator==(const Fixed&, const Fixed&) = default;
    };
    struct Calibrated {
        ModelCalibrationConfiguration calibration;
        friend bool operator==(const Calibrated&, const Calibrated&) = default;
    };

    static ParameterSource fixed(P parameters) { return {Fixed{std::move(parameters)}}; }
    static ParameterSource calibrated(ModelCalibrationConfiguration calibration) {
        return {Calibrated{std::move(calibration)}};
    }

    // The parameters of a Fixed source, else null.
    const P* fixed_parameters() const {
        const Fixed* f = std::get_if<Fixed>(&value);
        return f ? &f->parameters : nullptr;
    }
    // The settings of a Calibrated source, else null.
    const ModelCalibrationConfiguration* calibration() const {
        const Calibrated* c = std::get_if<Calibrated>(&value);
        return c ? &c->calibration : nullptr;
    }

    std::variant<Fixed, Calibrated> value;
    friend bool operator==(const ParameterSource&, const ParameterSource&) = default;
};

struct ModelConfiguration {
    // One-factor Hull-White short rate with mean-reversion speed `alpha`.
    struct HullWhite {
        double alpha = 0.0;
        ParameterSource<GaussianRateModelParameters> parameter_source;
        friend bool operator==(const HullWhite&, const HullWhite&) = default;
    };
    // Lognormal index level with continuous dividend yield (absent means 0).
    struct BrownianMotion {
        ParameterSource<LognormalModelParameters> parameter_source;
        std::optional<double> dividend_rate;
        friend bool operator==(const BrownianMotion&, const BrownianMotion&) = default;
    };
    // One-factor linear Gaussian model with mean-reversion parameter `lambda`.
    struct Lgm {
        double lambda = 0.0;
        ParameterSource<GaussianRateModelParameters> parameter_source;
        friend bool operator==(const Lgm&, const Lgm&) = default;
    };

    std::variant<HullWhite, BrownianMotion, Lgm> model;
    friend bool operator==(const ModelConfiguration&, const ModelConfiguration&) = default;
};

// The diagnostic text: the variant name with its fields as name: value pairs in
// braces, e.g. "HullWhite { alpha: 0.03, parameter_source: Fixed(GaussianRateModelParameters { sigma: 0.01 }) }".
std::string debug(const ModelConfiguration& configuration);

// A fixed Gaussian short-rate sigma must be finite and not negative (-0.0 passes):
// InvalidValue "Gaussian short-rate sigma must be finite and non-negative, got {}",
// the sigma in plain decimals (decimal_float); and, as a normal volatility, no more
// than max_normal_volatility (check_volatility_size).
Result<void> check_gaussian_sigma(double sigma);
// A fixed lognormal volatility likewise: "Lognormal volatility must be finite and
// non-negative, got {}", and no more than max_lognormal_volatility.
Result<void> check_lognormal_volatility(double volatility);

// Mean-reversion speeds a year. A Hull-White alpha from -0.05 to 5: 0 is the model
// without mean reversion (every formula takes its limit there), and a small negative
// alpha a short rate that drifts away from its mean, whose variance grows by at most
// e^{0.1 t} (a factor 150 over 50 years) beyond the zero-reversion one. An LGM lambda
// from 0 to 5. 5 is a half-life of under two months, faster than any rate market
// reverts. The closed-form swaption takes only a positive alpha (check_closed_form_alpha).
inline constexpr double min_hull_white_alpha = -0.05;
inline constexpr double max_mean_reversion = 5.0;
// InvalidValue "<field> must be finite and from <lowest> to 5, got {}": from 0 for an
// LGM lambda, from min_hull_white_alpha for a Hull-White alpha.
Result<void> check_mean_reversion(std::string_view field, double value, double lowest = 0.0);

// The closed-form swaption's own need: InvalidValue "Hull-White alpha must be finite
// and positive" for an alpha that is not above 0 (its bond factors divide by it).
Result<void> check_closed_form_alpha(double alpha);

// A continuous dividend yield a year, a decimal (0.02 is 2 %): from -1 to 1.
inline constexpr double max_dividend_rate = 1.0;
// InvalidValue "dividend_rate must be finite and from -1 to 1 (a decimal yield: 0.02 is
// 2 % a year), got {}".
Result<void> check_dividend_rate(double rate);

// A model's own parameters against the ranges above, the one check of every model
// configuration where a pricer, script or simulation uses it: the parameter's refusal,
// then the model and index (in_model), for example "Gaussian short-rate sigma must
// be finite and non-negative, got -0.00001; in the HullWhite model for SOFR". A
// calibrated source has no parameter to check until it is calibrated.
Result<void> check_model(const MarketIndex& index, const ModelConfiguration& model);

// `error`, a refusal of one of the model's parameters, with "; in the <Model> model
// for <index>" after its own text.
CoreError in_model(CoreError error, const MarketIndex& index, const ModelConfiguration& model);

}  // namespace corvane
