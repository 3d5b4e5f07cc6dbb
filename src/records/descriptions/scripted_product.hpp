// Scripted products in records:
//   {"name": "p1", "events": [{"date": "2026-06-30", "code": "x = 1"}], "currency": "USD",
//    "discount_index": "SOFR", "result_variable": "x", "models": [...]}
// `identifier` is a second key of the name, `event_date` of an event's date and
// `script` of its code; a product without a name is called "script". Unknown keys
// are refused. The reader checks forms only: events and their code are checked
// when the product is built.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/codecs.hpp"
#include "records/descriptions/enum_names.hpp"
#include "records/descriptions/market_index.hpp"
#include "records/descriptions/pricer_configuration.hpp"
#include "scripting/parsing/scripted_product.hpp"

namespace corvane::records {

// The name of a product read without one.
inline std::string default_script_name() { return "script"; }

template <>
struct Described<ScriptEvent> {
    static constexpr auto description =
        describe<ScriptEvent>("ScriptEvent", UnknownKeys::Refuse,
                              required("date", &ScriptEvent::date, Aliases{"event_date", ""}),
                              required("code", &ScriptEvent::code, Aliases{"script", ""}));
};

template <>
struct Described<ScriptedProduct> {
    static constexpr auto description = describe<ScriptedProduct>(
        "ScriptedProduct", UnknownKeys::Refuse,
        defaulted("name", &ScriptedProduct::name, &default_script_name, Aliases{"identifier", ""}),
        required("events", &ScriptedProduct::events), required("currency", &ScriptedProduct::currency),
        optional("discount_index", &ScriptedProduct::discount_index),
        optional("result_variable", &ScriptedProduct::result_variable),
        defaulted("models", &ScriptedProduct::models, +[] { return std::vector<PricingModelConfiguration>{}; }));
};

}  // namespace corvane::records
