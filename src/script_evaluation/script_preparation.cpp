// VarIndexer::index_script: the one preparation of a parsed product for valuation.
// Slots and requests are collected before the conditions are rewritten (the
// rewritten nodes then need no request of their own), and the if processor runs
// last because it reads the slots.
#include "indices/shown_index.hpp"
#include "script_evaluation/ifconditiontransform.hpp"
#include "script_evaluation/ifprocessor.hpp"
#include "script_evaluation/varindexer.hpp"

namespace corvane {

// Takes the script by value and rewrites its events in place, then moves them into the result.
// Every check or step that fails returns its error at once, so a caller gets a complete
// IndexedScript or none.
Result<IndexedScript> VarIndexer::index_script(ParsedScript script, Date reference_date, Currency currency,
                                               MarketIndex discount_index) {
    if (script.events.empty()) return CoreError::invalid_value("a script must contain at least one event");
    std::vector<Date> dates;
    dates.reserve(script.events.size());
    for (const ParsedEvent& event : script.events) dates.push_back(event.date);
    const auto event_text = [&](std::size_t i) { return "event " + std::to_string(i) + " dated " + dates[i].to_string(); };
    // An event on the reference date itself passes. This check covers all events before the order
    // is looked at, so a past event is the error reported even when the dates are also out of
    // order.
    for (std::size_t i = 0; i < dates.size(); ++i) {
        if (dates[i] < reference_date) {
            return CoreError::invalid_value("scripted event dates cannot precede the reference date: " +
                                            event_text(i) + ", reference date " + reference_date.to_string());
        }
    }
    // Only a step backwards is refused: equal neighbours pass, so several events may share one
    // date.
    for (std::size_t i = 1; i < dates.size(); ++i) {
        if (dates[i] < dates[i - 1]) {
            return CoreError::invalid_value("scripted events must be ordered by date: " + event_text(i) +
                                            " follows " + event_text(i - 1));
        }
    }

    VarIndexer indexer;
    indexer.local_currency = currency;
    // Copied rather than moved, because flatten_requests and the result still need discount_index
    // further down.
    indexer.local_market_index = discount_index;
    CORVANE_TRY(indexer.index_events(script.events));

    std::vector<EventRequests> event_requests = indexer.event_requests;
    // The second bound keeps event_text within `dates`, which it indexes with the same i.
    for (std::size_t i = 0; i < event_requests.size() && i < dates.size(); ++i) {
        for (const ForwardRequest& forward : event_requests[i].forwards) {
            // A null start means the rate starts on its fixing date, so that date is tested
            // instead. A start equal to the reference date is accepted.
            const Date start = forward.start.is_null() ? forward.fixing_date : forward.start;
            if (!(start < reference_date)) continue;
            // A rate that started before today has fixed in part; its path is not simulated.
            return CoreError::invalid_value("script " + event_text(i) + " reads RateIndex on " +
                                            shown_index(forward.market_index) + " starting " + start.to_string() +
                                            ", before the reference date " + reference_date.to_string() +
                                            ": a simulated rate must start on or after the reference date");
        }
    }
    FlatRequests flat = flatten_requests(event_requests, dates, discount_index);

    for (ParsedEvent& event : script.events) apply_if_condition_transform(event.node);
    IfProcessor processor;
    for (ParsedEvent& event : script.events) CORVANE_TRY(processor.visit(event.node));

    std::map<std::string, std::size_t> variables = indexer.clone_variables();
    // Read before the map is moved: the initializers below run in order, so `.variable_count`
    // would otherwise take the size of a moved-from map.
    const std::size_t variable_count = variables.size();
    return IndexedScript{
        .events = std::move(script.events),
        .event_requests = std::move(event_requests),
        .requests = std::move(flat.requests),
        .request_dates = std::move(flat.request_dates),
        .event_ranges = std::move(flat.event_ranges),
        .discount_index = std::move(discount_index),
        .variables = std::move(variables),
        .variable_count = variable_count,
        .max_if_depth = processor.max_if_depth,
        .reference_date = reference_date,
        .currency = currency,
    };
}

}  // namespace corvane
