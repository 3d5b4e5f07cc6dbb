/*
 * Checks the refusals and the advice given when a curve borrows its dynamics from another curve,
 * its driver. A driver must be a rate curve with parameters of its own, so cycles, chains and
 * drivers that are no rate curve are refused with a text that says which entries to change. Each
 * test describes a set of entries as a layout and compares the whole message, so a change of
 * wording has to be made here too.
 */
#include "xva/driver_advice.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane {
namespace {

const MarketIndex sonia = MarketIndex::Tag::SONIA;
const MarketIndex sofr = MarketIndex::Tag::SOFR;
const MarketIndex gbp_usd = MarketIndex::collateral(Currency::GBP, Currency::USD);
const MarketIndex gbp_chf = MarketIndex::collateral(Currency::GBP, Currency::CHF);

// The last member is the list of built curves. COLL:GBP/CHF is not among them, while SONIA is, and
// the advice prefers SONIA as carrier for that reason.
DriverLayout usd_layout(std::vector<ModelledCurve> curves) {
    return DriverLayout{std::move(curves), sofr, Currency::USD, {sofr, sonia, gbp_usd}};
}

// Every order of the entries gives the one refusal.
std::string refusal_in_every_order(std::vector<ModelledCurve> curves) {
    // next_permutation visits every order only when it starts from the sorted one and uses the
    // same comparison. Four entries with distinct names give 24 orders.
    std::sort(curves.begin(), curves.end(),
              [](const ModelledCurve& a, const ModelledCurve& b) { return a.index.to_string() < b.index.to_string(); });
    const Result<void> first = check_drivers(usd_layout(curves));
    // ASSERT macros need a function that returns void, so the failure is noted here and the early
    // return keeps error() from being called on a success.
    EXPECT_FALSE(first.ok());
    if (first.ok()) return {};
    while (std::next_permutation(curves.begin(), curves.end(), [](const ModelledCurve& a, const ModelledCurve& b) {
        return a.index.to_string() < b.index.to_string();
    })) {
        const Result<void> again = check_drivers(usd_layout(curves));
        EXPECT_FALSE(again.ok());
        if (!again.ok()) EXPECT_EQ(again.error().to_string(), first.error().to_string());
    }
    return first.error().to_string();
}

TEST(DriverAdvice, NamesACycleByItsEntriesInAnyOrder) {
    // SONIA follows COLL:GBP/USD, which follows COLL:GBP/CHF, which follows SONIA. The advice cuts
    // the loop at SONIA and points COLL:GBP/USD at it; COLL:GBP/CHF already follows SONIA, so both
    // end one step from the factor.
    EXPECT_EQ(refusal_in_every_order({{sofr, std::nullopt}, {sonia, gbp_usd}, {gbp_usd, gbp_chf}, {gbp_chf, sonia}}),
              "Not found error: Driver model SONIA for COLL:GBP/CHF must be configured as a non-derived "
              "LgmModelConfig; COLL:GBP/CHF takes the dynamics of SONIA, SONIA those of COLL:GBP/USD, COLL:GBP/USD "
              "those of COLL:GBP/CHF: a cycle of drivers; let SONIA, a curve every context of GBP builds, carry the "
              "GBP rate factor: give the LgmModelConfig for SONIA its own `lambda` and `parameter_source` in place "
              "of the `driver`; give the LgmModelConfig for COLL:GBP/USD the `driver` SONIA");
}

TEST(DriverAdvice, NamesTheEntryThatMakesAChainInAnyOrder) {
    // COLL:GBP/CHF follows SONIA, which itself follows COLL:GBP/USD. The advice swaps the last
    // two: SONIA takes over the parameters of COLL:GBP/USD, which then follows SONIA.
    EXPECT_EQ(refusal_in_every_order({{sofr, std::nullopt}, {gbp_usd, std::nullopt}, {sonia, gbp_usd},
                                      {gbp_chf, sonia}}),
              "Not found error: Driver model SONIA for COLL:GBP/CHF must be configured as a non-derived "
              "LgmModelConfig; SONIA itself takes the dynamics of COLL:GBP/USD, a chain of drivers; let SONIA, a "
              "curve every context of GBP builds, carry the GBP rate factor: give the LgmModelConfig for SONIA its "
              "own `lambda` and `parameter_source` (those of COLL:GBP/USD) in place of the `driver`; give the "
              "LgmModelConfig for COLL:GBP/USD the `driver` SONIA");
}

TEST(DriverAdvice, ShowsAnOtherIndexAsItIsWritten) {
    const MarketIndex other = MarketIndex::other("SOFR");
    EXPECT_EQ(curve_shown(other), "{\"Other\": \"SOFR\"}");
    // The driver has an entry without a driver of its own, yet it is refused because it belongs to
    // no currency. Its text equals that of the real SOFR, so the message shows the tagged form to
    // tell them apart.
    const Result<void> refused = check_drivers(usd_layout({{sofr, std::nullopt}, {sonia, other}, {other, std::nullopt}}));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().to_string(),
              "Invalid value error: LgmModelConfig for SONIA: its `driver` {\"Other\": \"SOFR\"} is no rate curve of a "
              "currency and carries no rate factor; let SONIA, a curve every context of GBP builds, carry the GBP "
              "rate factor: give the LgmModelConfig for SONIA its own `lambda` and `parameter_source` in place of the "
              "`driver`");
}

TEST(DriverAdvice, GivesACurrencyWithoutEntriesItsFactorAndItsCollateralCurve) {
    // With no GBP entry at all, both built GBP curves need one: SONIA to carry the factor and
    // COLL:GBP/USD, for the USD collateral, to follow it.
    EXPECT_EQ(mend_advice(usd_layout({{sofr, std::nullopt}}), Currency::GBP, MarketIndex(MarketIndex::Tag::SONIA)),
              "let SONIA, a curve every context of GBP builds, carry the GBP rate factor: add an LgmModelConfig for "
              "SONIA with its own `lambda` and `parameter_source`; add an LgmModelConfig for COLL:GBP/USD with the "
              "`driver` SONIA");
    // A context that has not built SONIA keeps the factor on the collateral curve it has.
    DriverLayout without_sonia = usd_layout({{sofr, std::nullopt}, {gbp_usd, std::nullopt}});
    without_sonia.built = {sofr, gbp_usd};
    EXPECT_EQ(mend_advice(without_sonia, Currency::GBP, gbp_chf),
              "add an LgmModelConfig for COLL:GBP/CHF with the `driver` COLL:GBP/USD, the curve that carries the GBP "
              "rate factor");
}

}  // namespace
}  // namespace corvane
