/*
 * Puts the trade's identifier, and the request when one is given, in front of an error's text and
 * marks the error as led by its trade.
 */
#include "core/errors/trade_refusal.hpp"

#include <string>
#include <utility>

#include "core/text/readable_text.hpp"

namespace corvane {

CoreError led_by_trade(CoreError error, std::string_view identifier, std::string_view request) {
    std::string lead = "valuing trade " + readable_text(identifier);
    if (!request.empty()) lead += ", request " + std::string(request);
    return CoreError::mentioning_trade(CoreError::with_context(std::move(error), std::move(lead)),
                                       CoreError::TradeMention::Led);
}

}  // namespace corvane
