// ReportingCurrency: the one step that reports a valuation in the currency of its
// context. Every pricer values an instrument in the currency it pays in; the
// evaluators of the valuation requests then ask, through this step and for every
// instrument class alike, for the spot rate from that currency into the reporting
// currency (the context's collateral currency), multiply the recorded value by it
// on the tape, so that the sensitivities swept from the reported value carry the
// rate too, and list the rate's adjoint after the pricer's sensitivities.
//
// Legs are converted flow by flow instead: the evaluator names the reporting
// currency in the valuation state and the leg pricer asks this step for the pair
// and the spot rate of each leg in another currency and multiplies each flow by
// that rate, the order of operations its figures have always had (a converted sum
// differs in the last bits). A leg discounted on a collateral curve, when nothing
// is reported, is converted into the curve's collateral currency by the same step.
#pragma once

#include <optional>
#include <vector>

#include "ad/forward.hpp"
#include "environment/market_data_request.hpp"
#include "environment/market_data_response.hpp"
#include "environment/pricing_environment.hpp"
#include "environment/sensitivities/sensitivities.hpp"
#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "pricers/tape_use.hpp"

namespace corvane {

class ReportingCurrency {
public:
    explicit ReportingCurrency(Currency currency) : currency_(currency) {}
    // A context reports in its collateral currency.
    static ReportingCurrency of(const PricingEnvironment& environment) {
        return ReportingCurrency(environment.collateral_currency);
    }

    Currency currency() const { return currency_; }

    // The FX pair that converts `from` into the reporting currency: (from,
    // reporting currency), none when the two currencies are equal.
    std::optional<CurrencyPair> conversion_pair(Currency from) const;
    // The same as a list: the pair, or none.
    std::vector<CurrencyPair> conversion_pairs(Currency from) const;

    // The spot rate from `from` into the reporting currency as the response holds
    // it (through the stored rates of the pair's chain): what a value or a flow in
    // `from` is multiplied by.
    Result<DualFwd> rate(const MarketDataResponse::Slot& response, Currency from) const;

    // Adds the pair (from, reporting currency) to the request's FX pairs, once;
    // nothing when the two currencies are equal.
    void request_conversion(MarketDataRequest& request, Currency from) const;

    // Multiplies the value `price` in `from` by the response's spot rate into the
    // reporting currency, recorded on top of the value's tape when the valuation is
    // swept (`use`), and stores the product in `price`; returns it. The price stays
    // as it is when the currencies are equal. Unexpected when no value was computed.
    Result<double> convert(std::optional<DualFwd>& price, const MarketDataResponse::Slot& response, Currency from,
                           TapeUse use) const;

    // The sensitivities with the stored FX rates that the conversion from `from`
    // read appended (the adjoint of each, 0 without a tape node), except those of
    // the pairs in `reported`, whose rates the pricer's sensitivities already list.
    Sensitivities with_conversion_adjoints(Sensitivities sensitivities, const MarketDataResponse::Slot& response,
                                           const std::vector<CurrencyPair>& reported, Currency from) const;

private:
    Currency currency_;
};

}  // namespace corvane
