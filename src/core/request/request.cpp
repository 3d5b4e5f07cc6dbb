/*
 * Leads an error with the identifier of its trade, and for a request with the request's name as
 * well. An error already led passes unchanged; one that merely quotes a trade passes only
 * refusal_of_trade.
 */
#include "core/request/request.hpp"

#include <string>
#include <utility>

#include "core/errors/trade_refusal.hpp"

namespace corvane {

namespace {

bool is_led(const CoreError& error) { return error.trade_mention() == CoreError::TradeMention::Led; }

}  // namespace

CoreError refusal_of_trade(CoreError error, std::string_view identifier) {
    if (is_led(error) || error.quotes_trade()) return error;
    return led_by_trade(std::move(error), identifier);
}

CoreError refusal_of_request(CoreError error, std::string_view identifier, Request request) {
    if (is_led(error)) return error;
    return led_by_trade(std::move(error), identifier, request_name(request));
}

}  // namespace corvane
