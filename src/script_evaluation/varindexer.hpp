// The variable indexer: the first pass over the trees of a scripted product. It
// gives every script variable a slot (written into the Variable and For nodes),
// collects per event the market data the script will read (discount factors,
// forward rates, FX rates, spots) with each look-up's position written into its
// node, and numbers the payments. The preparation of a product (`index_script`)
// runs it, flattens the requests for the market model and packs everything into
// the IndexedScript that the evaluators and the Monte Carlo read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "models/lgm/event_responses.hpp"
#include "models/market_model.hpp"
#include "scripting/parsing/scripted_product.hpp"
#include "time/date.hpp"

namespace corvane {

// An FX rate: units of the quote currency per unit of the base currency.
struct FxRequest {
    Date date;
    Currency quote_currency = Currency::USD;
    Currency base_currency = Currency::USD;
    friend bool operator==(const FxRequest&, const FxRequest&) = default;
};

// The requests of one event, each list in the order its nodes were indexed.
struct EventRequests {
    std::vector<DiscountRequest> discounts;  // DF nodes and the discounting of payments
    std::vector<ForwardRequest> forwards;    // RateIndex nodes
    std::vector<FxRequest> fx;               // Spot on a pair, payments in a currency
    std::vector<SpotRequest> spots;          // Spot on a name (an Equity index)
    bool has_payments = false;
};

// Where an event's groups lie in the flat request list: discount, forward,
// forward-discount, FX and spot (offset and count each), then the event's first
// position.
using EventRequestRanges = EventRequestSpans;

// A product prepared for valuation.
struct IndexedScript {
    std::vector<ParsedEvent> events;  // annotated, transformed trees with their dates
    std::vector<EventRequests> event_requests;
    std::vector<MarketModelRequest> requests;  // flat: every event's five groups in order
    std::vector<Date> request_dates;           // per request, its event's date
    std::vector<EventRequestRanges> event_ranges;
    MarketIndex discount_index;
    std::map<std::string, std::size_t> variables;  // name -> slot
    std::size_t variable_count = 0;
    std::size_t max_if_depth = 0;  // 0: no if statement
    Date reference_date;
    Currency currency = Currency::USD;
};

class VarIndexer {
public:
    VarIndexer() = default;  // no requests, no locals, no variables

    // Checks the event dates, indexes every event, flattens the requests, rewrites
    // the if conditions and records what each if writes.
    static Result<IndexedScript> index_script(ParsedScript script, Date reference_date, Currency currency,
                                              MarketIndex discount_index);

    // Indexes the events in order; an error is wrapped as "indexing script event
    // dated {date}".
    Result<void> index_events(std::vector<ParsedEvent>& events);
    Result<void> visit(Node& node);
    Result<void> visit_all(std::vector<Node>& nodes);
    // A DF node's index: the named one, else the local market index.
    Result<MarketIndex> resolve_discount_index(const std::optional<std::string>& index_name) const;
    std::map<std::string, std::size_t> clone_variables() const { return variables; }

    std::vector<EventRequests> event_requests;
    std::optional<Date> event_date;
    std::optional<Currency> local_currency;
    std::map<std::string, std::size_t> variables;
    std::size_t payment_count = 0;
    std::optional<MarketIndex> local_market_index = MarketIndex::other("local");

private:
    Result<EventRequests*> current_record();
    void assign_slot(std::optional<std::size_t>& slot, const std::string& name);
    Result<void> index_spot(nodes::Spot& spot);
    Result<void> index_df(nodes::DF& df);
    Result<void> index_rate(nodes::RateIndex& rate);
    Result<void> index_pays(nodes::Pays& pays);
};

// The flat request list of the events' requests, with the request dates and the
// ranges of every event; forward-discount requests use `discount_index`.
struct FlatRequests {
    std::vector<MarketModelRequest> requests;
    std::vector<Date> request_dates;
    std::vector<EventRequestRanges> event_ranges;
};
FlatRequests flatten_requests(const std::vector<EventRequests>& event_requests, const std::vector<Date>& event_dates,
                              const MarketIndex& discount_index);

}  // namespace corvane
