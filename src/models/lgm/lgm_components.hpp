// The lognormal FX and equity states of the LGM market model, driven by the short
// rates of the LGM rate models of the curves they name, and the equity's Euler step
// on active numbers (the market model steps the FX states exactly, from the
// integrals of the short rates).
//
// A state names its curves rather than holding their models: the market model reads
// the rate models of its own description for them, so that a description or a model
// copied, moved or outliving what it was made from reads nothing but itself.
#pragma once

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
#include "models/lgm/lgm_rate_model.hpp"

namespace corvane {

// FX rate of one foreign currency: units of domestic currency per unit of foreign.
struct LgmFxModel {
    MarketIndex domestic_curve;  // the curves whose rate models the FX rate drifts on
    MarketIndex foreign_curve;
    DualFwd fx_vol;
    DualFwd spot;
    DualFwd rho;  // correlation of the domestic rate factor with the FX factor: drift and shocks
};

struct LgmEquityModel {
    MarketIndex domestic_curve;  // the curve whose rate model the equity drifts on
    DualFwd vol;
    DualFwd spot;
    DualFwd dividend_yield;
    DualFwd rho;  // correlation of the domestic rate factor with the equity factor
};

// level exp(mu dt + sigma dW), mu = rho alpha_d H_d sigma + r_d - q - sigma^2 / 2,
// on `domestic`, the rate model of the equity's domestic curve.
Result<DualFwd> step_equity(const LgmEquityModel& model, const LgmRateModel<DualFwd>& domestic, double t,
                            const DualFwd& level, const DualFwd& x_domestic, double dt, double dw);

}  // namespace corvane
