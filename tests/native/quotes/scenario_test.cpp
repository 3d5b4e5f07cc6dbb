/*
 * Pins down which quotes a scenario target selects and what its shock does to them. Matching is
 * tried on bare identifier strings first; the second test then runs the same matching through a
 * store, once changing the store with apply_scenario and once returning shocked copies with
 * shocked_quotes.
 */
#include <gtest/gtest.h>

#include "quotes/scenario.hpp"

namespace corvane {
namespace {

TEST(Scenario, MatchesBySegments) {
    struct Case {
        const char* target;
        const char* identifier;
        bool matches;
    };
    // A target matches when each of its segments between underscores equals some segment of the
    // identifier, in any order and with repeats allowed. Empty segments count: "" is one empty
    // segment, found in "Swap_USD_SOFR_5Y_" because of its trailing underscore. Segments are
    // compared whole, so SOFR is not found inside TermSOFR3m.
    const Case cases[] = {
        {"OIS_USD_SOFR_1Y", "OIS_USD_SOFR_1Y", true},
        {"OIS_USD_SOFR_1Y", "OIS_USD_SOFR_1Y_Quarterly", true},
        {"OIS_USD_SOFR_1Y", "OIS_USD_SOFR_2Y", false},
        {"USD", "Swap_USD_SOFR_5Y", true},
        {"USD", "Swap_EUR_EURIBOR6m_5Y", false},
        {"usd", "Swap_USD_SOFR_5Y", false},
        {"1Y_OIS", "OIS_USD_SOFR_1Y", true},
        {"USD_USD", "OIS_USD_SOFR_1Y", true},
        {"", "OIS_USD_SOFR_1Y", false},
        {"", "Swap_USD_SOFR_5Y_", true},
        {"", "", true},
        {"USD_", "OIS_USD_SOFR_1Y", false},
        {"USD_", "Swap_USD_SOFR_5Y_", true},
        {"SOFR", "Swap_USD_TermSOFR3m_5Y", false},
    };
    for (const auto& c : cases) {
        const Scenario scenario{c.target, 0.0, ScenarioType::Absolute};
        EXPECT_EQ(scenario.matches(c.identifier), c.matches) << c.target << " vs " << c.identifier;
    }
}

TEST(Scenario, ShocksMatchingQuotes) {
    Result<QuoteStore> built = QuoteStore::from_records({Date::from_ymd(2025, 1, 15),
                                                         {{"OIS_USD_SOFR_1Y", 0.02, std::nullopt, std::nullopt},
                                                          {"OIS_USD_SOFR_2Y", 0.03, 0.029, 0.031},
                                                          {"OIS_EUR_ESTR_1Y", 0.01, std::nullopt, std::nullopt}}});
    ASSERT_TRUE(built.ok());
    QuoteStore store = std::move(built).take();

    // Absolute then relative on the same quote compose as (v + a)(1 + r); absent
    // values stay absent.
    const Scenario up{"OIS_USD_SOFR_1Y", 0.0001, ScenarioType::Absolute};
    // The segments are in reverse order and still select one quote: the 2Y quote lacks 1Y and the
    // ESTR quote lacks USD.
    const Scenario scale{"1Y_USD", 0.1, ScenarioType::Relative};
    EXPECT_EQ(*store.apply_scenario(up), 1u);
    EXPECT_EQ(*store.apply_scenario(scale), 1u);
    const Quote shocked = *store.get("OIS_USD_SOFR_1Y");
    // (0.02 + 0.0001) * 1.1 is about 0.02211. The comparison is exact, so the expected side has to
    // follow the same arithmetic.
    EXPECT_EQ(*shocked.mid, (0.02 + 0.0001) * (0.1 + 1.0));
    EXPECT_FALSE(shocked.bid.has_value() || shocked.ask.has_value());

    // A relative shock of -1 multiplies by zero. It reaches the two USD quotes, returned in store
    // order.
    const std::vector<Quote> wiped = Scenario{"USD", -1.0, ScenarioType::Relative}.shocked_quotes(store);
    ASSERT_EQ(wiped.size(), 2u);
    EXPECT_EQ(wiped[1].identifier(), "OIS_USD_SOFR_2Y");
    EXPECT_EQ(*wiped[1].mid, 0.0);
    EXPECT_EQ(*wiped[1].bid, 0.0);
    EXPECT_EQ(*store.get("OIS_USD_SOFR_2Y")->mid, 0.03);  // shocked_quotes leaves the store alone

    // Matching nothing is an error rather than a count of 0, even when the shock itself is zero.
    Result<std::size_t> none = store.apply_scenario({"JPY", 0.0, ScenarioType::Absolute});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().to_string(), "Not found error: Scenario target 'JPY' matched no quotes in the store");
    EXPECT_EQ(*store.get("OIS_EUR_ESTR_1Y")->mid, 0.01);
}

}  // namespace
}  // namespace corvane
