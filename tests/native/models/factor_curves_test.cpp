// Which modelled curve carries a currency's rate factor: the same answer in any
// order of the curves, whatever else of the currency is modelled.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "models/lgm/factor_curves.hpp"

namespace corvane {
namespace {

using Tag = MarketIndex::Tag;

// Tests the choice of the curve that carries a currency's rate factor, using lists in which a
// curve either has its own dynamics or names a driver. For a foreign currency the collateral curve
// against the domestic currency decides first, directly or through its driver, then an overnight
// curve, then term curves by text. For the domestic currency only its index, or that index's
// driver, can qualify. Each case runs on the list and its reverse, so the answer cannot depend on
// position.
ModelledCurve own(MarketIndex index) { return {std::move(index), std::nullopt}; }
// The second index is the curve whose dynamics the first one takes.
ModelledCurve driven(MarketIndex index, MarketIndex driver) { return {std::move(index), std::move(driver)}; }

TEST(FactorCarrier, ThePreferredCurveOfItsOwnDynamicsInAnyOrder) {
    // The first currency is the one the curve belongs to, the second that of the collateral, so
    // this is a EUR curve.
    const MarketIndex eur_in_usd = MarketIndex::collateral(Currency::EUR, Currency::USD);
    struct Case {
        const char* name;
        Currency currency;
        Currency domestic;
        std::vector<ModelledCurve> curves;
        // Empty when no curve qualifies, for instance when the currency's only curve is driven by
        // one of another currency.
        std::optional<MarketIndex> factor;
    };
    // A collateral curve has priority only against the domestic currency. The EUR curve under USD
    // collateral wins when the domestic currency is USD, but with GBP it is passed over and ESTR
    // is chosen. A driver counts only within the same currency: EURIBOR6m driven by SOFR gives EUR
    // no factor.
    const Case cases[] = {
        {"the one curve the others take", Currency::EUR, Currency::USD,
         {own(Tag::SOFR), driven(Tag::EURIBOR6m, Tag::ESTR), own(Tag::ESTR), driven(eur_in_usd, Tag::ESTR)},
         MarketIndex(Tag::ESTR)},
        {"the overnight one of two", Currency::EUR, Currency::USD, {own(Tag::EURIBOR6m), own(Tag::ESTR)},
         MarketIndex(Tag::ESTR)},
        {"the collateral curve's driver", Currency::EUR, Currency::USD,
         {own(Tag::ESTR), own(Tag::EURIBOR6m), driven(eur_in_usd, Tag::EURIBOR6m)}, MarketIndex(Tag::EURIBOR6m)},
        {"the collateral curve of its own", Currency::EUR, Currency::USD, {own(Tag::ESTR), own(eur_in_usd)},
         eur_in_usd},
        {"a collateral curve against another currency", Currency::EUR, Currency::GBP,
         {own(eur_in_usd), own(Tag::EURIBOR3m), own(Tag::ESTR)}, MarketIndex(Tag::ESTR)},
        {"the first term curve by text", Currency::EUR, Currency::USD, {own(Tag::EURIBOR6m), own(Tag::EURIBOR3m)},
         MarketIndex(Tag::EURIBOR3m)},
        {"USD under a EUR CSA", Currency::USD, Currency::EUR,
         {driven(Tag::TermSOFR3m, Tag::SOFR), own(Tag::SOFR),
          driven(MarketIndex::collateral(Currency::USD, Currency::EUR), Tag::SOFR), own(Tag::ESTR)},
         MarketIndex(Tag::SOFR)},
        {"only curves driven by another currency's", Currency::EUR, Currency::USD,
         {own(Tag::SOFR), driven(Tag::EURIBOR6m, Tag::SOFR)}, std::nullopt},
        {"no curve of the currency", Currency::JPY, Currency::USD, {own(Tag::SOFR), own(Tag::ESTR)}, std::nullopt},
        {"the domestic index of its own", Currency::USD, Currency::USD, {own(Tag::TermSOFR3m), own(Tag::SOFR)},
         MarketIndex(Tag::SOFR)},
        {"the domestic index's driver", Currency::USD, Currency::USD,
         {driven(Tag::SOFR, Tag::TermSOFR3m), own(Tag::TermSOFR3m)}, MarketIndex(Tag::TermSOFR3m)},
        {"a domestic index without an entry", Currency::USD, Currency::USD, {own(Tag::TermSOFR3m)}, std::nullopt},
        {"a domestic index driven by another currency's", Currency::USD, Currency::USD,
         {driven(Tag::SOFR, Tag::ESTR), own(Tag::ESTR)}, std::nullopt},
    };
    const auto domestic_index = [](Currency domestic) {
        return domestic == Currency::USD ? MarketIndex(Tag::SOFR)
                                         : MarketIndex(domestic == Currency::EUR ? Tag::ESTR : Tag::SONIA);
    };
    for (const Case& c : cases) {
        // The list is copied because the cases are const and the reversal below works in place.
        std::vector<ModelledCurve> curves = c.curves;
        const MarketIndex domestic = domestic_index(c.domestic);
        EXPECT_EQ(factor_carrier(curves, c.currency, domestic, c.domestic), c.factor) << c.name;
        std::reverse(curves.begin(), curves.end());
        EXPECT_EQ(factor_carrier(curves, c.currency, domestic, c.domestic), c.factor) << c.name << ", reversed";
    }
}

TEST(FactorCarrier, CurrenciesAndStatesOfCurves) {
    EXPECT_EQ(curve_currency(Tag::EURIBOR6m), Currency::EUR);
    EXPECT_EQ(curve_currency(MarketIndex::collateral(Currency::GBP, Currency::USD)), Currency::GBP);
    // An equity index belongs to no rate currency, so callers must expect an empty result.
    EXPECT_EQ(curve_currency(MarketIndex::equity("ACME")), std::nullopt);
    const std::vector<ModelledCurve> curves{own(Tag::ESTR), driven(Tag::EURIBOR6m, Tag::ESTR)};
    // A driven curve resolves to its driver, while an undriven one, or one absent from the list
    // such as SONIA here, resolves to itself.
    EXPECT_EQ(state_curve(Tag::EURIBOR6m, curves), MarketIndex(Tag::ESTR));
    EXPECT_EQ(state_curve(Tag::ESTR, curves), MarketIndex(Tag::ESTR));
    EXPECT_EQ(state_curve(Tag::SONIA, curves), MarketIndex(Tag::SONIA));
}

}  // namespace
}  // namespace corvane
