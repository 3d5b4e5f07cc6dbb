// The seventeen trade classes. Each Traits struct names its class, its terms
// record and its native type name (the name of thread-binding faults); the
// constructor, representation and type build live in the class family's source.
// `TradeClasses` lists them in matching order and `visit_trade_terms` matches an
// instrument against them.
// `XxxClass::type_object()` is the type holder the registry lists and
// `XxxClass::extract(obj)` the copy of an object's terms that conversions take.
#pragma once

#include <Python.h>

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "trades/terms.hpp"
#include "trades/trade_frame.hpp"

namespace corvane::py::trades {

#define CORVANE_TRADE_TRAITS(Traits, RecordType, Name, Native)          \
    struct Traits {                                                     \
        using Record = RecordType;                                      \
        static constexpr const char* name = Name;                       \
        static constexpr const char* qualified_name = "corvane." Name;  \
        static constexpr const char* native_name = Native;              \
        static const char* const doc;                                   \
        static Record make(PyObject* args, PyObject* kwargs);           \
        static std::string repr(const Record& record);                  \
        static PyTypeObject* build();                                   \
    };                                                                  \
    using Traits##Class = TradeClass<Traits>

CORVANE_TRADE_TRAITS(Swap, SwapTerms, "Swap", "corvane::trades::Swap");
CORVANE_TRADE_TRAITS(BasisSwap, BasisSwapTerms, "BasisSwap", "corvane::trades::BasisSwap");
CORVANE_TRADE_TRAITS(FixFloatCrossCurrencySwap, FixFloatCrossCurrencySwapTerms, "FixFloatCrossCurrencySwap",
                     "corvane::trades::FixFloatCrossCurrencySwap");
CORVANE_TRADE_TRAITS(CrossCurrencySwap, CrossCurrencySwapTerms, "CrossCurrencySwap",
                     "corvane::trades::CrossCurrencySwap");
CORVANE_TRADE_TRAITS(FixedRateBond, FixedRateBondTerms, "FixedRateBond", "corvane::trades::FixedRateBond");
CORVANE_TRADE_TRAITS(SteppedCouponBond, SteppedCouponBondTerms, "SteppedCouponBond",
                     "corvane::trades::SteppedCouponBond");
CORVANE_TRADE_TRAITS(FloatingRateNote, FloatingRateNoteTerms, "FloatingRateNote",
                     "corvane::trades::FloatingRateNote");
CORVANE_TRADE_TRAITS(FxOption, FxOptionTerms, "FxOption", "corvane::trades::FxOptionPy");
CORVANE_TRADE_TRAITS(EquityOption, EquityOptionTerms, "EquityOption", "corvane::trades::EquityOption");
CORVANE_TRADE_TRAITS(CapFloor, CapFloorTerms, "CapFloor", "corvane::trades::CapFloorPy");
CORVANE_TRADE_TRAITS(CapletFloorlet, CapletFloorletTerms, "CapletFloorlet", "corvane::trades::CapletFloorletPy");
CORVANE_TRADE_TRAITS(RateFutures, RateFuturesTerms, "RateFutures", "corvane::trades::RateFuturesPy");
CORVANE_TRADE_TRAITS(EuropeanSwaption, EuropeanSwaptionTerms, "EuropeanSwaption",
                     "corvane::trades::EuropeanSwaption");
CORVANE_TRADE_TRAITS(FixedRateDeposit, FixedRateDepositTerms, "FixedRateDeposit",
                     "corvane::trades::FixedRateDeposit");
CORVANE_TRADE_TRAITS(FxForward, FxForwardTerms, "FxForward", "corvane::trades::FxForwardPy");
CORVANE_TRADE_TRAITS(EquityForward, EquityForwardTerms, "EquityForward", "corvane::trades::EquityForward");
CORVANE_TRADE_TRAITS(CreditDefaultSwap, CreditDefaultSwapTerms, "CreditDefaultSwap",
                     "corvane::trades::CreditDefaultSwapPy");

#undef CORVANE_TRADE_TRAITS

template <class... Classes>
struct TradeClassList {};

// The one list of trade classes, in the order an instrument is matched against
// them by native pricing and by netting sets.
using TradeClasses =
    TradeClassList<SwapClass, CrossCurrencySwapClass, BasisSwapClass, FixFloatCrossCurrencySwapClass,
                   FixedRateBondClass, SteppedCouponBondClass, FloatingRateNoteClass, FixedRateDepositClass,
                   FxForwardClass, FxOptionClass, EquityForwardClass, EuropeanSwaptionClass, EquityOptionClass,
                   CreditDefaultSwapClass, CapFloorClass, CapletFloorletClass, RateFuturesClass>;

// The name of the trade class whose terms record is `Terms`.
template <class Terms>
constexpr const char* trade_class_name() {
    return []<class... Classes>(TradeClassList<Classes...>) {
        const char* name = nullptr;
        ((std::is_same_v<typename Classes::Record, Terms> ? (name = Classes::name, true) : false) || ...);
        return name;
    }(TradeClasses{});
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
