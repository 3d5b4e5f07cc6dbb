// CalibratedHullWhite: a one-factor Hull-White model ready for a pricer (callable
// bonds, the Hull-White swaption pricer): its configuration, the pieces of its
// piecewise-constant sigma, and, when the sigma was calibrated to a volatility
// surface or cube at valuation time, the calibration report with the derivatives
// of the sigmas in the basket's market volatilities. A calibrated model is made
// once per built market and kept by the environment (calibrated_models.hpp); the
// report is never changed once made, so every valuation shares the kept one
// rather than copying it.
//
// ActiveCalibratedHullWhite is the same model with active sigmas: each sigma is a
// tape input tied, for a calibrated model, to the volatility look-ups of its
// basket, so that a reverse sweep reaches the volatility quotes.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ad/forward.hpp"
#include "environment/calibrated_models.hpp"
#include "environment/market_data_response.hpp"
#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
#include "models/hullwhite/hull_white.hpp"
#include "models/hullwhite/hull_white_calibration.hpp"
#include "models/model_configuration.hpp"
#include "pricers/tape_use.hpp"
#include "time/daycounters/day_counter.hpp"

namespace corvane {

struct CalibratedHullWhite {
    ModelConfiguration configuration;  // always the HullWhite variant
    std::vector<std::pair<double, double>> sigma_schedule;  // (start time, sigma)
    std::shared_ptr<const HullWhiteCalibration> calibration;  // null for a fixed sigma
    double alpha = 0.0;
    std::optional<DayCounter> day_counter;  // the model time axis, once calibrated
    // For a calibration the environment keeps: the sigmas' chain to the market,
    // shared by every valuation on it.
    std::shared_ptr<KeptSigmaChain> kept_chain = nullptr;
};

struct ActiveCalibratedHullWhite {
    ModelConfiguration configuration;
    std::vector<std::pair<double, DualFwd>> sigma_schedule;
    std::shared_ptr<const HullWhiteCalibration> calibration;
    double alpha = 0.0;
    std::optional<DayCounter> day_counter;
};

// The calibration settings of a HullWhite configuration with a calibrated sigma;
// none for every other configuration.
std::optional<ModelCalibrationConfiguration> hull_white_calibration_record(const ModelConfiguration& configuration);

// Starts the model record of a short-rate pricer: BrownianMotion and Lgm are
// refused; a fixed sigma must be finite and not negative and gives the one piece
// (0, sigma); a calibrated sigma leaves the schedule empty for
// calibrated_hull_white_for_pricer.
Result<CalibratedHullWhite> select_callable_bond_model(ModelConfiguration configuration);

// For a calibrated sigma: calibrates to the response's surface or cube over the
// response's curve of `index` (the model's) with the basket's trades discounted on
// its curve of `discount_index`, and the response's calibration quotes, and stores
// the schedule, the report and the sensitivities. Does nothing for a fixed sigma.
// The model changes only on success.
Result<void> calibrated_hull_white_for_pricer(CalibratedHullWhite& model, const MarketDataResponse& response,
                                              const MarketIndex& index, const MarketIndex& discount_index);

// The model with active sigmas (fresh tape leaves when the valuation records, as
// `use` says; the caller's recording is on exactly then). With a
// calibration, each sigma moves as the calibration would: sigma_i += sum_j
// dsigma_i/dprice_j x (market_j - model_j), both prices of basket instrument j
// recomputed on the response's active curves (the model's at the calibrated sigmas)
// and the market's at the response's volatility v_j at the row's expiry (tenor) and
// effective strike, their values taken off so that only the derivatives remain;
// an at-the-money or relative strike moves v_j along the smile; the values move by
// sum_j J[i][j] (v_j - m_j), m_j the row's market volatility
// (nothing when the volatilities are those calibrated to). Derivatives reach the
// volatility nodes and the pillars of the model's and the discount curve.
//
// For a calibration the environment keeps, the chain is made once: the first
// valuation keeps the sigmas' values and, when it records, the chain's nodes over
// the tape nodes of the curve and of the surface or cube; every later valuation
// takes the values and records the kept nodes again over that valuation's own
// market nodes (the same values, the same tape as chaining afresh).
Result<ActiveCalibratedHullWhite> chain_hull_white_vol_sensitivities(const CalibratedHullWhite& model,
                                                                     const MarketDataResponse& response,
                                                                     TapeUse use);

}  // namespace corvane
