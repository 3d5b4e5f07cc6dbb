#include "core/errors/trade_refusal.hpp"

#include <string>
#include <utility>

#include "core/text/readable_text.hpp"

namespace corvane {

CoreError led_by_trade(CoreError error, std::string_view identifier) {
    return CoreError::mentioning_trade(
        CoreError::with_context(std::move(error), "valuing trade " + readable_text(identifier)),
        CoreError::TradeMention::Led);
}

}  // namespace corvane
