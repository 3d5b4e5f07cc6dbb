/*
 * Walks the events in order and returns the first look-up the market cannot answer as an error, or
 * success when there is none. Within an event, discounts come first, then forwards, FX rates and
 * spots, so that order decides which problem the user sees.
 */
#include "script_evaluation/script_lookups.hpp"

#include <algorithm>
#include <string>

#include "foundation/text/readable_text.hpp"

namespace corvane {
namespace {

bool holds(std::span<const MarketIndex> indices, const MarketIndex& index) {
    return std::find(indices.begin(), indices.end(), index) != indices.end();
}

// Events are numbered from 0, and `k` must be below the event count because the access is
// unchecked.
std::string event_text(const IndexedScript& script, std::size_t k) {
    return "script event " + std::to_string(k) + " dated " + script.events[k].date.to_string();
}

// A rate model alone is enough to pass. Otherwise the curve list only selects the message: with
// the curve present the user needs just a model, without it both a curve configuration and a
// model.
Result<void> check_curve(const IndexedScript& script, const ScriptValuationMarket& market, std::size_t k,
                         const MarketIndex& index, const char* lookup) {
    if (holds(market.modelled, index)) return {};
    const std::string name = readable_text(index.to_string());
    const std::string where = "add a model for " + name +
                              " to the product's models or to the context's pricer or simulation configurations";
    if (holds(market.curves, index)) {
        return CoreError::not_found(event_text(script, k) + " reads " + lookup + " on " + name +
                                    ": the context has the curve but no rate model for it; " + where);
    }
    return CoreError::not_found(event_text(script, k) + " reads " + lookup + " on " + name +
                                ": the context has no curve for it and no rate model; add a curve configuration "
                                "for " + name + " to the context and " + where);
}

}  // namespace

Result<void> check_script_lookups(const IndexedScript& script, const ScriptValuationMarket& market) {
    // The shorter length bounds both index accesses below: 3 events with 2 request entries check
    // events 0 and 1 only.
    const std::size_t events = std::min(script.events.size(), script.event_requests.size());
    const std::string no_fx =
        ": this valuation builds no FX or equity model, so it values scripts that read no FX rate and no spot "
        "and pay in their own currency";
    for (std::size_t k = 0; k < events; ++k) {
        const EventRequests& requests = script.event_requests[k];
        for (const DiscountRequest& discount : requests.discounts) {
            CORVANE_TRY(check_curve(script, market, k, discount.market_index, "a discount factor"));
        }
        for (const ForwardRequest& forward : requests.forwards) {
            CORVANE_TRY(check_curve(script, market, k, forward.market_index, "RateIndex"));
        }
        // Skips the FX and the spot checks together, so nothing but curve checks may go above this
        // line and still run for every event.
        if (market.fx_models) continue;
        for (const FxRequest& fx : requests.fx) {
            // A currency against itself needs no FX model, so a payment in the script's own
            // currency passes.
            if (fx.base_currency == fx.quote_currency) continue;
            return CoreError::not_implemented(event_text(script, k) + " reads the FX rate " +
                                              to_string(fx.base_currency) + "/" + to_string(fx.quote_currency) +
                                              " (a Spot on a currency or a payment in another currency)" + no_fx);
        }
        // Reached only when the event has no cross-currency request; of several spots, the first
        // is named.
        if (!requests.spots.empty()) {
            return CoreError::not_implemented(event_text(script, k) + " reads the spot of " +
                                              readable_text(requests.spots.front().market_index.to_string()) + no_fx);
        }
    }
    return {};
}

}  // namespace corvane
