// Which curve carries a currency's rate factor, and the advice that mends the
// entries of model_configs around it. Every check of the configuration, of the
// engine and of a netting set asks these, so that one rule picks the curve and one
// function words what to change.
//
// Advice serves every CSA: a collateral curve is built only by the contexts whose
// CSA is its second currency, so a factor carried by one would leave the other
// contexts without it. The advice therefore puts the factor on a curve every context
// of the currency builds (the CSA's own index for the CSA currency, else the
// currency's factor curve when it is a rate curve, else its overnight index where the
// context builds it) and
// names every entry to change so, in one message: followed literally, the entries of
// the currency end with that curve of its own dynamics and every other curve of the
// currency taking it as its `driver`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "models/lgm/factor_curves.hpp"

namespace corvane {

// What the rule and the advice read: the configured curves (each entry's index and
// driver, in entry order), the context's CSA index and currency, and the curves the
// context has built.
struct DriverLayout {
    std::vector<ModelledCurve> curves;
    MarketIndex domestic_index = MarketIndex::Tag::SOFR;
    Currency domestic = Currency::USD;
    std::vector<MarketIndex> built;
};

// The changes to the entries of `currency` that give it one factor every context
// builds, worded as one clause ("give the LgmModelConfig for EURIBOR6m the `driver`
// ESTR, the curve that carries the EUR rate factor"; "let ESTR, a curve every context
// of EUR builds, carry the EUR rate factor: give the LgmModelConfig for ESTR its own
// `lambda` and `parameter_source` (those of COLL:EUR/USD) in place of the `driver`; give
// ..."). `wanted`, a curve of the currency without an entry that a trade reads, is
// added on the factor. The curve given the factor: the context's CSA index for its own
// currency; else the curve that carries it now (factor_carrier) unless that is a
// collateral curve; else the currency's overnight index where this context built it;
// else that collateral curve; else `wanted`, else `subject` (the curve the refusal is
// about), when of the currency; else the overnight index.
std::string mend_advice(const DriverLayout& layout, Currency currency,
                        const std::optional<MarketIndex>& wanted = std::nullopt,
                        const std::optional<MarketIndex>& subject = std::nullopt);

// Each `driver` names an entry of the same currency that has no driver itself. Checked
// over every entry, entries in display-text order, so that the order of model_configs
// never changes the refusal: InvalidValue for a driver that is the entry's own curve,
// a curve of another currency or of no currency; NotFound "Driver model <driver> for
// <index> must be configured as a non-derived LgmModelConfig; ..." for a driver without
// an entry, a chain of drivers (naming the entry that makes it) or a cycle (naming its
// entries). Each refusal ends with mend_advice.
Result<void> check_drivers(const DriverLayout& layout);

// The refusal of a configured curve the context has not built: `error` with the
// advice. A collateral curve that other entries take as their `driver` gets
// mend_advice (the contexts of other CSAs never build it); any other curve, "build
// the curve in the pricing context". `driven`: the entry whose driver it is, when the
// refused curve is that entry's.
CoreError missing_curve_error(CoreError error, const DriverLayout& layout, const MarketIndex& index,
                              const std::optional<MarketIndex>& driven = std::nullopt);

}  // namespace corvane
