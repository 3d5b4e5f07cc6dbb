#include "models/market_model.hpp"

#include <algorithm>

namespace corvane {

std::vector<std::vector<std::uint32_t>> answered_requests(const std::vector<MarketModelRequest>& requests,
                                                          const std::vector<Date>& request_dates, bool dated,
                                                          const std::vector<Date>& simulation_dates) {
    const std::size_t n_dates = simulation_dates.size();
    std::vector<std::vector<std::uint32_t>> lists(n_dates);
    const bool rising = std::is_sorted(simulation_dates.begin(), simulation_dates.end());
    const auto first_at_or_after = [&](Date d) {
        return static_cast<std::size_t>(std::lower_bound(simulation_dates.begin(), simulation_dates.end(), d) -
                                        simulation_dates.begin());
    };
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const MarketModelRequest& request = requests[i];
        const bool own_date = dated && i < request_dates.size() && !request_dates[i].is_null();
        const auto answered = [&](Date d) {
            if (own_date && d != request_dates[i]) return false;
            if (!request.cutoff_date.is_null() && !(d < request.cutoff_date)) return false;
            return request.first_date.is_null() || !(d < request.first_date);
        };
        // On rising dates the answered ones form one run, found by bisection.
        std::size_t begin = 0;
        std::size_t end = n_dates;
        if (rising) {
            if (!request.first_date.is_null()) begin = first_at_or_after(request.first_date);
            if (!request.cutoff_date.is_null()) end = std::min(end, first_at_or_after(request.cutoff_date));
            if (own_date) {
                begin = std::max(begin, first_at_or_after(request_dates[i]));
                end = std::min(end, begin + 1);
            }
        }
        for (std::size_t s = begin; s < end; ++s) {
            if (answered(simulation_dates[s])) lists[s].push_back(static_cast<std::uint32_t>(i));
        }
    }
    return lists;
}

}  // namespace corvane
