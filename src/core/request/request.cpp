#include "core/request/request.hpp"

#include <string>
#include <utility>

#include "core/text/readable_text.hpp"

namespace corvane {

namespace {

constexpr std::string_view trade_lead = "valuing trade ";

bool led_by_trade(const CoreError& error) {
    return error.kind() == CoreError::Kind::Context && error.message().starts_with(trade_lead);
}

}  // namespace

CoreError refusal_of_trade(CoreError error, std::string_view identifier) {
    const std::string shown = readable_text(identifier);
    if (led_by_trade(error) || error.to_string().find("'" + shown + "'") != std::string::npos) return error;
    return CoreError::with_context(std::move(error), std::string(trade_lead) + shown);
}

CoreError refusal_of_request(CoreError error, std::string_view identifier, Request request) {
    if (led_by_trade(error)) return error;
    return CoreError::with_context(std::move(error), std::string(trade_lead) + readable_text(identifier) +
                                                         ", request " + std::string(request_name(request)));
}

}  // namespace corvane
