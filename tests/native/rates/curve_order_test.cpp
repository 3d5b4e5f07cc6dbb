/*
 * Checks that curves are put in an order where each comes after the curves it depends on.
 * order_curves works on a plain map from index to required indices, so the first test can state
 * graphs directly and compare either the order or the error text. The second test goes one level
 * up, where curve_dependencies derives the required indices from a configuration and the discount
 * policies, and order_curve_configurations reports its errors for a whole map. Both levels need
 * calibration instruments to have been built beforehand.
 */
#include "rates/bootstrapping/curve_order.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "curve_test_support.hpp"

namespace corvane {
namespace {

using testing::error_text;

const MarketIndex sofr(MarketIndex::Tag::SOFR), term(MarketIndex::Tag::TermSOFR3m), estr(MarketIndex::Tag::ESTR);
const MarketIndex euribor(MarketIndex::Tag::EURIBOR3m);
// Appears as COLL:EUR/USD in the error texts below.
const MarketIndex eur_in_usd = MarketIndex::collateral(Currency::EUR, Currency::USD);

TEST(CurveOrder, OrdersEveryCurveAfterItsDependencies) {
    using Deps = std::vector<std::pair<MarketIndex, std::vector<MarketIndex>>>;
    struct Case {
        const char* name;
        // A list of pairs keeps the order in which a case adds its curves, so a dependency can be
        // added after its dependants.
        Deps dependencies;
        std::vector<MarketIndex> order;  // empty with an error
        const char* error;
    };
    // A curve that names itself is not a cycle. In the chain, term needs sofr and sofr needs estr,
    // so the result is the reverse of the listing: estr, sofr, term. An index that is required but
    // has no key of its own is an error, not an extra curve.
    const Case cases[] = {
        {"no curves", {}, {}, ""},
        {"a curve on its own index only", {{sofr, {sofr}}}, {sofr}, ""},
        {"chain A needs B needs C", {{term, {term, sofr}}, {sofr, {sofr, estr}}, {estr, {estr}}}, {estr, sofr, term}, ""},
        {"shared dependency first", {{term, {sofr}}, {euribor, {sofr}}, {sofr, {}}}, {sofr, term, euribor}, ""},
        // The ordering names the first missing curve; the configurations' ordering explains it.
        {"missing collateral configuration", {{euribor, {euribor, eur_in_usd}}}, {},
         "Not found error: Curve EURIBOR3m requires COLL:EUR/USD for discounting but no curve configuration was "
         "provided for it. Add market data (pillars) and configuration for COLL:EUR/USD."},
        {"missing rate configuration", {{term, {term, sofr}}}, {},
         "Not found error: Curve TermSOFR3m requires SOFR for discounting but no curve configuration was provided for "
         "it. Add market data (pillars) and configuration for SOFR."},
        {"two curves needing each other", {{sofr, {term}}, {term, {sofr}}}, {},
         "Invalid value error: Circular dependency detected among curve specifications"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexMap<std::vector<MarketIndex>> dependencies;
        for (const auto& [index, set] : c.dependencies) dependencies.insert_or_assign(index, set);
        auto order = order_curves(dependencies);
        if (std::string(c.error).empty()) {
            ASSERT_TRUE(order.ok()) << order.error().to_string();
            // Compares the whole sequence, so it also pins curves that do not depend on each
            // other: term before euribor once sofr is placed.
            EXPECT_EQ(*order, c.order);
        } else {
            EXPECT_EQ(error_text(order), c.error);
        }
    }
}

TEST(CurveOrder, ConfigurationsWithoutInstruments) {
    const BootstrapDiscountPolicies policies{SingleCurveCSADiscountPolicy(sofr, Currency::USD), {}};
    // The calibration instruments start out unset, as they are before any build.
    CurveConfiguration configuration{{}, std::nullopt, sofr, std::nullopt, true, Interpolator::LogLinear,
                                     DayCounter::Actual360};
    EXPECT_EQ(error_text(curve_dependencies(configuration, policies)),
              "Value not set error: Calibration instruments of curve SOFR not constructed.");
    // Now the list exists but is empty, which gives a different error from a list that was never
    // constructed.
    configuration.calibration_instruments.emplace();
    EXPECT_EQ(error_text(curve_dependencies(configuration, policies)),
              "Not found error: Curve for index SOFR has no calibration instruments.");
    IndexMap<CurveConfiguration> resolved_configurations;
    resolved_configurations.insert_or_assign(sofr, configuration);
    // The error for the single configuration must come through the ordering unchanged.
    EXPECT_EQ(error_text(order_curve_configurations(resolved_configurations, policies)),
              "Not found error: Curve for index SOFR has no calibration instruments.");
    // No configurations at all is a success with an empty order, unlike a configuration without
    // instruments.
    EXPECT_TRUE(order_curve_configurations({}, policies)->empty());
}

}  // namespace
}  // namespace corvane
