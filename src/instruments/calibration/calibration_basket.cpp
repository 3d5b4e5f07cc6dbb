/*
 * Filters calibration quotes by expiry and tenor, and parses calendar names, stopping at the first
 * bad one.
 */
#include "instruments/calibration/calibration_basket.hpp"

#include <algorithm>

namespace corvane {

namespace {

// An absent list passes everything, even an unset value; a list that is present but empty passes
// nothing.
bool passes(const std::optional<std::vector<Period>>& requested, const std::optional<Period>& value) {
    if (!requested) return true;
    return value && std::find(requested->begin(), requested->end(), *value) != requested->end();
}

}  // namespace

BasketSelection filter_calibration_basket(std::vector<BasketCandidate> candidates, const BasketFilter& filter) {
    BasketSelection selection;
    for (BasketCandidate& candidate : candidates) {
        const std::optional<Period>& tenor =
            filter.tenor == BasketTenor::SwapTenor ? candidate.quote.tenor : candidate.quote.accrual_period;
        // Both tests come before the moves below, which empty the candidate. The list was taken by
        // value, so only this function's copy is consumed.
        if (!passes(filter.expiries, candidate.quote.expiry) || !passes(filter.tenors, tenor)) continue;
        selection.identifiers.push_back(std::move(candidate.identifier));
        selection.quotes.push_back(std::move(candidate.quote));
    }
    // Identifier and quote were pushed in pairs, so equal positions belong together.
    return selection;
}

Result<std::vector<Calendar>> calendars_from_names(const std::vector<std::string>& names) {
    std::vector<Calendar> calendars;
    calendars.reserve(names.size());
    for (const std::string& name : names) calendars.push_back(CORVANE_TRY(Calendar::from_str(name)));
    return calendars;
}

}  // namespace corvane
