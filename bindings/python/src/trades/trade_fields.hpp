// Which fields of a Trade each trade class reads, and the check that refuses a
// field the class does not read: a position size or a bond setting handed to an
// instrument that has no use for it is an error, never silently dropped.
//
//   class                                   notional  foreign/domestic  num_contracts  bond settings
//   Swap, BasisSwap, FloatingRateNote,
//   FixedRateDeposit, CapFloor,
//   CapletFloorlet, EuropeanSwaption,
//   CreditDefaultSwap                          yes          no               no             no
//   FixedRateBond, SteppedCouponBond           yes          no               no             yes
//   CrossCurrencySwap,
//   FixFloatCrossCurrencySwap                  no           both             no             no
//   FxForward, FxOption                        yes      one size of three    no             no
//   EquityOption, EquityForward                yes          no               yes            no
//   RateFutures                                no           no               yes            no
//
// The bond settings are pricing_anchor, settlement_date and spread_day_counter.
// num_contracts counts as given when it is not 1. The side is read by every class.
#pragma once

#include <string>

#include "trades/conversions.hpp"
#include "trades/terms.hpp"
#include "trades/trade_classes.hpp"

namespace corvane::py::trades {

struct TradeFieldUse {
    bool notional = true;
    bool currency_notionals = false;  // domestic_notional and foreign_notional
    bool num_contracts = false;
    bool bond_settings = false;
};

constexpr TradeFieldUse trade_field_use(const auto&) { return {}; }
constexpr TradeFieldUse trade_field_use(const FixedRateBondTerms&) { return {.bond_settings = true}; }
constexpr TradeFieldUse trade_field_use(const SteppedCouponBondTerms&) { return {.bond_settings = true}; }
constexpr TradeFieldUse trade_field_use(const CrossCurrencySwapTerms&) {
    return {.notional = false, .currency_notionals = true};
}
constexpr TradeFieldUse trade_field_use(const FixFloatCrossCurrencySwapTerms&) {
    return {.notional = false, .currency_notionals = true};
}
constexpr TradeFieldUse trade_field_use(const FxForwardTerms&) { return {.currency_notionals = true}; }
constexpr TradeFieldUse trade_field_use(const FxOptionTerms&) { return {.currency_notionals = true}; }
constexpr TradeFieldUse trade_field_use(const EquityOptionTerms&) { return {.num_contracts = true}; }
constexpr TradeFieldUse trade_field_use(const EquityForwardTerms&) { return {.num_contracts = true}; }
constexpr TradeFieldUse trade_field_use(const RateFuturesTerms&) { return {.notional = false, .num_contracts = true}; }

// Raises CorvaneError naming the first field of `trade` that `use` does not
// read, the class and the instrument's identifier.
void check_trade_fields(TradeFieldUse use, const char* class_name, const std::string& identifier,
                        const TradeSettings& trade);

template <class Terms>
void check_trade_fields(const Terms& terms, const TradeSettings& trade) {
    check_trade_fields(trade_field_use(terms), trade_class_name<Terms>(), terms.identifier, trade);
}

}  // namespace corvane::py::trades
