// The evaluators of the instruments one pricer values as a whole: futures,
// swaptions, caps and floors, caplets and floorlets, equity and FX options, equity
// and FX forwards, credit default swaps.
//
// Each asks its pricer for the market data it needs, resolves it against the
// environment, and answers the requests in the caller's order on one valuation
// state: Value through the pricer's value, Sensitivities through its
// sensitivities (which values first when nothing is recorded), FairRate where the
// instrument has one (the FX forward's forward rate, the CDS par spread, the equity
// forward's forward price), Cashflows where it has dated flows (the caplets of a
// cap, the exchange or settlement of a forward, the premiums of a CDS). Other
// requests are passed over, except on an equity forward, which refuses them. Any failure returns the error and no results; market
// data the environment cannot give fails as "valuing trade <identifier>: ...".
// An option or a forward that expired before the evaluation date is refused
// before anything is read, naming the trade and the date.
//
// The value and the sensitivities are in the environment's collateral currency: the
// pricer's value, in the currency the instrument pays in (an FX forward's or
// option's quote currency, a fixed non-deliverable forward's settlement currency,
// the currency of the equity, the index or the contract otherwise), is converted at
// today's spot on the tape by the reporting step, and the spot joins the
// sensitivities.
//
// The pricers own the tape: their value operations restart and record it.
#pragma once

#include <span>

#include "environment/pricing_environment.hpp"
#include "evaluation_results/evaluation_results.hpp"
#include "foundation/errors/result.hpp"
#include "pricers/credit/cds_pricer.hpp"
#include "pricers/equity/equity_forward_pricer.hpp"
#include "pricers/fx/fx_forward_pricer.hpp"
#include "pricers/fx/fx_option_pricer.hpp"
#include "pricers/options/cap_floor_pricer.hpp"
#include "pricers/options/equity_option_pricer.hpp"
#include "pricers/position.hpp"
#include "pricers/rates/hull_white_swaption_pricer.hpp"
#include "pricers/rates/rate_futures_pricer.hpp"
#include "requests/request.hpp"

namespace corvane {

// A futures position is worth what it has gained since it was traded: side x
// contracts x contract size x (model futures price - traded futures price), in the
// currency of its index; its sensitivities are the price's, scaled alike.
Result<EvaluationResults> evaluate_rate_futures(const RateFuturesPricer& pricer,
                                                const Position<RateFutures>& position,
                                                std::span<const Request> requests,
                                                const PricingEnvironment& environment);

// Values at most once, whatever the list repeats.
Result<EvaluationResults> evaluate_european_swaption(const HullWhiteSwaptionPricer& pricer,
                                                     const SwaptionPosition& position,
                                                     std::span<const Request> requests,
                                                     const PricingEnvironment& environment);

Result<EvaluationResults> evaluate_cap_floor(const CapFloorPricer& pricer, const CapFloorPosition& position,
                                             std::span<const Request> requests,
                                             const PricingEnvironment& environment);

Result<EvaluationResults> evaluate_caplet_floorlet(const CapletFloorletPricer& pricer,
                                                   const CapletFloorletPosition& position,
                                                   std::span<const Request> requests,
                                                   const PricingEnvironment& environment);

Result<EvaluationResults> evaluate_equity_option(const EquityOptionPricer& pricer,
                                                 const EquityOptionPosition& position,
                                                 std::span<const Request> requests,
                                                 const PricingEnvironment& environment);

Result<EvaluationResults> evaluate_fx_option(const FxOptionPricer& pricer, const FxOptionPosition& position,
                                             std::span<const Request> requests,
                                             const PricingEnvironment& environment);

// Checks the terms first (finite strike, finite non-negative notional, delivery not
// before the evaluation date); the spot is the equity's fixing on the evaluation
// date, required whatever the pricer asked for.
Result<EvaluationResults> evaluate_equity_forward(const EquityForwardPricer& pricer,
                                                  const EquityForwardPosition& position,
                                                  std::span<const Request> requests,
                                                  const PricingEnvironment& environment);

Result<EvaluationResults> evaluate_fx_forward(const FxForwardPricer& pricer, const FxForwardPosition& position,
                                              std::span<const Request> requests,
                                              const PricingEnvironment& environment);

Result<EvaluationResults> evaluate_credit_default_swap(const CdsPricer& pricer, const CdsPosition& position,
                                                       std::span<const Request> requests,
                                                       const PricingEnvironment& environment);

}  // namespace corvane
