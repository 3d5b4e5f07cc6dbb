/*
 * Compares the fields set on a trade with the flags of its class: unsupported fields are refused
 * one by one, then classes that accept every kind of size are held to a single one.
 */
#include "trades/trade_fields.hpp"

#include "kit/errors.hpp"
#include "trades/trade_place.hpp"

namespace corvane::py::trades {

void check_trade_fields(TradeFieldUse use, const char* class_name, const std::string& identifier,
                        const TradeSettings& trade) {
    // Named only when refused: the check runs before every valuation.
    const auto instrument = [&] { return trade_place(class_name, identifier); };
    const auto refuse = [&](const char* field) {
        raise_trade_refusal("Trade field '" + std::string(field) + "' does not apply to " + instrument());
    };
    // Presence is tested, not amount, so a notional of 0 is refused too.
    if (trade.notional && !use.notional) refuse("notional");
    if (trade.domestic_notional && !use.currency_notionals) refuse("domestic_notional");
    if (trade.foreign_notional && !use.currency_notionals) refuse("foreign_notional");
    if (trade.num_contracts != 1.0 && !use.num_contracts) refuse("num_contracts");
    if (!use.bond_settings) {
        if (trade.pricing_anchor) refuse("pricing_anchor");
        if (trade.settlement_date) refuse("settlement_date");
        if (trade.spread_day_counter) refuse("spread_day_counter");
    }
    // An instrument of one size in either currency takes that size once.
    if (use.notional && use.currency_notionals) {
        // The checks above let all three sizes through here, so they are counted: notional 0 with
        // foreign_notional 5 gives 2 and is refused. A class with currency_notionals but not
        // notional skips this and may take both currency amounts.
        const int sizes = int(trade.notional.has_value()) + int(trade.domestic_notional.has_value()) +
                          int(trade.foreign_notional.has_value());
        if (sizes > 1)
            raise_trade_refusal(instrument() +
                                " takes one position size: give notional, foreign_notional or domestic_notional, "
                                "not several");
    }
}

}  // namespace corvane::py::trades
