// TreeBasedBondPricer: values a callable stepped-coupon bond by backward induction
// on the Hull-White trinomial lattice, with a constant spread (the option-adjusted
// spread) added to every short rate of the induction; the issuer calls wherever the
// call amount is below the continuation value. A floating coupon set on or after
// settlement takes its rate from the lattice's state (lay_floating_coupons). A bond
// without call schedule is valued by spread discounting, without a lattice.
#pragma once

#include <optional>
#include <span>

#include "ad/forward.hpp"
#include "environment/pricing_environment.hpp"
#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
#include "instruments/fixedincome/stepped_coupon_bond.hpp"
#include "pricers/fixedincome/bond_records.hpp"
#include "pricers/fixedincome/callable_bond_model.hpp"

namespace corvane {

struct TreeBasedBondPricer {
    // The bond's market data and model: without call schedule the resolved market
    // data alone; otherwise the SteppedCouponBond configuration must be TreeBased
    // (InvalidValue "TreeBasedBondPricer requires a TreeBased context configuration,
    // got <debug>") and the model is found, resolved and calibrated. The request
    // also asks for `fx_pairs`, the rates the caller reports the value at.
    static Result<CallableBondSetup<CallableBondModel>> check_configuration(const SteppedCouponBond& bond,
                                                                           const MarketIndex& discount_index,
                                                                           const PricingEnvironment& environment,
                                                                           std::span<const CurrencyPair> fx_pairs = {});

    static Result<double> price(const CallableBondInputs<double>& inputs, const std::optional<CallableBondModel>& model,
                                double spread);
    static Result<DualFwd> price_ad(const CallableBondInputs<DualFwd>& inputs,
                                    const std::optional<ActiveCallableBondModel>& model, const DualFwd& spread);
};

}  // namespace corvane
