// The conversion of a netting-set trade's legs into cashflow claims: one claim per
// cashflow of the leg, in cashflow order, tagged with the trade's identifier. Also
// the lift of a plain cashflow onto active numbers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "instruments/cashflows/cashflow.hpp"
#include "instruments/cashflows/leg.hpp"
#include "xva/cashflow_claim.hpp"

namespace corvane {

// NotImplemented "Nonstandard overnight observation conventions are not supported
// by XVA claim conversion" for a floating coupon with non-standard overnight
// conventions; nothing else fails.
Result<std::vector<CashflowClaim>> claims_from_leg(const Leg<double>& leg, const std::string& trade_id);

// The claims of every leg, leg after leg; the first failing leg ends the conversion.
Result<std::vector<CashflowClaim>> claims_from_legs(const std::vector<Leg<double>>& legs,
                                                   const std::string& trade_id);

// The claims of a bond position, valued as the bond pricers value it: the flows paid
// after the settlement date (when one is given), without the bond's issue
// disbursement, which the holder of the bond does not pay.
Result<std::vector<CashflowClaim>> claims_from_bond_leg(Leg<double> leg, const std::string& trade_id,
                                                        std::optional<Date> settlement_date);

// The same cashflow on active numbers: rates, spreads and stored fixings become
// constants (nothing reads their derivatives); dates, indices, payoffs and plain
// amounts are carried over.
Cashflow<DualFwd> cashflow_to_active(Cashflow<double> cashflow);

}  // namespace corvane
