/*
 * Helpers that turn a script's lists into market model requests, pick the requests answered on
 * each date and prepare active numbers for later sums. They keep no state between calls. The
 * script_ functions append to the caller's list and leave what it holds, so a request's position
 * depends on the order of the calls.
 */
#include "xva/shared_steps.hpp"

namespace corvane {

void script_discount_requests(const std::vector<std::pair<MarketIndex, Date>>& requests,
                              std::vector<MarketModelRequest>& model_requests) {
    for (const auto& [index, date] : requests) {
        MarketModelRequest request;
        request.discount = DiscountRequest{index, date};
        model_requests.push_back(std::move(request));
    }
}

void script_forward_requests(const std::vector<ForwardRequest>& requests,
                             std::vector<MarketModelRequest>& model_requests) {
    for (const ForwardRequest& forward : requests) {
        MarketModelRequest request;
        request.forward = forward;
        model_requests.push_back(std::move(request));
    }
}

void script_spot_requests(const std::vector<std::pair<MarketIndex, Date>>& requests,
                          std::vector<MarketModelRequest>& model_requests) {
    for (const auto& [index, date] : requests) {
        MarketModelRequest request;
        request.spot = SpotRequest{index, date};
        model_requests.push_back(std::move(request));
    }
}

// For request dates d1, null and d2 over the dates d1 and d2, a restricted call gives {0, 1} and
// {1, 2}. Positions ascend within a date, and a date that nothing matches keeps an empty list, so
// the result stays parallel to `dates`.
std::vector<std::vector<std::size_t>> requests_by_date(std::size_t request_count,
                                                       const std::vector<Date>& request_dates,
                                                       const std::vector<Date>& dates, bool restrict) {
    std::vector<std::vector<std::size_t>> result;
    result.reserve(dates.size());
    for (const Date date : dates) {
        std::vector<std::size_t> positions;
        for (std::size_t i = 0; i < request_count; ++i) {
            // The size test must come first: it guards the lookup, and it makes a request beyond
            // the end of a shorter date list count as undated.
            const bool undated = i >= request_dates.size() || request_dates[i].is_null();
            if (!restrict || undated || request_dates[i] == date) positions.push_back(i);
        }
        result.push_back(std::move(positions));
    }
    return result;
}

Result<std::vector<DualFwd>> resolve_script_event_numeraire(const std::vector<ScriptEventNumeraire>& events,
                                                            Date reference_date, const MarketIndex& discount_index,
                                                            const MarketModel& model) {
    std::vector<DualFwd> numeraires;
    numeraires.reserve(events.size());
    for (const ScriptEventNumeraire& event : events) {
        // An event on the reference date gets 1 without asking the model. Every event adds one
        // entry, so positions match those of `events`.
        if (!event.numeraire || !(reference_date < event.date)) {
            numeraires.emplace_back(1.0);
            continue;
        }
        Result<DualFwd> discount = model.discount(reference_date, DiscountRequest{discount_index, event.date});
        if (!discount.ok()) {
            return CoreError::with_context(std::move(discount).error(),
                                           "resolving numeraire for script event dated " + event.date.to_string());
        }
        // A discount of 0.8 gives a numeraire of 1.25.
        numeraires.push_back(1.0 / *discount);
    }
    return numeraires;
}

std::vector<DualFwd> to_ad_constants(const std::vector<double>& values) {
    std::vector<DualFwd> result;
    result.reserve(values.size());
    for (const double value : values) result.emplace_back(value);
    return result;
}

// Starting from no total instead of an active zero saves a recorded sum: three terms take two
// additions.
DualFwd add_to_optional_total(const std::optional<DualFwd>& total, const DualFwd& v) {
    if (!total) return v;
    return *total + v;
}

}  // namespace corvane
