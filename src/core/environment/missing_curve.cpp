/*
 * Finds the first discount curve that a request names and the environment does not hold, and
 * extends an error with advice on configuring such a curve. The index the first function returns
 * can be handed to the second, which builds its text from the index alone and leaves the error's
 * own words in front.
 */
#include "core/environment/missing_curve.hpp"

#include <string>
#include <utility>

#include "core/text/readable_text.hpp"
#include "indices/rate_index.hpp"
#include "rates/bootstrapping/curve_order.hpp"

namespace corvane {

// Null means that nothing is missing or that the request has no elements. Otherwise the pointer
// leads into the request's own elements, so it must not outlive them.
const MarketIndex* first_missing_curve(const MarketDataRequest& request, const PricingEnvironment& environment) {
    if (!request.elements) return nullptr;
    for (const MarketDataElement& element : *request.elements) {
        if (element.kind != MarketDataElementKind::DiscountCurve) continue;
        if (PricingEnvironment::find_curve(environment.element_maps.discount_curves, element.market_index) == nullptr)
            return &element.market_index;
    }
    return nullptr;
}

CoreError explain_missing_curve(CoreError error, const MarketIndex& index, std::string_view identifier,
                                std::string_view role) {
    const std::string name = readable_text(index.to_string());
    std::string help = "trade " + readable_text(identifier) + " reads " + name + " " + std::string(role) +
                       "; configure it as a CurveConfiguration with market_index ";
    // The collateral form is tried first, and a rate index is looked up only when there is no
    // currency pair. For an index named X in a currency shown as USD, the sample quote is
    // OIS_USD_X_5Y if overnight and Swap_USD_X_5Y if not; an index that is neither gets its name
    // alone.
    if (const auto currencies = index.collateral_currencies()) {
        help += collateral_curve_configuration_help(currencies->first, currencies->second);
    } else if (const Result<const RateIndex*> rate_index = index.to_rate_index(); rate_index.ok()) {
        help += "\"" + name + "\" on quotes of that index, such as " +
                ((*rate_index)->is_overnight() ? "OIS_" : "Swap_") + to_string((*rate_index)->currency()) + "_" +
                name + "_5Y";
    } else {
        help += "\"" + name + "\"";
    }
    return CoreError::with_detail(std::move(error), help);
}

}  // namespace corvane
