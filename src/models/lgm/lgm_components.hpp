// The lognormal FX and equity states of the LGM market model, driven by the short
// rates of the LGM rate models they reference, and the equity's Euler step on active
// numbers (the market model steps the FX states exactly, from the integrals of the
// short rates).
#pragma once

#include "ad/forward.hpp"
#include "core/errors/result.hpp"
#include "models/lgm/lgm_rate_model.hpp"

namespace corvane {

// FX rate of one foreign currency: units of domestic currency per unit of foreign.
struct LgmFxModel {
    const LgmRateModel<DualFwd>* domestic_model = nullptr;  // not owned
    const LgmRateModel<DualFwd>* foreign_model = nullptr;   // not owned
    DualFwd fx_vol;
    DualFwd spot;
    DualFwd rho;  // correlation of the domestic rate factor with the FX factor: drift and shocks
};

struct LgmEquityModel {
    const LgmRateModel<DualFwd>* domestic_model = nullptr;  // not owned
    DualFwd vol;
    DualFwd spot;
    DualFwd dividend_yield;
    DualFwd rho;  // correlation of the domestic rate factor with the equity factor
};

// level exp(mu dt + sigma dW), mu = rho alpha_d H_d sigma + r_d - q - sigma^2 / 2.
Result<DualFwd> step_equity(const LgmEquityModel& model, double t, const DualFwd& level, const DualFwd& x_domestic,
                            double dt, double dw);

}  // namespace corvane
