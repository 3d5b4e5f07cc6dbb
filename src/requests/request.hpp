// Request: the measures a valuation can be asked for. The numbering is the native
// one the evaluators use; the Python enumeration lists Sensitivities third and
// translates.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "foundation/errors/core_error.hpp"
#include "pricers/tape_use.hpp"

namespace corvane {

enum class Request : std::uint8_t {
    Value = 0,
    YieldToMaturity = 1,
    ModifiedDuration = 2,
    ZSpread = 3,
    OAS = 4,
    Sensitivities = 5,
    Cashflows = 6,
    FairRate = 7,
};

inline constexpr std::array<std::string_view, 8> request_names = {
    "Value", "YieldToMaturity", "ModifiedDuration", "ZSpread", "OAS", "Sensitivities", "Cashflows", "FairRate",
};

constexpr std::string_view request_name(Request request) {
    return request_names[static_cast<std::size_t>(request)];
}

// Whether the list asks for `request`.
constexpr bool requested(std::span<const Request> requests, Request request) {
    return std::find(requests.begin(), requests.end(), request) != requests.end();
}

// What answering the list asks of the tape: only Sensitivities sweeps it back from
// the value, so only a list with it has the valuation recorded. Every evaluator
// asks here and hands the answer to its pricer in the valuation state.
constexpr TapeUse tape_use(std::span<const Request> requests) {
    return requested(requests, Request::Sensitivities) ? TapeUse::WithSensitivities : TapeUse::ValueOnly;
}

// A valuation's refusal led by the trade it values, "valuing trade <identifier>: ...",
// unless it names a trade already (CoreError::names_trade): led by it (market data the
// environment lacks is reported so where it is found) or quoting it as '<identifier>'.
CoreError refusal_of_trade(CoreError error, std::string_view identifier);

// The refusal of one request of a trade, "valuing trade <identifier>, request <name>:
// ...", unless it is already led by its trade.
CoreError refusal_of_request(CoreError error, std::string_view identifier, Request request);

}  // namespace corvane
