/*
 * Walks the parsed trees event by event, replaces variable names and market look-ups with numeric
 * positions, and then joins the per-event look-up lists into one. The walk starts in index_events,
 * which sets the current date, opens a record and calls visit; visit recurses and hands look-ups
 * to the index_ methods. Those append to the newest record and store the entry's position in the
 * node. The variable map and the payment counter run on across events, while request positions
 * start again at zero in each record. flatten_requests runs afterwards and supplies the offsets
 * that turn those per-event positions into flat ones.
 */
#include "script_evaluation/varindexer.hpp"

#include <variant>

namespace corvane {

Result<void> VarIndexer::index_events(std::vector<ParsedEvent>& events) {
    for (ParsedEvent& event : events) {
        // The date and the record must be in place before the visit: Spot and Pays fall back on
        // this date, and look-ups go into the last record. An event without look-ups still gets a
        // record, which keeps records and events aligned.
        event_date = event.date;
        event_requests.emplace_back();
        Result<void> visited = visit(event.node);
        // The first failure ends the pass; events already visited keep their annotations and
        // records.
        if (!visited) {
            return CoreError::with_context(std::move(visited).error(),
                                           "indexing script event dated " + event.date.to_string());
        }
    }
    return {};
}

Result<void> VarIndexer::visit_all(std::vector<Node>& nodes) {
    for (Node& node : nodes) CORVANE_TRY(visit(node));
    return {};
}

Result<EventRequests*> VarIndexer::current_record() {
    if (event_requests.empty()) return CoreError::not_found("No market requests found");
    // Points into the vector, so it holds only until the next record is added. That happens
    // between events, never while a tree is being visited.
    return &event_requests.back();
}

// A slot already on the node wins and overwrites the map's entry for that name; otherwise the
// name's known slot is reused. Only an unknown name takes a new number.
void VarIndexer::assign_slot(std::optional<std::size_t>& slot, const std::string& name) {
    if (slot) {
        variables.insert_or_assign(name, *slot);
        return;
    }
    const auto found = variables.find(name);
    if (found != variables.end()) {
        slot = found->second;
        return;
    }
    // The map's size is the next free number when numbering began with an empty map and blank
    // nodes: with x at 0 and y at 1, a new z gets 2.
    const std::size_t fresh = variables.size();
    variables.emplace(name, fresh);
    slot = fresh;
}

Result<void> VarIndexer::index_spot(nodes::Spot& spot) {
    // The event date is required even when the spot carries its own date.
    if (!event_date) return CoreError::value_not_set("Event date is not set");
    const Date date = spot.date ? *spot.date : *event_date;
    EventRequests* record = CORVANE_TRY(current_record());
    if (const auto* pair = std::get_if<nodes::CurrencyPairUnderlying>(&spot.underlying)) {
        // The size before the push is the index the new entry will have, so this line must stay
        // ahead of the push_back.
        spot.request = record->fx.size();
        // The quote currency comes before the base currency here. Both have the same type, so
        // swapping them would compile and invert the rate.
        record->fx.push_back(FxRequest{date, pair->quote_currency, pair->base_currency});
    } else {
        spot.request = record->spots.size();
        const std::string& name = std::get<nodes::NamedUnderlying>(spot.underlying).name;
        record->spots.push_back(SpotRequest{MarketIndex::equity(name), date});
    }
    return {};
}

Result<MarketIndex> VarIndexer::resolve_discount_index(const std::optional<std::string>& index_name) const {
    if (index_name) return MarketIndex::from_str(*index_name);
    if (!local_market_index) return CoreError::value_not_set("Local market index is not set");
    return *local_market_index;
}

Result<void> VarIndexer::index_df(nodes::DF& df) {
    EventRequests* record = CORVANE_TRY(current_record());
    const std::size_t position = record->discounts.size();
    MarketIndex index = CORVANE_TRY(resolve_discount_index(df.index_name));
    record->discounts.push_back(DiscountRequest{std::move(index), df.date});
    // Written only once the index has been resolved, so a failed look-up leaves the node unmarked.
    df.request = position;
    return {};
}

Result<void> VarIndexer::index_rate(nodes::RateIndex& rate) {
    EventRequests* record = CORVANE_TRY(current_record());
    // The node has no separate fixing date, so its start date is passed twice.
    rate.request = record->forwards.size();
    record->forwards.push_back(
        ForwardRequest{MarketIndex::from_str(rate.index_name), rate.start_date, rate.start_date, rate.end_date});
    return {};
}

Result<void> VarIndexer::index_pays(nodes::Pays& pays) {
    // The amounts go first, so look-ups nested in them take earlier positions than the payment's
    // own discount and FX entries.
    CORVANE_TRY(visit_all(pays.children));
    if (!pays.payment_slot) {
        pays.payment_slot = payment_count++;
    } else if (payment_count < *pays.payment_slot + 1) {
        payment_count = *pays.payment_slot + 1;
    }
    CORVANE_TRY(current_record())->has_payments = true;

    // Evaluated only when a request is really added, so a payment with its own date, or with its
    // requests already set, needs no event date.
    const auto payment_date = [&]() -> Result<Date> {
        if (pays.payment_date) return *pays.payment_date;
        if (!event_date) return CoreError::value_not_set("Event date is not set");
        return *event_date;
    };
    if (!pays.discount_request) {
        const Date date = CORVANE_TRY(payment_date());
        EventRequests* record = CORVANE_TRY(current_record());
        if (!local_market_index) return CoreError::value_not_set("Local market index is not set");
        pays.discount_request = record->discounts.size();
        record->discounts.push_back(DiscountRequest{*local_market_index, date});
    }
    // The payment currency is the base and the local currency the quote: a EUR payment with USD as
    // local asks for USD per EUR. The two are not compared, so naming the local currency also adds
    // a request.
    if (pays.currency && !pays.fx_request) {
        if (!local_currency) return CoreError::value_not_set("Local currency is not set");
        const Date date = CORVANE_TRY(payment_date());
        EventRequests* record = CORVANE_TRY(current_record());
        pays.fx_request = record->fx.size();
        record->fx.push_back(FxRequest{date, *local_currency, *pays.currency});
    }
    return {};
}

Result<void> VarIndexer::visit(Node& node) {
    return std::visit(
        [&](auto& kind) -> Result<void> {
            using K = std::decay_t<decltype(kind)>;
            // These kinds have no operand list, and the last branch would not compile for them; a
            // new kind without children needs a branch of its own.
            if constexpr (std::is_same_v<K, nodes::Constant> || std::is_same_v<K, nodes::String> ||
                          std::is_same_v<K, nodes::True> || std::is_same_v<K, nodes::False>) {
                return {};
            } else if constexpr (std::is_same_v<K, nodes::Variable>) {
                CORVANE_TRY(visit_all(kind.children));
                assign_slot(kind.slot, kind.name);
                return {};
            } else if constexpr (std::is_same_v<K, nodes::For>) {
                // The iterable is visited before the loop variable gets its slot, so new names
                // inside it are numbered first; the body follows. It is not among the children and
                // needs this separate call.
                CORVANE_TRY(visit(*kind.iterable));
                assign_slot(kind.slot, kind.name);
                return visit_all(kind.children);
            } else if constexpr (std::is_same_v<K, nodes::ArrayIndex>) {
                CORVANE_TRY(visit_all(kind.children));
                return visit(*kind.index);
            } else if constexpr (std::is_same_v<K, nodes::Spot>) {
                // A node that already has a position is skipped, so visiting it again adds no
                // second request.
                return kind.request ? Result<void>() : index_spot(kind);
            } else if constexpr (std::is_same_v<K, nodes::DF>) {
                return kind.request ? Result<void>() : index_df(kind);
            } else if constexpr (std::is_same_v<K, nodes::RateIndex>) {
                return kind.request ? Result<void>() : index_rate(kind);
            } else if constexpr (std::is_same_v<K, nodes::Pays>) {
                // Called without such a check, because index_pays tests each of its three
                // positions separately and must still visit the amounts.
                return index_pays(kind);
            } else {
                return visit_all(kind.children);
            }
        },
        node.payload());
}

// Dates are matched to records by position, so event_dates needs an entry for every record, in the
// same order. A look-up's flat position is its group's offset plus the position in its node. If
// event 0 has two discounts and one forward, it fills 0 to 3 (the forward adds a discount), event
// 1 starts at 4, and its second discount lies at 5.
FlatRequests flatten_requests(const std::vector<EventRequests>& event_requests, const std::vector<Date>& event_dates,
                              const MarketIndex& discount_index) {
    FlatRequests flat;
    for (std::size_t k = 0; k < event_requests.size(); ++k) {
        const EventRequests& record = event_requests[k];
        const Date date = event_dates[k];
        EventRequestRanges ranges;
        ranges.base_offset = flat.requests.size();
        // Both lists grow together here, so a request and its event date share one index.
        const auto append = [&](MarketModelRequest request) {
            flat.requests.push_back(std::move(request));
            flat.request_dates.push_back(date);
        };

        ranges.discount_offset = flat.requests.size();
        ranges.discount_count = record.discounts.size();
        for (const DiscountRequest& discount : record.discounts) {
            MarketModelRequest request;
            request.discount = discount;
            append(std::move(request));
        }
        ranges.forward_offset = flat.requests.size();
        ranges.forward_count = record.forwards.size();
        for (const ForwardRequest& forward : record.forwards) {
            MarketModelRequest request;
            request.forward = forward;
            append(std::move(request));
        }
        // One discount per forward in the same order, so the same position within either group
        // refers to the same forward.
        ranges.other_offset = flat.requests.size();
        ranges.other_count = record.forwards.size();
        for (const ForwardRequest& forward : record.forwards) {
            MarketModelRequest request;
            // A forward without an end date is discounted to its fixing date instead.
            request.discount = DiscountRequest{discount_index, forward.end.is_null() ? forward.fixing_date : forward.end};
            append(std::move(request));
        }
        ranges.fx_offset = flat.requests.size();
        ranges.fx_count = record.fx.size();
        for (const FxRequest& fx : record.fx) {
            // The price of one base currency in the quote currency, on the request's
            // own date when it is not the event's.
            MarketModelRequest request;
            request.fx_currency = fx.base_currency;
            request.fx_quote_currency = fx.quote_currency;
            if (fx.date != date) request.fx_date = fx.date;
            append(std::move(request));
        }
        ranges.spot_offset = flat.requests.size();
        ranges.spot_count = record.spots.size();
        for (const SpotRequest& spot : record.spots) {
            MarketModelRequest request;
            request.spot = spot;
            append(std::move(request));
        }
        flat.event_ranges.push_back(ranges);
    }
    return flat;
}

}  // namespace corvane
