// The seventeen trade classes, each derived from its description
// (trade_descriptions.hpp) by the frame (trade_frame.hpp). `TradeClasses` lists
// them in the order an instrument is matched against them, and
// `visit_trade_terms` matches an instrument against them.
// `XxxClass::type_object()` is the type holder the registry lists and
// `XxxClass::extract(obj)` the copy of an object's terms that conversions take.
#pragma once

#include <Python.h>

#include <optional>
#include <type_traits>
#include <utility>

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

// `visit(terms)` on the terms copied once from `instrument` by the first class of
// the list whose reader copies them; none when no class does. `visit` returns the
// same type for every class's terms.
template <class Visit>
auto visit_trade_terms(PyObject* instrument, Visit&& visit) {
    std::optional<std::invoke_result_t<Visit&, const SwapTerms&>> result;
    [&]<class... Classes>(TradeClassList<Classes...>) {
        const auto try_class = [&]<class Class>(Class*) {
            std::optional<typename Class::Record> terms = Class::extract(instrument);
            if (!terms) return false;
            result.emplace(visit(std::as_const(*terms)));
            return true;
        };
        (try_class(static_cast<Classes*>(nullptr)) || ...);
    }(TradeClasses{});
    return result;
}

}  // namespace corvane::py::trades
