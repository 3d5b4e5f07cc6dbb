/*
 * Carries a valuation from the currency it was computed in to the reporting currency. The work
 * falls into three steps that must run in order: the pair is added to the request before market
 * data is resolved, the price is multiplied by the spot once it exists, and the rate adjoints are
 * read after the tape has been swept. Each of these steps leaves its input as it is when the two
 * currencies are equal.
 */
#include "pricers/reporting_currency.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "pricers/pillar_adjoints.hpp"
#include "pricers/valuation_state.hpp"

namespace corvane {

std::optional<CurrencyPair> ReportingCurrency::conversion_pair(Currency from) const {
    if (from == currency_) return std::nullopt;
    return CurrencyPair{from, currency_};
}

std::vector<CurrencyPair> ReportingCurrency::conversion_pairs(Currency from) const {
    if (const std::optional<CurrencyPair> pair = conversion_pair(from)) return {*pair};
    return {};
}

Result<DualFwd> ReportingCurrency::rate(const MarketDataResponse::Slot& response, Currency from) const {
    return MarketDataResponse::fx_rate(response, from, currency_);
}

void ReportingCurrency::request_conversion(MarketDataRequest& request, Currency from) const {
    const std::optional<CurrencyPair> pair = conversion_pair(from);
    if (!pair) return;
    // The pair list is optional in a request, so it is created only once there is a pair to put in
    // it.
    if (!request.fx_pairs) request.fx_pairs.emplace();
    if (std::find(request.fx_pairs->begin(), request.fx_pairs->end(), *pair) == request.fx_pairs->end()) {
        request.fx_pairs->push_back(*pair);
    }
}

Result<double> ReportingCurrency::convert(std::optional<DualFwd>& price, const MarketDataResponse::Slot& response,
                                          Currency from, TapeUse use) const {
    // Tested before the currencies are compared, so a missing value is an error even when no
    // conversion is needed.
    if (!price) return CoreError::unexpected("No value recorded to convert into " + to_string(currency_));
    if (from == currency_) return price->v();
    // The rate's own tape input was registered with the response by a recorded value.
    const ValueStepRecording step(use);
    const DualFwd spot = CORVANE_TRY(rate(response, from));
    const DualFwd converted = *price * spot;
    // The product replaces the input, so a later sweep starts from the converted value. Call this
    // once per valuation: 100 at 1.1 becomes 110, and a second call would make it 121.
    price = converted;
    return converted.v();
}

Sensitivities ReportingCurrency::with_conversion_adjoints(Sensitivities sensitivities,
                                                          const MarketDataResponse::Slot& response,
                                                          const std::vector<CurrencyPair>& reported,
                                                          Currency from) const {
    if (from == currency_ || !response || !response->fx) return sensitivities;
    const FxStore& store = *response->fx;
    // Relies on labelled_fx_rates listing the rates of the reported pairs first and in the same
    // order in both calls. If the reported pairs give 2 rates and the longer list gives 3, only
    // position 2 is appended below.
    const std::size_t listed = labelled_fx_rates(store, reported).size();
    std::vector<CurrencyPair> pairs = reported;
    pairs.push_back({from, currency_});
    const std::vector<std::pair<std::string, DualFwd>> rates = labelled_fx_rates(store, pairs);
    // Equal sizes mean the conversion read no rate beyond those already listed.
    if (rates.size() == listed) return sensitivities;
    std::vector<std::string> labels = sensitivities.labels();
    std::vector<double> values = sensitivities.values();
    for (std::size_t i = listed; i < rates.size(); ++i) {
        labels.push_back(rates[i].first);
        values.push_back(adjoint_or_zero(rates[i].second));
    }
    return Sensitivities().set_labels(std::move(labels)).set_values(std::move(values)).build();
}

}  // namespace corvane
