// The seventeen trade classes, each derived from its description
// (trade_descriptions.hpp) by the frame (trade_frame.hpp). `TradeClasses` lists
// them in the order an instrument is matched against them (`visit_trade_object`,
// native_forms.hpp). `XxxClass::type_object()` is the type holder the registry
// lists.
#pragma once

#include "trades/terms.hpp"
#include "trades/trade_frame.hpp"

namespace corvane::py::trades {

using SwapClass = TradeClass<SwapTerms>;
using BasisSwapClass = TradeClass<BasisSwapTerms>;
using FixFloatCrossCurrencySwapClass = TradeClass<FixFloatCrossCurrencySwapTerms>;
using CrossCurrencySwapClass = TradeClass<CrossCurrencySwapTerms>;
using FixedRateBondClass = TradeClass<FixedRateBondTerms>;
using SteppedCouponBondClass = TradeClass<SteppedCouponBondTerms>;
using FloatingRateNoteClass = TradeClass<FloatingRateNoteTerms>;
using FxOptionClass = TradeClass<FxOptionTerms>;
using EquityOptionClass = TradeClass<EquityOptionTerms>;
using CapFloorClass = TradeClass<CapFloorTerms>;
using CapletFloorletClass = TradeClass<CapletFloorletTerms>;
using RateFuturesClass = TradeClass<RateFuturesTerms>;
using EuropeanSwaptionClass = TradeClass<EuropeanSwaptionTerms>;
using FixedRateDepositClass = TradeClass<FixedRateDepositTerms>;
using FxForwardClass = TradeClass<FxForwardTerms>;
using EquityForwardClass = TradeClass<EquityForwardTerms>;
using CreditDefaultSwapClass = TradeClass<CreditDefaultSwapTerms>;

template <class... Classes>
struct TradeClassList {};

// The one list of trade classes, in the order an instrument is matched against
// them by native pricing and by netting sets.
using TradeClasses =
    TradeClassList<SwapClass, CrossCurrencySwapClass, BasisSwapClass, FixFloatCrossCurrencySwapClass,
                   FixedRateBondClass, SteppedCouponBondClass, FloatingRateNoteClass, FixedRateDepositClass,
                   FxForwardClass, FxOptionClass, EquityForwardClass, EuropeanSwaptionClass, EquityOptionClass,
                   CreditDefaultSwapClass, CapFloorClass, CapletFloorletClass, RateFuturesClass>;

// Each class's members are compiled once, in the source of its family.
#define CORVANE_TRADE_CLASS(Terms) extern template struct TradeClass<Terms>
CORVANE_TRADE_CLASS(SwapTerms);
CORVANE_TRADE_CLASS(BasisSwapTerms);
CORVANE_TRADE_CLASS(FixFloatCrossCurrencySwapTerms);
CORVANE_TRADE_CLASS(CrossCurrencySwapTerms);
CORVANE_TRADE_CLASS(FixedRateBondTerms);
CORVANE_TRADE_CLASS(SteppedCouponBondTerms);
CORVANE_TRADE_CLASS(FloatingRateNoteTerms);
CORVANE_TRADE_CLASS(FxOptionTerms);
CORVANE_TRADE_CLASS(EquityOptionTerms);
CORVANE_TRADE_CLASS(CapFloorTerms);
CORVANE_TRADE_CLASS(CapletFloorletTerms);
CORVANE_TRADE_CLASS(RateFuturesTerms);
CORVANE_TRADE_CLASS(EuropeanSwaptionTerms);
CORVANE_TRADE_CLASS(FixedRateDepositTerms);
CORVANE_TRADE_CLASS(FxForwardTerms);
CORVANE_TRADE_CLASS(EquityForwardTerms);
CORVANE_TRADE_CLASS(CreditDefaultSwapTerms);
#undef CORVANE_TRADE_CLASS

// The name of the trade class whose terms record is `Terms`.
template <class Terms>
constexpr const char* trade_class_name() {
    return TradeDescribed<Terms>::description.info.name;
}

}  // namespace corvane::py::trades
