/*
 * Prefixes errors with the trade they concern and, for one request, its name.
 */
#include "requests/request.hpp"

#include <string>
#include <utility>

namespace corvane {

CoreError refusal_of_trade(CoreError error, std::string_view identifier) {
    if (error.names_trade()) return error;
    return CoreError::led_by_trade(std::move(error), identifier);
}

// Skips the names_trade check, so an error merely quoting the trade still reaches led_by_trade
// with the request's name.
CoreError refusal_of_request(CoreError error, std::string_view identifier, Request request) {
    return CoreError::led_by_trade(std::move(error), identifier, request_name(request));
}

}  // namespace corvane
