/*
 * Moves an equity level over one step with its drift held at the value it has at t, the short rate
 * being the forward from t to t at state x_domestic.
 */
#include "models/lgm/lgm_components.hpp"

#include <cmath>

#include "models/instantaneous_forward.hpp"

namespace corvane {

Result<DualFwd> step_equity(const LgmEquityModel& model, const LgmRateModel<DualFwd>& domestic, double t,
                            const DualFwd& level, const DualFwd& x_domestic, double dt, double dw) {
    const DualFwd r_d = CORVANE_TRY(instantaneous_forward(domestic, t, t, x_domestic));
    const DualFwd& sigma = model.vol;
    // With zero volatility and dividend yield, mu is just r_d.
    const DualFwd mu = model.rho * step_volatility(domestic, t, dt) * big_h(domestic, t) * sigma + r_d - model.dividend_yield -
                       DualFwd(0.5) * sigma * sigma;
    return level * exp(mu * DualFwd(dt) + sigma * DualFwd(dw));
}

}  // namespace corvane
