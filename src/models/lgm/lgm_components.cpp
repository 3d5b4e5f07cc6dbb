#include "models/lgm/lgm_components.hpp"

#include <cmath>

#include "models/instantaneous_forward.hpp"

namespace corvane {

namespace {

// A short rate over [t, t + dt] times dt: the curve's own forwards integrated over the
// step, ln P(0, t) / P(0, t + dt), and the state's part of the rate at t.
Result<DualFwd> short_rate_step(const LgmRateModel<DualFwd>& model, double t, double dt, const DualFwd& x) {
    using std::log;
    const DualFwd rate = CORVANE_TRY(instantaneous_forward(model, t, t, x));
    const DualFwd curve_rate = CORVANE_TRY(instantaneous_forward_rate(model.curve(), t));
    const DualFwd start = CORVANE_TRY(model.curve().discount_factor_from_time(t));
    const DualFwd end = CORVANE_TRY(model.curve().discount_factor_from_time(t + dt));
    return log(start / end) + (rate - curve_rate) * DualFwd(dt);
}

}  // namespace

Result<DualFwd> step_fx(const LgmFxModel& model, double t, const DualFwd& fx, const DualFwd& x_domestic,
                        const DualFwd& x_foreign, double dt, double dw) {
    const LgmRateModel<DualFwd>& domestic = *model.domestic_model;
    // Integrating the curves' forwards over the step keeps the FX forward of every date
    // on the curves, whatever their interpolation between nodes.
    const DualFwd r_d = CORVANE_TRY(short_rate_step(domestic, t, dt, x_domestic));
    const DualFwd r_f = CORVANE_TRY(short_rate_step(*model.foreign_model, t, dt, x_foreign));
    const DualFwd& sigma = model.fx_vol;
    const DualFwd mu = model.rho * step_volatility(domestic, t, dt) * big_h(domestic, t) * sigma -
                       DualFwd(0.5) * sigma * sigma;
    return fx * exp(mu * DualFwd(dt) + r_d - r_f + sigma * DualFwd(dw));
}

Result<DualFwd> step_equity(const LgmEquityModel& model, double t, const DualFwd& level, const DualFwd& x_domestic,
                            double dt, double dw) {
    const LgmRateModel<DualFwd>& domestic = *model.domestic_model;
    const DualFwd r_d = CORVANE_TRY(instantaneous_forward(domestic, t, t, x_domestic));
    const DualFwd& sigma = model.vol;
    const DualFwd mu = model.rho * step_volatility(domestic, t, dt) * big_h(domestic, t) * sigma + r_d - model.dividend_yield -
                       DualFwd(0.5) * sigma * sigma;
    return level * exp(mu * DualFwd(dt) + sigma * DualFwd(dw));
}

}  // namespace corvane
