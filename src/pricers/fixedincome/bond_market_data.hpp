// What a bond valuation asks of the pricing environment: its discount curve, the
// forwarding curve of every floating and option-embedded coupon index (requested
// as that index's discount curve) and the past fixings of its coupons by the rule
// the swap legs follow: those of a settled coupon may be missing.
#pragma once

#include <span>
#include <string>

#include "environment/market_data_request.hpp"
#include "environment/market_data_response.hpp"
#include "environment/pricing_environment.hpp"
#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
#include "instruments/cashflows/leg.hpp"
#include "time/date.hpp"

namespace corvane {

// Elements: the discount curve, then each new coupon index in leg order; fixings:
// in leg order, those each floating coupon needs (`stored_fixings_needed`), an
// option-embedded coupon's those of its `embedded_rate_coupon`; a coupon paid by
// `evaluation_date` may miss them (not deduplicated); FX pairs: `fx_pairs`, those
// the caller asks for with the bond's data (the rates its reporting converts at),
// none when empty.
Result<MarketDataRequest> bond_market_data_request(const Leg<DualFwd>& leg, const MarketIndex& discount_index,
                                                   Date evaluation_date, std::span<const CurrencyPair> fx_pairs = {});

// The request at the environment's evaluation date, resolved; its errors, a
// missing fixing among them, as "valuing trade <identifier>: ...".
Result<MarketDataResponse> resolve_bond_market_data(const Leg<DualFwd>& leg, const MarketIndex& discount_index,
                                                    const PricingEnvironment& environment,
                                                    const std::string& identifier,
                                                    std::span<const CurrencyPair> fx_pairs = {});

// The evaluation date of every valuation in the environment: the reference date
// of its quote store in use.
Date bond_evaluation_date(const PricingEnvironment& environment);

// A field-by-field copy of the position's leg.
template <class Bond>
Leg<DualFwd> clone_bond_pricing_inputs(const Bond& bond) {
    return bond.leg;
}

}  // namespace corvane
