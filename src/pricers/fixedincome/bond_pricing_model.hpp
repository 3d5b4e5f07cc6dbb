// The Hull-White model of a callable-bond valuation: the validated pricer
// configuration of callable bonds, the model assigned to the bond's discount
// index, the bond's market-data request extended by what a calibration needs, its
// resolution and the calibration over the bond's own discount curve.
#pragma once

#include <string>

#include "environment/market_data_request.hpp"
#include "environment/market_data_response.hpp"
#include "environment/pricing_environment.hpp"
#include "foundation/errors/result.hpp"
#include "pricer_configuration/pricer_configuration.hpp"
#include "pricers/rates/calibrated_hull_white.hpp"

namespace corvane {

// What the callable-bond pricers receive from their configuration checks.
struct CallableBondModel {
    CalibratedHullWhite model;
    TimeGridConfiguration time_grid;
};

struct BondPricingModel {
    MarketDataResponse response;
    CallableBondModel model;
};

// A validated copy of the environment's SteppedCouponBond pricer configuration;
// resolution's NotFound when there is none, validation errors unchanged.
Result<PricerConfiguration> find_bond_pricer_configuration(const PricingEnvironment& environment);

// The model assignment of `index` in the configuration's models (NotFound "Bond
// pricing model not found for index {}"), made a CalibratedHullWhite, resolved with
// `bond_request` (the bond's own market-data request) extended by the
// SteppedCouponBond configuration and, for a calibrated sigma, the calibration's
// surface or cube, the discount curve of its index and the calibration record;
// then calibrated over the discount curve of `index`. A resolution error reads
// "valuing trade <trade_identifier>: ...". A calibrated model writes
// the curve's day counter into `time_grid` before it is copied into the result.
Result<BondPricingModel> find_bond_pricing_model(MarketDataRequest bond_request, const MarketIndex& index,
                                                 const PricingEnvironment& environment,
                                                 const PricerConfiguration& configuration,
                                                 TimeGridConfiguration& time_grid,
                                                 const std::string& trade_identifier);

}  // namespace corvane
