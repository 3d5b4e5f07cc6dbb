// Conversions of a trade class's terms, together with the settings of the Trade
// that holds it, into native instruments: on active numbers for pricing (the
// instrument plus the position data its evaluator needs) and, for the seven
// classes that can sit in a netting set, on plain numbers into XVA cashflow claims.
//
// A Trade amount that is set replaces the terms' amount (the notional, or the
// domestic and foreign notionals of the cross-currency swaps); an instrument
// without an amount of its own takes the Trade's notional or 1.0; the side goes to
// the builders unchanged. A builder's error is raised as CorvaneError with its
// text; a bond Trade without a pricing anchor is refused with ValueError.
#pragma once

#include <Python.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ad/forward.hpp"
#include "instruments/credit/credit_default_swap.hpp"
#include "instruments/equity/equity_forward.hpp"
#include "instruments/fixedincome/fixed_rate_bond.hpp"
#include "instruments/fixedincome/floating_rate_note.hpp"
#include "instruments/fixedincome/stepped_coupon_bond.hpp"
#include "instruments/fx/fx_forward.hpp"
#include "instruments/options/cap_floor.hpp"
#include "instruments/options/european_option.hpp"
#include "instruments/rates/cross_currency_swap.hpp"
#include "instruments/rates/european_swaption.hpp"
#include "instruments/rates/rate_futures.hpp"
#include "instruments/rates/swap.hpp"
#include "instruments/side.hpp"
#include "pricers/fixedincome/bond_records.hpp"
#include "pricers/position.hpp"
#include "trades/terms.hpp"
#include "xva/cashflow_claim.hpp"

namespace corvane::py::trades {

// The settings of a Trade that the conversions read.
struct TradeSettings {
    std::optional<double> notional;
    std::optional<double> domestic_notional;
    std::optional<double> foreign_notional;
    double num_contracts = 1.0;
    Side side = Side::LongReceive;
    Date trade_date;
    std::optional<BondPricingAnchor> pricing_anchor;
    std::optional<Date> settlement_date;
    std::optional<DayCounter> spread_day_counter;
};

// The amounts an instrument is built on and a position holds: the Trade's, when
// set, in place of the terms'.
template <class Terms>
double notional_of(const Terms& terms, const TradeSettings& trade) {
    return trade.notional.value_or(terms.notional);
}
template <class Terms>
double domestic_notional_of(const Terms& terms, const TradeSettings& trade) {
    return trade.domestic_notional.value_or(terms.domestic_notional);
}
template <class Terms>
double foreign_notional_of(const Terms& terms, const TradeSettings& trade) {
    return trade.foreign_notional.value_or(terms.foreign_notional);
}

// The position amount of an instrument without an amount of its own: the Trade's
// notional, or 1.0 without one.
double position_amount(const TradeSettings& trade);
// An FX position's amount in the base (foreign) currency: the foreign notional, or
// the domestic notional over the contract's `rate` (CorvaneError naming
// `instrument` and `rate_name` when that rate is not positive), else the
// position amount.
double fx_position_amount(const TradeSettings& trade, std::optional<double> rate, const char* rate_name,
                          const std::string& instrument);
// Shares per contract (the position amount) times the number of contracts.
double contracts_amount(const TradeSettings& trade);

// An instrument with a domestic and a foreign notional.
template <class Instrument>
struct CrossCurrencyPosition {
    Instrument instrument;
    double domestic_notional = 0.0;
    double foreign_notional = 0.0;
    Date trade_date;
    Side side = Side::LongReceive;
};

// A bond with its anchor, settlement date, side and spread day counter, and the
// notional it was built on.
template <class Bond>
struct BondTrade {
    BondPosition<Bond> position;
    double notional = 0.0;
    Date trade_date;
};

using Claims = std::vector<CashflowClaim>;

// The swaps, the bonds, the note and the deposit (leg_conversions.cpp).
Position<corvane::Swap<DualFwd>> to_pricing_instrument(const SwapTerms& terms, const TradeSettings& trade);
Position<corvane::BasisSwap<DualFwd>> to_pricing_instrument(const BasisSwapTerms& terms, const TradeSettings& trade);
CrossCurrencyPosition<corvane::FixFloatCrossCurrencySwap<DualFwd>> to_pricing_instrument(
    const FixFloatCrossCurrencySwapTerms& terms, const TradeSettings& trade);
CrossCurrencyPosition<FloatFloatCrossCurrencySwap<DualFwd>> to_pricing_instrument(const CrossCurrencySwapTerms& terms,
                                                                                  const TradeSettings& trade);
BondTrade<corvane::FixedRateBond<DualFwd>> to_pricing_instrument(const FixedRateBondTerms& terms,
                                                                 const TradeSettings& trade);
BondTrade<corvane::SteppedCouponBond> to_pricing_instrument(const SteppedCouponBondTerms& terms,
                                                            const TradeSettings& trade);
Position<corvane::FloatingRateNote<DualFwd>> to_pricing_instrument(const FloatingRateNoteTerms& terms,
                                                                   const TradeSettings& trade);
Position<corvane::FixedRateDeposit<DualFwd>> to_pricing_instrument(const FixedRateDepositTerms& terms,
                                                                   const TradeSettings& trade);

// The FX and equity forwards (forward_conversions.cpp).
Position<corvane::FxForward> to_pricing_instrument(const FxForwardTerms& terms, const TradeSettings& trade);
Position<corvane::EquityForward> to_pricing_instrument(const EquityForwardTerms& terms, const TradeSettings& trade);

// The options, caps, futures, the swaption and the credit default swap
// (option_conversions.cpp).
Position<FxEuropeanOption> to_pricing_instrument(const FxOptionTerms& terms, const TradeSettings& trade);
Position<corvane::EuropeanSwaption<DualFwd>> to_pricing_instrument(const EuropeanSwaptionTerms& terms,
                                                                   const TradeSettings& trade);
Position<EquityEuropeanOption> to_pricing_instrument(const EquityOptionTerms& terms, const TradeSettings& trade);
Position<corvane::CreditDefaultSwap> to_pricing_instrument(const CreditDefaultSwapTerms& terms,
                                                           const TradeSettings& trade);
Position<corvane::CapFloor> to_pricing_instrument(const CapFloorTerms& terms, const TradeSettings& trade);
Position<corvane::CapletFloorlet> to_pricing_instrument(const CapletFloorletTerms& terms, const TradeSettings& trade);
Position<corvane::RateFutures> to_pricing_instrument(const RateFuturesTerms& terms, const TradeSettings& trade);

Claims to_netting_set_instrument(const SwapTerms& terms, const TradeSettings& trade);
Claims to_netting_set_instrument(const BasisSwapTerms& terms, const TradeSettings& trade);
Claims to_netting_set_instrument(const FixFloatCrossCurrencySwapTerms& terms, const TradeSettings& trade);
Claims to_netting_set_instrument(const CrossCurrencySwapTerms& terms, const TradeSettings& trade);
Claims to_netting_set_instrument(const FixedRateBondTerms& terms, const TradeSettings& trade);
Claims to_netting_set_instrument(const FloatingRateNoteTerms& terms, const TradeSettings& trade);
Claims to_netting_set_instrument(const FixedRateDepositTerms& terms, const TradeSettings& trade);

// The XVA claims of an instrument of the classes that can sit in a netting set
// (Swap, CrossCurrencySwap, BasisSwap, FixFloatCrossCurrencySwap, FixedRateBond,
// FloatingRateNote, FixedRateDeposit), matched in the trade classes' one order and
// kept with the object (native_forms.hpp); none for any other instrument.
std::optional<std::shared_ptr<const Claims>> netting_set_claims_from_py(PyObject* instrument,
                                                                        const TradeSettings& trade);

}  // namespace corvane::py::trades
