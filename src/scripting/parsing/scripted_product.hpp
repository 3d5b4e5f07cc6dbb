// A scripted product: named, dated events each carrying a short program, with
// the product's currency, discount index and result variable; and the front
// end's entry, which parses every event's code into a node tree.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "pricer_configuration/pricer_configuration.hpp"
#include "scripting/nodes/node.hpp"
#include "time/date.hpp"

namespace corvane {

struct ScriptEvent {
    Date date;          // also the default date of the event's Spot look-ups and payments
    std::string code;   // the event's program
    bool operator==(const ScriptEvent&) const = default;
};

struct ScriptedProduct {
    std::string name;
    std::vector<ScriptEvent> events;  // as given; parsing does not look at the dates
    Currency currency = Currency::USD;
    std::optional<MarketIndex> discount_index;
    std::optional<std::string> result_variable;
    std::vector<PricingModelConfiguration> models;  // the simulated model of each index
};

struct ParsedEvent {
    Node node;  // a Block
    Date date;
};

struct ParsedScript {
    std::vector<ParsedEvent> events;  // one per event, in the same order
};

// Refuses a name or a result variable holding a NUL, naming the field and the
// character's position (counted in characters from 1): a text is used whole or not
// at all. The code of an event is held to the same rule by the lexer.
Result<void> check_script_texts(const ScriptedProduct& product);
// Parses every event in order; the first failure is returned and nothing else. A
// product whose events' code is longer in all than `max_product_code_bytes` is
// refused before any of it is read.
Result<ParsedScript> parse_script_events(std::vector<ScriptEvent> events);
// Errors are wrapped as "parsing script event dated {date}".
Result<ParsedEvent> parse_script_event(ScriptEvent event);
// Tokens, then the program's Block.
Result<Node> parse_script_code(std::string_view code);

}  // namespace corvane
