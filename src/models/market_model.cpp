/*
 * Sorts requests onto the simulation dates that answer them, as one list of request positions per
 * date, and finds a request's place in such a list. The lists are filled in request order, so each
 * one ascends without repeats, and the look-up depends on that to bisect.
 */
#include "models/market_model.hpp"

#include <algorithm>
#include <map>

namespace corvane {

std::vector<std::vector<std::uint32_t>> answered_requests(std::span<const MarketModelRequest> requests,
                                                          const std::vector<Date>& request_dates, bool dated,
                                                          const std::vector<Date>& simulation_dates) {
    const std::size_t n_dates = simulation_dates.size();
    std::vector<std::vector<std::uint32_t>> lists(n_dates);
    const bool rising = std::is_sorted(simulation_dates.begin(), simulation_dates.end());
    const auto first_at_or_after = [&](Date d) {
        return static_cast<std::size_t>(std::lower_bound(simulation_dates.begin(), simulation_dates.end(), d) -
                                        simulation_dates.begin());
    };
    // The places of each date, for the requests that have a date of their own.
    std::map<Date, std::vector<std::size_t>> places;
    if (dated) {
        for (std::size_t s = 0; s < n_dates; ++s) places[simulation_dates[s]].push_back(s);
    }
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const MarketModelRequest& request = requests[i];
        // The window is half open: with a first date of 5 June and a cutoff of 9 June, 5 June is
        // answered and 9 June is not.
        const auto add_if_answered = [&](std::size_t s) {
            const Date d = simulation_dates[s];
            if (!request.cutoff_date.is_null() && !(d < request.cutoff_date)) return;
            if (!request.first_date.is_null() && d < request.first_date) return;
            lists[s].push_back(static_cast<std::uint32_t>(i));
        };
        // A date of its own that is not a simulation date leaves the request unanswered
        // everywhere; a null one falls through to the window below.
        if (dated && i < request_dates.size() && !request_dates[i].is_null()) {
            if (const auto own = places.find(request_dates[i]); own != places.end()) {
                for (const std::size_t s : own->second) add_if_answered(s);
            }
            continue;
        }
        // On rising dates the answered ones form one run, found by bisection.
        std::size_t begin = 0;
        std::size_t end = n_dates;
        // For dates 1, 5, 9 with first date 5 and cutoff 9, begin is 1 and end is 2, so place 1
        // alone is visited. A cutoff before the first date gives end <= begin and no pass.
        // Unsorted dates keep the full range, and the tests in add_if_answered do the selecting.
        if (rising) {
            if (!request.first_date.is_null()) begin = first_at_or_after(request.first_date);
            if (!request.cutoff_date.is_null()) end = std::min(end, first_at_or_after(request.cutoff_date));
        }
        for (std::size_t s = begin; s < end; ++s) add_if_answered(s);
    }
    return lists;
}

std::size_t answer_place(const std::vector<std::uint32_t>& answered, std::size_t request) {
    const auto it = std::lower_bound(answered.begin(), answered.end(), request);
    return it != answered.end() && *it == request ? static_cast<std::size_t>(it - answered.begin()) : answered.size();
}

}  // namespace corvane
