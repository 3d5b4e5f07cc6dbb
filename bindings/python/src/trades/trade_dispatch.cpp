// Matching an instrument object against the trade classes, in the fixed order of
// native pricing and of netting sets: the first class whose reader copies the
// terms converts them.

#include "trades/conversions.hpp"
#include "trades/trade_classes.hpp"

namespace corvane::py::trades {

namespace {

template <class Class, class Result, class Convert>
bool try_class(PyObject* instrument, std::optional<Result>& result, Convert convert) {
    if (result) return true;
    auto terms = Class::extract(instrument);
    if (!terms) return false;
    result.emplace(convert(*terms));
    return true;
}

}  // namespace

std::optional<NativeTrade> native_trade_from_py(PyObject* instrument, const TradeSettings& trade) {
    std::optional<NativeTrade> result;
    const auto convert = [&](const auto& terms) { return NativeTrade(to_pricing_instrument(terms, trade)); };
    try_class<SwapClass>(instrument, result, convert) || try_class<CrossCurrencySwapClass>(instrument, result, convert) ||
        try_class<BasisSwapClass>(instrument, result, convert) ||
        try_class<FixFloatCrossCurrencySwapClass>(instrument, result, convert) ||
        try_class<FixedRateBondClass>(instrument, result, convert) ||
        try_class<SteppedCouponBondClass>(instrument, result, convert) ||
        try_class<FloatingRateNoteClass>(instrument, result, convert) ||
        try_class<FixedRateDepositClass>(instrument, result, convert) ||
        try_class<FxForwardClass>(instrument, result, convert) || try_class<FxOptionClass>(instrument, result, convert) ||
        try_class<EquityForwardClass>(instrument, result, convert) ||
        try_class<EuropeanSwaptionClass>(instrument, result, convert) ||
        try_class<EquityOptionClass>(instrument, result, convert) ||
        try_class<CreditDefaultSwapClass>(instrument, result, convert) ||
        try_class<CapFloorClass>(instrument, result, convert) ||
        try_class<CapletFloorletClass>(instrument, result, convert) ||
        try_class<RateFuturesClass>(instrument, result, convert);
    return result;
}

std::optional<Claims> netting_set_claims_from_py(PyObject* instrument, const TradeSettings& trade) {
    std::optional<Claims> result;
    const auto convert = [&](const auto& terms) { return to_netting_set_instrument(terms, trade); };
    try_class<SwapClass>(instrument, result, convert) || try_class<CrossCurrencySwapClass>(instrument, result, convert) ||
        try_class<BasisSwapClass>(instrument, result, convert) ||
        try_class<FixFloatCrossCurrencySwapClass>(instrument, result, convert) ||
        try_class<FixedRateBondClass>(instrument, result, convert) ||
        try_class<FloatingRateNoteClass>(instrument, result, convert) ||
        try_class<FixedRateDepositClass>(instrument, result, convert);
    return result;
}

}  // namespace corvane::py::trades
