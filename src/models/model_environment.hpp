// What building models and simulations asks of the market environment: the
// discount curves by index and the two calibrations to volatility quotes. The
// environment implements it; the models see nothing else of it.
#pragma once

#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
#include "models/hullwhite/hull_white.hpp"
#include "models/model_configuration.hpp"
#include "models/volatility_function.hpp"
#include "quotes/level.hpp"
#include "quotes/quote_store.hpp"
#include "rates/elements/curve_element.hpp"
#include "time/date.hpp"
#include "time/daycounters/day_counter.hpp"

namespace corvane {

class ModelEnvironment {
public:
    virtual ~ModelEnvironment() = default;

    // The discount-curve element of an index, or null.
    virtual const CurveElement* discount_curve(const MarketIndex& index) const = 0;

    // Calibrates `model` (alpha and curve set, no vol_func), whose curve is that of
    // `curve_index`, to the quotes of the configured surface or cube, each quote's
    // trade discounted as the context's CSA discounts it; on success its vol_func is
    // set in time order.
    virtual Result<void> calibrate_hull_white_to_volatility(HullWhite& model, const MarketIndex& curve_index,
                                                            const ModelCalibrationConfiguration& settings,
                                                            const QuoteSource& quotes, Level level) const = 0;

    // A term volatility from the Black volatilities of the configured surface or cube.
    virtual Result<PiecewiseConstantVolatility> bootstrap_black_term_volatility(
        const ModelCalibrationConfiguration& settings, Date evaluation_date, DayCounter day_counter) const = 0;
};

}  // namespace corvane
