/*
 * Collects rate fixings too large to be decimals and turns the collection into one error. A caller
 * passes each fixing it reads through note_fixing_scale, which gathers dates per index in an
 * OffScaleFixings list the caller owns, then hands a non-empty list to off_scale_fixings. The same
 * store must serve both steps, since the list holds dates only and the value quoted in the message
 * is looked up again.
 */
#include "quotes/fixing_scale.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "foundation/errors/internal_fault.hpp"
#include "foundation/text/float_text.hpp"
#include "indices/shown_index.hpp"
#include "quotes/unit_checks.hpp"

namespace corvane {

namespace {

// The fixing read as a decimal: given in percent, else in basis points; none when
// neither reading is a rate.
std::optional<double> as_decimal(double value) {
    // Percent is tried first, so the smaller divisor wins: with the bound at the 0.5 the message
    // quotes, 4.55 gives 0.0455 at once, 455 fails as 4.55 and then gives 0.0455, and 6000 fails
    // both ways (60 and 0.6).
    for (const double per : {100.0, 10000.0})
        if (std::fabs(value / per) < max_decimal_rate) return value / per;
    return std::nullopt;
}

std::string first_words(const MarketIndex& index, Date date, double value) {
    std::string text = off_by_a_power_of_ten(
        "Fixing of index " + shown_index(index) + " for date " + date.to_string(), value,
        "a rate is read as a decimal (0.035 is 3.5 %) and is below 0.5");
    if (const std::optional<double> decimal = as_decimal(value)) text += "; as a decimal it is " + message_float(*decimal);
    return text;
}

// "; so do <n> fixings of <index> the valuation reads, from <first> to <last>"
// ("; so does the fixing of <index> for date <date>" for one).
std::string others_text(const MarketIndex& index, const std::vector<Date>& dates) {
    if (dates.size() == 1) return "; so does the fixing of " + shown_index(index) + " for date " + dates.front().to_string();
    return "; so do " + std::to_string(dates.size()) + " fixings of " + shown_index(index) +
           " the valuation reads, from " + dates.front().to_string() + " to " + dates.back().to_string();
}

}  // namespace

// The bound itself counts as off scale, and the sign is ignored. A NaN compares false and so is
// not reported here.
bool fixing_off_scale(const MarketIndex& index, double value) {
    return index.is_rate_index() && std::fabs(value) >= max_decimal_rate;
}

void add_off_scale_fixing(OffScaleFixings& off, const MarketIndex& index, Date date) {
    auto it = std::find_if(off.begin(), off.end(), [&](const auto& entry) { return entry.first == index; });
    // Appending keeps the indices in the order first read, which decides the index the error names
    // first.
    if (it == off.end()) it = off.insert(off.end(), {index, {}});
    it->second.push_back(date);
}

void note_fixing_scale(const FixingStore& store, const MarketIndex& index, Date date, OffScaleFixings& off) {
    const std::optional<double> value = store.find(index, date);
    if (value && fixing_off_scale(index, *value)) add_off_scale_fixing(off, index, date);
}

CoreError off_scale_fixings(const FixingStore& store, OffScaleFixings off) {
    CORVANE_ASSERT(!off.empty(), "off-scale fixings without an index");
    for (auto& [index, dates] : off) {
        std::sort(dates.begin(), dates.end());
        // unique drops only neighbouring repeats, hence the sort before it; a date read twice
        // would otherwise inflate the count in the message.
        dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
    }
    const auto& [first_index, first_dates] = off.front();
    const std::optional<double> first = store.find(first_index, first_dates.front());
    CORVANE_ASSERT(first.has_value(), "an off-scale fixing the store lacks");
    std::string message = first_words(first_index, first_dates.front(), *first);
    for (const auto& [index, dates] : off) {
        // Comparing addresses picks out the front entry, whose earliest date the opening words
        // already name; only its remaining dates are added.
        if (&dates != &first_dates) {
            message += others_text(index, dates);
        } else if (dates.size() > 1) {
            message += others_text(index, std::vector<Date>(dates.begin() + 1, dates.end()));
        }
    }
    return CoreError::invalid_value(message);
}

}  // namespace corvane
