/*
 * Turns the lack of a curve into advice on how to configure it. One function finds the first
 * required discount curve the environment does not hold; the other two take an error by value and
 * attach the explanation as its detail, so the original error is passed on with the help.
 */
#include "environment/missing_curve.hpp"

#include <optional>
#include <string>
#include <utility>

#include "foundation/text/readable_text.hpp"
#include "indices/index_record_form.hpp"
#include "indices/rate_index.hpp"
#include "rates/bootstrapping/curve_order.hpp"

namespace corvane {

// The result points into the request's own element list, so it is valid only while that list is
// unchanged.
const MarketIndex* first_missing_curve(const MarketDataRequest& request, const PricingEnvironment& environment) {
    if (!request.elements) return nullptr;
    for (const MarketDataElement& element : *request.elements) {
        // The other kinds are passed over, among them DiscountCurveIfAvailable, whose absence is
        // not an error.
        if (element.kind != MarketDataElementKind::DiscountCurve) continue;
        if (PricingEnvironment::find_curve(environment.element_maps.discount_curves, element.market_index) == nullptr)
            return &element.market_index;
    }
    return nullptr;
}

CoreError explain_missing_curve(CoreError error, const MarketIndex& index, std::string_view identifier,
                                std::string_view role) {
    // A custom index in its tagged form, never taken for the rate index of its name.
    const std::string name =
        index.tag() == MarketIndex::Tag::Other ? index_record_form(index) : readable_text(index.to_string());
    std::string help = "trade " + readable_text(identifier) + " reads " + name + " " + std::string(role) +
                       "; configure it as a CurveConfiguration with market_index ";
    // The branches run from a collateral index to a rate index to a custom one, and an index that
    // is none of these gets its bare name with no example quote.
    if (const auto currencies = index.collateral_currencies()) {
        help += collateral_curve_configuration_help(currencies->first, currencies->second);
    } else if (const Result<const RateIndex*> rate_index = index.to_rate_index(); rate_index.ok()) {
        // For a USD index named X the example reads OIS_USD_X_5Y when the index is overnight and
        // Swap_USD_X_5Y otherwise.
        help += "\"" + name + "\" on quotes of that index, such as " +
                ((*rate_index)->is_overnight() ? "OIS_" : "Swap_") + to_string((*rate_index)->currency()) + "_" +
                name + "_5Y";
    } else if (index.tag() == MarketIndex::Tag::Other) {
        // A custom index has no conventions of its own: only bond quotes, which carry
        // their currency and coupon, build its curve.
        help += index_record_form(index) + " on bond quotes of that index, FixedRateBond_<currency>_" +
                readable_text(index.text()) + "_<tenor>_<coupon rate> (a custom index builds from bond quotes only)";
    } else {
        help += "\"" + name + "\"";
    }
    return CoreError::with_detail(std::move(error), help);
}

CoreError explain_custom_forecast(CoreError error, const MarketIndex& index, std::string_view identifier,
                                  Currency currency) {
    // May be empty; the sentence then ends at the currency and names no example index.
    const std::optional<MarketIndex> overnight = overnight_index_of(currency);
    return CoreError::with_detail(
        std::move(error), "trade " + readable_text(identifier) + " forecasts coupons on " + index_record_form(index) +
                              ", a custom index, which has no rate conventions to forecast them (its curve, built "
                              "from bond quotes, only discounts); give the floating leg a rate index of " +
                              to_string(currency) +
                              (overnight ? ", such as " + overnight->to_string() : std::string()));
}

}  // namespace corvane
