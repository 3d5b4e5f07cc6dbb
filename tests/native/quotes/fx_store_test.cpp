/*
 * Checks the store of exchange rates: direct, inverse and chained rates, their derivatives on the
 * tape, and the consistency check for a market. A rate between two currencies is read from a
 * stored pair, from its inverse, or by multiplying and dividing along a chain of pairs. Building a
 * store accepts contradictory or unusable rates, which are refused only by check_rates.
 * Derivatives need recording to be on when the rates are stored, or the rates to be registered on
 * the tape afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "quotes/fx_store.hpp"

namespace corvane {
namespace {

// The tape is shared state outside the store, so each test starts recording on its own and clears
// the tape when it ends.
class FxStoreTest : public ::testing::Test {
protected:
    void SetUp() override { start_recording(); }
    void TearDown() override {
        stop_recording();
        clear_tape();
    }
};

// One sweep from `result`; the derivative with respect to each input, in order.
std::vector<double> sensitivities(const DualFwd& result, const std::vector<DualFwd>& inputs) {
    // The sweep has to come before the adjoints are read. An input without an adjoint contributes
    // NaN, which keeps the positions aligned and makes a later comparison fail.
    EXPECT_TRUE(result.backward().ok());
    std::vector<double> out;
    for (const DualFwd& input : inputs) {
        Result<double> adjoint = input.adjoint();
        EXPECT_TRUE(adjoint.ok());
        out.push_back(adjoint.ok() ? *adjoint : std::nan(""));
    }
    return out;
}

// Neither record joins EUR and JPY directly, so that rate has to go through USD.
const std::vector<FxRateRecord> kEurUsdJpy = {{Currency::EUR, Currency::USD, 1.10},
                                              {Currency::USD, Currency::JPY, 150.0}};

TEST_F(FxStoreTest, ChainsWithSensitivities) {
    struct Case {
        Currency base, quote;
        double value, d_eurusd, d_usdjpy;
    };
    const double r1 = 1.10, r2 = 150.0;
    // EUR to JPY is 1.1 x 150 = 165, and the derivative by each rate is the other rate. The
    // opposite direction is 1/165, with both derivatives negative. USD to EUR uses one rate only,
    // so its derivative by USD/JPY must be exactly 0, as the tolerance scales with the expected
    // value and becomes 0 too.
    const Case cases[] = {
        {Currency::EUR, Currency::JPY, r1 * r2, r2, r1},
        {Currency::JPY, Currency::EUR, 1.0 / r1 / r2, -1.0 / (r1 * r1 * r2), -1.0 / (r1 * r2 * r2)},
        {Currency::USD, Currency::EUR, 1.0 / r1, -1.0 / (r1 * r1), 0.0},
    };
    for (const auto& c : cases) {
        // Every case gets its own recording, and the store is built after it starts so that its
        // rates have nodes.
        start_recording();
        const FxStore store = FxStore::from_rate_records(kEurUsdJpy);
        // Reading a pair in its stored direction gives the stored rate with its node, which can
        // serve as the input to differentiate by.
        const DualFwd eurusd = *store.rate(Currency::EUR, Currency::USD);
        const DualFwd usdjpy = *store.rate(Currency::USD, Currency::JPY);
        ASSERT_TRUE(eurusd.has_node() && usdjpy.has_node());
        const DualFwd rate = *store.rate(c.base, c.quote);
        EXPECT_NEAR(rate.v(), c.value, 1e-12 * c.value);
        const std::vector<double> d = sensitivities(rate, {eurusd, usdjpy});
        EXPECT_NEAR(d[0], c.d_eurusd, 1e-12 * std::abs(c.d_eurusd));
        EXPECT_NEAR(d[1], c.d_usdjpy, 1e-12 * std::abs(c.d_usdjpy));
    }

    const FxStore store = FxStore::from_rate_records(kEurUsdJpy);
    // Equal currencies need no stored rate: even an empty store answers 1, as a constant without a
    // tape node.
    const DualFwd same = *FxStore().rate(Currency::EUR, Currency::EUR);
    EXPECT_EQ(same.v(), 1.0);
    EXPECT_FALSE(same.has_node());

    Result<DualFwd> missing = store.rate(Currency::CHF, Currency::USD);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().to_string(), "Not found error: No exchange rate path between CHF and USD");

    // Fresh tape: the stored rates become new leaves and chains differentiate again.
    FxStore copy = store;
    start_recording();
    // Registration must follow the new recording and precede the reads below. A rate read earlier
    // would not belong to the new leaves, and its adjoint would not be the one wanted.
    copy.register_ad_inputs();
    const DualFwd fresh = *copy.rate(Currency::EUR, Currency::USD);
    EXPECT_TRUE(fresh.has_node());
    EXPECT_EQ(sensitivities(*copy.rate(Currency::EUR, Currency::JPY), {fresh})[0], r2);
}

// Every valuation's response starts from an empty store: it reads as one before
// anything is stored, and a copy of it stores on its own.
TEST_F(FxStoreTest, AnEmptyStoreKnowsOnlyEqualCurrencies) {
    const FxStore empty;
    EXPECT_EQ(empty.rate(Currency::EUR, Currency::EUR)->v(), 1.0);
    // The chain between equal currencies is an empty list and not an error, unlike the missing
    // path below.
    EXPECT_TRUE(empty.chain(Currency::EUR, Currency::EUR)->empty());
    const char* no_path = "Not found error: No exchange rate path between EUR and USD";
    EXPECT_EQ(empty.rate(Currency::EUR, Currency::USD).error().to_string(), no_path);
    EXPECT_EQ(empty.chain(Currency::EUR, Currency::USD).error().to_string(), no_path);
    EXPECT_TRUE(empty.stored_pairs().empty());

    // Inserting into the copy must leave the original empty, which the last two checks confirm.
    FxStore filled = empty;
    filled.insert(Currency::USD, Currency::EUR, DualFwd(0.9));
    EXPECT_DOUBLE_EQ(filled.rate(Currency::EUR, Currency::USD)->v(), 1.0 / 0.9);
    EXPECT_TRUE(empty.empty());
    EXPECT_FALSE(empty.rate(Currency::EUR, Currency::USD).ok());
}

// The store keeps each pair as given, the inverse pair too, whatever the two say;
// check_rates refuses the later of two that disagree, naming the earlier first.
TEST_F(FxStoreTest, InversePairsAreKeptAndCheckedForAMarket) {
    // EUR/USD is given twice and the later 1.25 wins. Its inverse is 0.8, and the stored USD/EUR
    // of 0.8001 is close enough for check_rates to accept. Each direction is still read from its
    // own record, not from the inverse of the other.
    const FxStore both = FxStore::from_rate_records({{Currency::EUR, Currency::USD, 1.0},
                                                     {Currency::EUR, Currency::USD, 1.25},
                                                     {Currency::USD, Currency::EUR, 0.8001},
                                                     {Currency::GBP, Currency::USD, 1.25}});
    EXPECT_EQ(both.rate(Currency::EUR, Currency::USD)->v(), 1.25);
    EXPECT_EQ(both.rate(Currency::USD, Currency::EUR)->v(), 0.8001);
    EXPECT_EQ(both.rate(Currency::EUR, Currency::GBP)->v(), 1.25 / 1.25);
    EXPECT_TRUE(both.check_rates().ok());

    // The message inverts the rate it names first: 1 / 11.7 = 0.0854701 against 0.09. With the
    // records swapped it is 1 / 0.09 = 11.1111 against 11.7.
    const char* refused =
        "Invalid value error: FX rates EUR/NOK 11.7 and NOK/EUR 0.09 contradict each other: the inverse of 11.7 is "
        "0.0854701, not 0.09; keep the record of the rate you mean and remove the other (a pair's inverse is read from its "
        "rate)";
    const char* refused_other_way =
        "Invalid value error: FX rates NOK/EUR 0.09 and EUR/NOK 11.7 contradict each other: the inverse of 0.09 is "
        "11.1111, not 11.7; keep the record of the rate you mean and remove the other (a pair's inverse is read "
        "from its rate)";
    const FxRateRecord eurnok{Currency::EUR, Currency::NOK, 11.7}, nokeur{Currency::NOK, Currency::EUR, 0.09};
    // The rates read back are the same in both orders; only the message depends on which record
    // came first.
    for (const auto& [records, shown] : {std::pair{std::vector{eurnok, nokeur}, refused},
                                         std::pair{std::vector{nokeur, eurnok}, refused_other_way}}) {
        const FxStore kept = FxStore::from_rate_records(records);
        EXPECT_EQ(kept.rate(Currency::EUR, Currency::NOK)->v(), 11.7);
        EXPECT_EQ(kept.rate(Currency::NOK, Currency::EUR)->v(), 0.09);
        EXPECT_EQ(kept.check_rates().error().to_string(), shown);
    }
    // Given again later, the first record is the later one.
    FxStore again = FxStore::from_rate_records({eurnok, nokeur});
    // The value does not change, but storing the pair again makes it the latest record, so NOK/EUR
    // is now named first.
    again.insert(Currency::EUR, Currency::NOK, DualFwd(11.7));
    EXPECT_EQ(again.check_rates().error().to_string(), refused_other_way);
}

// Two equally short chains EUR -> USD (through GBP, 1.105, and through JPY, 1.0667):
// the one through GBP, first by its code, in every order of the records.
TEST_F(FxStoreTest, ChainsDoNotDependOnTheOrderOfTheRecords) {
    std::vector<FxRateRecord> records = {{Currency::EUR, Currency::GBP, 0.85},
                                         {Currency::GBP, Currency::USD, 1.30},
                                         {Currency::EUR, Currency::JPY, 160.0},
                                         {Currency::USD, Currency::JPY, 150.0}};
    // A chain lists its pairs in the direction in which they are stored.
    const std::vector<std::pair<Currency, Currency>> via_gbp = {{Currency::EUR, Currency::GBP},
                                                                {Currency::GBP, Currency::USD}};
    // The stored pairs are listed by currency code, whatever the order of insertion.
    const std::vector<std::pair<Currency, Currency>> listed = {
        {Currency::EUR, Currency::GBP}, {Currency::EUR, Currency::JPY},
        {Currency::GBP, Currency::USD}, {Currency::USD, Currency::JPY}};
    // next_permutation visits every order only when it starts from the sorted one and uses the
    // same comparison. The four rates are distinct, so all 24 orders are tried.
    std::sort(records.begin(), records.end(), [](const FxRateRecord& a, const FxRateRecord& b) { return a.rate < b.rate; });
    do {
        const FxStore store = FxStore::from_rate_records(records);
        EXPECT_EQ(store.rate(Currency::EUR, Currency::USD)->v(), 0.85 * 1.30);
        // The way back divides by the rates from the far end, GBP/USD first. The comparison is
        // exact, so the order of the divisions matters as well as the value.
        EXPECT_EQ(store.rate(Currency::USD, Currency::EUR)->v(), 1.0 / 1.30 / 0.85);
        EXPECT_EQ(*store.chain(Currency::EUR, Currency::USD), via_gbp);
        EXPECT_EQ(store.stored_pairs(), listed);
    } while (std::next_permutation(records.begin(), records.end(),
                                   [](const FxRateRecord& a, const FxRateRecord& b) { return a.rate < b.rate; }));
}

TEST_F(FxStoreTest, KeepsRatesThatCannotBeInvertedAndRefusesThemForAMarket) {
    struct Case {
        double rate;
        const char* shown;
    };
    // Zero, a negative number, NaN and infinity each fail the rule of a positive finite rate. NaN
    // needs its own test because it passes no comparison.
    const Case cases[] = {
        {0.0, "Invalid value error: FX rate EUR/USD must be a positive finite number, got 0"},
        {-1.1, "Invalid value error: FX rate EUR/USD must be a positive finite number, got -1.1"},
        {std::numeric_limits<double>::quiet_NaN(),
         "Invalid value error: FX rate EUR/USD must be a positive finite number, got NaN"},
        {std::numeric_limits<double>::infinity(),
         "Invalid value error: FX rate EUR/USD must be a positive finite number, got inf"},
    };
    for (const auto& c : cases) {
        // The USD/USD record comes first with the same bad rate, yet the error names EUR/USD,
        // which shows that the pair of equal currencies is passed over.
        const FxStore built = FxStore::from_rate_records({{Currency::USD, Currency::USD, c.rate},
                                                          {Currency::EUR, Currency::USD, c.rate}});
        // NaN is unequal to itself, so it is recognised with isnan instead of an equality check.
        EXPECT_TRUE(std::isnan(c.rate) ? std::isnan(built.rate(Currency::EUR, Currency::USD)->v())
                                       : built.rate(Currency::EUR, Currency::USD)->v() == c.rate);
        EXPECT_EQ(built.check_rates().error().to_string(), c.shown);
        // A currency paired with itself is never read, so never refused.
        FxStore store;
        // The pair of equal currencies is still stored and listed; only the check leaves it out.
        fx_store_insert(store, Currency::USD, Currency::USD, DualFwd(c.rate));
        EXPECT_EQ(store.stored_pairs().size(), 1u);
        EXPECT_TRUE(store.check_rates().ok());
    }
}

}  // namespace
}  // namespace corvane
