// The check that refuses a field of a Trade its trade class does not read (the
// `uses` of the class's description): a position size or a bond setting handed to
// an instrument that has no use for it is an error, never silently dropped.
//
// num_contracts counts as given when it is not 1. The side is read by every class.
#pragma once

#include <string>

#include "trades/conversions.hpp"
#include "trades/terms.hpp"
#include "trades/trade_classes.hpp"

namespace corvane::py::trades {

// Raises CorvaneError naming the first field of `trade` that `use` does not
// read, the class and the instrument's identifier.
void check_trade_fields(TradeFieldUse use, const char* class_name, const std::string& identifier,
                        const TradeSettings& trade);

template <class Terms>
void check_trade_fields(const Terms& terms, const TradeSettings& trade) {
    check_trade_fields(TradeDescribed<Terms>::description.info.uses, trade_class_name<Terms>(), terms.identifier,
                       trade);
}

}  // namespace corvane::py::trades
