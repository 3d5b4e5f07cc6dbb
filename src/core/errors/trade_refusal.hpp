// How a valuation's refusal names the trade it values. The mark travels on the error
// (CoreError::trade_mention), so whether a text names its trade is never found by
// searching the text.
#pragma once

#include <string_view>

#include "core/errors/core_error.hpp"

namespace corvane {

// "valuing trade <identifier>: ...", or "valuing trade <identifier>, request <request>:
// ..." for one request of it (the identifier cut and escaped as outside text).
CoreError led_by_trade(CoreError error, std::string_view identifier, std::string_view request = {});

// The error, whose text quotes the trade's identifier as '<identifier>', marked so.
inline CoreError quoting_trade(CoreError error) {
    return CoreError::mentioning_trade(std::move(error), CoreError::TradeMention::Quoted);
}

}  // namespace corvane
