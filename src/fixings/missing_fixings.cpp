/*
 * Gathers missing fixings per index and turns them into one NotFound message. add_missing_fixing
 * collects dates as they come; missing_fixings then sorts them and drops repeats, and the text
 * helpers rely on that for their counts and their first and last dates. The message opens with the
 * store's own refusal, goes on with a sentence per index where needed, and ends with a hint on
 * where the fixings go.
 */
#include "fixings/missing_fixings.hpp"

#include <algorithm>
#include <string>

#include "foundation/errors/internal_fault.hpp"
#include "foundation/text/readable_text.hpp"

namespace corvane {

namespace {

// Up to this many missing dates are listed one by one.
constexpr std::size_t listed_dates = 5;

// "<n> fixings of <index> are missing: <dates>" or "..., from <first> to <last>".
std::string missing_dates_text(const std::string& index, const std::vector<Date>& dates) {
    std::string text = std::to_string(dates.size()) + (dates.size() == 1 ? " fixing of " : " fixings of ") + index +
                       (dates.size() == 1 ? " is missing" : " are missing");
    // Five dates are still listed one by one; six become "6 fixings of ... are missing, from
    // <first> to <last>". This needs ascending dates.
    if (dates.size() > listed_dates)
        return text + ", from " + dates.front().to_string() + " to " + dates.back().to_string();
    text += ": ";
    for (std::size_t i = 0; i < dates.size(); ++i) text += (i == 0 ? "" : ", ") + dates[i].to_string();
    return text;
}

// Where the fixings go: the context was given none, or none of some index.
std::string where_fixings_go(const FixingStore& store, const MissingFixings& missing) {
    const auto& [first_index, first_dates] = missing.front();
    if (store.empty())
        return " The context holds no fixings: give them to the PricingContext as "
               "fixings=FixingStore.from_dict({\"values\": {\"" + readable_text(first_index.to_string()) + "\": {\"" +
               first_dates.front().to_string() + "\": <fixing>, ...}}}) or FixingStore.from_json(path).";
    std::string absent;
    for (const auto& [index, dates] : missing)
        if (store.find(index) == nullptr) absent += (absent.empty() ? "" : ", ") + readable_text(index.to_string());
    // Each index has a series and lacks only some dates, so there is no hint to give.
    if (absent.empty()) return {};
    return " The context's FixingStore holds no fixing of " + absent + ": add them to it.";
}

}  // namespace

void add_missing_fixing(MissingFixings& missing, const MarketIndex& index, Date date) {
    auto it = std::find_if(missing.begin(), missing.end(), [&](const auto& entry) { return entry.first == index; });
    // `it` is taken anew from insert, because growing the vector invalidates the old iterator.
    if (it == missing.end()) it = missing.insert(missing.end(), {index, {}});
    it->second.push_back(date);
}

CoreError missing_fixings(const FixingStore& store, MissingFixings missing) {
    CORVANE_ASSERT(!missing.empty(), "missing fixings without an index");
    for (auto& [index, dates] : missing) {
        CORVANE_ASSERT(!dates.empty(), "missing fixings without a date");
        // Sorting must come first, as std::unique drops only neighbouring repeats: 3 Jan, 2 Jan, 3
        // Jan becomes 2 Jan, 3 Jan and counts as two.
        std::sort(dates.begin(), dates.end());
        dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
    }
    const auto& [first_index, first_dates] = missing.front();
    // Taken after the sort, so the date named is the earliest. message() leaves out the kind's
    // prefix, which would otherwise stand twice in the final text.
    std::string message = missing_fixing(first_index, first_dates.front()).message();
    for (const auto& [index, dates] : missing) {
        // The first words name a lone missing fixing of the first index already.
        if (&dates != &first_dates || dates.size() > 1)
            message += " " + missing_dates_text(readable_text(index.to_string()), dates) + ".";
    }
    return CoreError::not_found(message + where_fixings_go(store, missing));
}

}  // namespace corvane
