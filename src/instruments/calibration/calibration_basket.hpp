// Two small selection steps for other subsystems: the filter that keeps, of the
// quotes a volatility surface or cube was built from, those whose expiry and tenor
// a model calibration requests; and the parsing of a list of calendar names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/errors/result.hpp"
#include "quotes/quote_fields.hpp"
#include "time/calendar.hpp"
#include "time/period.hpp"

namespace corvane {

// Which tenor of a quote the filter compares: the swap tenor of a swaption quote
// (volatility cubes) or the index tenor of a caplet quote (volatility surfaces).
enum class BasketTenor : std::uint8_t { SwapTenor, IndexTenor };

struct BasketCandidate {
    std::string identifier;
    QuoteFields quote;
};

struct BasketFilter {
    std::optional<std::vector<Period>> expiries;  // absent: every expiry passes
    std::optional<std::vector<Period>> tenors;    // absent: every tenor passes
    BasketTenor tenor = BasketTenor::SwapTenor;
};

// The kept candidates, split into two lists of equal length, in candidate order.
struct BasketSelection {
    std::vector<std::string> identifiers;
    std::vector<QuoteFields> quotes;
};

// Keeps a candidate when its expiry (and its selected tenor) is set and equals one
// of the requested ones; periods compare by length and unit, so 12M is not 1Y.
BasketSelection filter_calibration_basket(std::vector<BasketCandidate> candidates, const BasketFilter& filter);

// Each name parsed with Calendar::from_str, in order; the first failure is the result.
Result<std::vector<Calendar>> calendars_from_names(const std::vector<std::string>& names);

}  // namespace corvane
