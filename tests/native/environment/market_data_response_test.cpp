/*
 * Exercises the slot that may hold a market data response: lookups of curves, surfaces, fixings
 * and FX rates, and the errors they give when the slot, the store or the key is absent. The
 * recording tests follow one order: start recording, call borrow_elements_mut() to register the
 * inputs on the tape, read values, stop, then run backward() and read the adjoints of the labelled
 * inputs. The tape outlives a single test, so those tests clear it before they end.
 */
#include "environment/market_data_response.hpp"

#include <gtest/gtest.h>

#include "environment_test_support.hpp"

namespace corvane {
namespace {

using testing::error_text;
using testing::sofr;
using Slot = MarketDataResponse::Slot;
using Tag = MarketIndex::Tag;

// Dereferences the validated pair without a check, so the two currencies must form a valid pair.
MarketIndex fx_index(Currency base, Currency quote) { return MarketIndex::fx_pair(*FxPair::validate(base, quote)); }
FxPair pair(Currency base, Currency quote) { return *FxPair::validate(base, quote); }

TEST(MarketDataResponse, EveryAccessorRefusesAnEmptySlot) {
    const Slot empty;
    // The text is the same whichever accessor is asked, because the empty slot is noticed before
    // the key matters.
    const std::string text = "Not found error: MarketDataResponse not available.";
    EXPECT_EQ(error_text(MarketDataResponse::curve(empty, sofr)), text);
    EXPECT_EQ(error_text(MarketDataResponse::dividend_curve(empty, sofr)), text);
    EXPECT_EQ(error_text(MarketDataResponse::credit_curve(empty, sofr)), text);
    EXPECT_EQ(error_text(MarketDataResponse::volatility_surface(empty, sofr)), text);
    EXPECT_EQ(error_text(MarketDataResponse::fx_volatility_surface(empty, pair(Currency::EUR, Currency::USD))), text);
    EXPECT_EQ(error_text(MarketDataResponse::fixing(empty, sofr, testing::reference)), text);
    EXPECT_EQ(error_text(MarketDataResponse::fx_rate(empty, Currency::EUR, Currency::USD)), text);
    // Borrowing from an empty slot does nothing: it neither fails nor creates a response.
    Slot slot;
    MarketDataResponse::borrow_elements_mut(slot);
    EXPECT_FALSE(slot.has_value());
}

TEST(MarketDataResponse, MissingKeysNameWhatWasAskedFor) {
    MarketDataResponse response;
    response.elements.volatility_surfaces.insert_or_assign(sofr, testing::surface_element(sofr));
    // One fixing on one date lets the test tell a known index on an unknown date from an unknown
    // index; both give the same form of message.
    response.fixings[sofr][testing::reference] = 0.04;
    const Slot slot = std::move(response);
    EXPECT_EQ(error_text(MarketDataResponse::curve(slot, sofr)), "Not found error: Curve for index SOFR");
    EXPECT_EQ(error_text(MarketDataResponse::dividend_curve(slot, MarketIndex::equity("A"))),
              "Not found error: Dividend curve for index EQ:A");
    EXPECT_EQ(error_text(MarketDataResponse::credit_curve(slot, MarketIndex::credit("B"))),
              "Not found error: Credit curve for index CREDIT:B");
    EXPECT_EQ(error_text(MarketDataResponse::volatility_surface(slot, Tag::ESTR)),
              "Not found error: Volatility surface for index ESTR");
    EXPECT_EQ(error_text(MarketDataResponse::fx_volatility_surface(slot, pair(Currency::EUR, Currency::USD))),
              "Not found error: Volatility surface for FX pair EURUSD");
    EXPECT_EQ(error_text(MarketDataResponse::fixing(slot, sofr, Date::from_ymd(2025, 1, 3))),
              "Not found error: Fixing for index SOFR on date 2025-01-03 not found.");
    EXPECT_EQ(error_text(MarketDataResponse::fixing(slot, Tag::ESTR, testing::reference)),
              "Not found error: Fixing for index ESTR on date 2025-01-02 not found.");
    // The response exists but its FX store was never set, so the error names the store and not the
    // pair.
    EXPECT_EQ(error_text(MarketDataResponse::fx_rate(slot, Currency::EUR, Currency::USD)),
              "Not found error: FxStore not available.");
    // The stored date still resolves, so the refusals above come from the keys and not from a
    // broken response.
    EXPECT_DOUBLE_EQ(MarketDataResponse::fixing(slot, sofr, testing::reference).value(), 0.04);
}

TEST(MarketDataResponse, FxSurfaceFallsBackToTheInversePair) {
    MarketDataResponse response;
    const MarketIndex usd_eur = fx_index(Currency::USD, Currency::EUR);
    response.elements.volatility_surfaces.insert_or_assign(usd_eur, testing::surface_element(usd_eur));
    Slot slot = response;
    // Only USD/EUR is stored. The EUR/USD request returns that surface as it stands, still under
    // its own index, and the inverted flag tells the caller to convert.
    const FxVolatilitySurface inverse = MarketDataResponse::fx_volatility_surface(slot, pair(Currency::EUR, Currency::USD)).value();
    EXPECT_TRUE(inverse.inverted);
    EXPECT_EQ(inverse.surface->market_index, usd_eur);

    const MarketIndex eur_usd = fx_index(Currency::EUR, Currency::USD);
    // With both directions stored, the direct pair wins over the inverse.
    slot->elements.volatility_surfaces.insert_or_assign(eur_usd, testing::surface_element(eur_usd));
    const FxVolatilitySurface direct = MarketDataResponse::fx_volatility_surface(slot, pair(Currency::EUR, Currency::USD)).value();
    EXPECT_FALSE(direct.inverted);
    EXPECT_EQ(direct.surface->market_index, eur_usd);
}

TEST(MarketDataResponse, BorrowElementsMutRegistersInputsOnlyWhileRecording) {
    // The same steps run with and without recording; the values must agree and only the presence
    // of tape nodes may differ.
    for (const bool recording : {false, true}) {
        MarketDataResponse response;
        response.elements.volatility_surfaces.insert_or_assign(sofr, testing::surface_element(sofr));
        response.fx.emplace();
        response.fx->insert(Currency::EUR, Currency::USD, DualFwd(1.1));
        Slot slot = std::move(response);

        if (recording) start_recording();
        // Must come after start_recording() and before the reads: registration happens here, and
        // only while the tape is recording.
        MarketDataResponse::borrow_elements_mut(slot);
        const DualFwd rate = MarketDataResponse::fx_rate(slot, Currency::EUR, Currency::USD).value();
        // The read guard is a temporary that ends with this statement, so no borrow stays open
        // behind the pillars.
        const auto pillars = slot->elements.volatility_surfaces.at(sofr).borrow()->labelled_pillars();
        stop_recording();
        EXPECT_EQ(rate.has_node(), recording);
        EXPECT_DOUBLE_EQ(rate.v(), 1.1);
        ASSERT_TRUE(pillars.has_value());
        EXPECT_EQ(pillars->at(0).second->has_node(), recording);
        // The exclusive borrow taken for registration must be released before
        // borrow_elements_mut() returns, or later reads would fault.
        EXPECT_FALSE(slot->elements.volatility_surfaces.at(sofr).element.exclusively_borrowed());
    }
    clear_tape();
}

TEST(LabelledFxRates, LabelsTheRegisteredRatesOfTheRequestedPairs) {
    // EUR/USD is asked for twice but must be labelled once, hence two labels for three pairs.
    const std::vector<CurrencyPair> pairs = {
        {Currency::EUR, Currency::USD}, {Currency::USD, Currency::JPY}, {Currency::EUR, Currency::USD}};
    MarketDataResponse response;
    response.fx.emplace();
    response.fx->insert(Currency::EUR, Currency::USD, DualFwd(1.1));
    response.fx->insert(Currency::USD, Currency::JPY, DualFwd(150.0));
    Slot slot = std::move(response);

    start_recording();
    MarketDataResponse::borrow_elements_mut(slot);
    // EUR/JPY is not stored, so it is chained through USD: 1.1 * 150 = 165.
    const DualFwd eur_jpy = MarketDataResponse::fx_rate(slot, Currency::EUR, Currency::JPY).value();
    const auto labelled = labelled_fx_rates(*slot->fx, pairs);
    stop_recording();
    // The backward pass runs after recording has stopped; the nodes already on the tape remain
    // usable.
    ASSERT_TRUE(eur_jpy.backward().ok());

    ASSERT_EQ(labelled.size(), 2u);
    EXPECT_EQ(labelled[0].first, "EUR/USD");
    EXPECT_EQ(labelled[1].first, "USD/JPY");
    // The derivative of the product with respect to one rate is the other: 150 for EUR/USD and 1.1
    // for USD/JPY.
    EXPECT_DOUBLE_EQ(labelled[0].second.adjoint().value(), 150.0);
    EXPECT_DOUBLE_EQ(labelled[1].second.adjoint().value(), 1.1);
    EXPECT_TRUE(labelled_fx_rates(*slot->fx, {}).empty());
    clear_tape();
}

// A pair read inverted or through a chain is labelled by the stored rates it is made
// of, and its derivative goes to them.
TEST(LabelledFxRates, AnInverseOrChainedPairIsLabelledByItsStoredRates) {
    MarketDataResponse response;
    response.fx.emplace();
    response.fx->insert(Currency::EUR, Currency::USD, DualFwd(1.1));
    response.fx->insert(Currency::USD, Currency::JPY, DualFwd(150.0));
    Slot slot = std::move(response);
    struct Row {
        CurrencyPair pair;
        std::vector<std::string> labels;
        std::vector<double> derivatives;
    };
    // USD/EUR is 1 / 1.1, with derivative -1 / 1.21, about -0.826. JPY/EUR is 1 / (150 * 1.1),
    // which depends on both stored rates; its labels follow the path from JPY through USD to EUR.
    const Row rows[] = {
        {{Currency::USD, Currency::EUR}, {"EUR/USD"}, {-1.0 / (1.1 * 1.1)}},
        {{Currency::JPY, Currency::EUR}, {"USD/JPY", "EUR/USD"}, {-1.0 / (150.0 * 150.0 * 1.1), -1.0 / (150.0 * 1.1 * 1.1)}},
    };
    for (const Row& row : rows) {
        start_recording();
        // The slot is reused between rows, so its rates are registered again on the tape started
        // for this row.
        MarketDataResponse::borrow_elements_mut(slot);
        const DualFwd rate = MarketDataResponse::fx_rate(slot, row.pair.base, row.pair.quote).value();
        const auto labelled = labelled_fx_rates(*slot->fx, {row.pair});
        stop_recording();
        ASSERT_TRUE(rate.backward().ok());
        ASSERT_EQ(labelled.size(), row.labels.size());
        for (std::size_t i = 0; i < labelled.size(); ++i) {
            EXPECT_EQ(labelled[i].first, row.labels[i]);
            EXPECT_NEAR(labelled[i].second.adjoint().value(), row.derivatives[i], 1e-15);
        }
        // Adjoints and nodes of this row must not carry into the next.
        clear_tape();
    }
}

TEST(FindCurveForCurrency, SkipsOtherCurrenciesAndNonRateIndices) {
    DiscountCurveMap curves;
    // Only SOFR and TermSOFR3m should match USD. The others are a rate index of another currency,
    // or indices of kinds the search passes over even when "USD" is their name.
    const MarketIndex indices[] = {
        Tag::ESTR, MarketIndex::collateral(Currency::USD, Currency::EUR), MarketIndex::equity("USD"),
        MarketIndex::fx_pair(pair(Currency::USD, Currency::EUR)), MarketIndex::credit("USD"),
        MarketIndex::other("USD"), Tag::VIX, Tag::SOFR, Tag::TermSOFR3m,
    };
    for (const MarketIndex& index : indices) curves.insert_or_assign(index, CurveElement{index, testing::flat_curve()});

    auto position = curves.cbegin();
    // The search advances the iterator past its match, so calling it again with the same iterator
    // continues to the next one.
    const CurveElement* first = find_curve_for_currency(position, curves.cend(), Currency::USD);
    const CurveElement* second = find_curve_for_currency(position, curves.cend(), Currency::USD);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Either order is accepted, so the test does not depend on how the map iterates.
    std::vector<MarketIndex> found = {first->market_index, second->market_index};
    EXPECT_TRUE((found == std::vector<MarketIndex>{Tag::SOFR, Tag::TermSOFR3m}) ||
                (found == std::vector<MarketIndex>{Tag::TermSOFR3m, Tag::SOFR}));
    // Nothing is left after the two matches, and an exhausted search returns null.
    EXPECT_EQ(find_curve_for_currency(position, curves.cend(), Currency::USD), nullptr);

    auto chf = curves.cbegin();
    EXPECT_EQ(find_curve_for_currency(chf, curves.cend(), Currency::CHF), nullptr);
}

TEST(MarketDataResponse, FxOptionPairAndFixedErrors) {
    EXPECT_EQ(fx_option_pair(fx_index(Currency::EUR, Currency::USD)).value(), pair(Currency::EUR, Currency::USD));
    EXPECT_EQ(error_text(fx_option_pair(sofr)), "Invalid value error: Invalid Market Index for FXEuropeanOption");

    // The first two texts differ only in the final full stop, so the two errors cannot be swapped
    // for each other.
    const std::pair<CoreError, const char*> errors[] = {
        {dcf_response_missing_error(), "Not found error: MarketDataResponse not available."},
        {evaluator_response_missing_error(), "Not found error: MarketDataResponse not available"},
        {dcf_missing_index_error(), "Not found error: A market index must be set to price floating rate coupons."},
        {dcf_missing_pv_error(), "Value not set error: PV value"},
        {missing_pillars_error(), "Value not set error: Pillars"},
        {calibration_expiry_missing_error("Q1"), "Invalid value error: Calibration instrument Q1 has no option expiry"},
        {calibration_tenor_missing_error("Q1"),
         "Invalid value error: Calibration instrument Q1 has no tenor (required for cube lookup)"},
    };
    for (const auto& [error, text] : errors) EXPECT_EQ(error.to_string(), text);
}

}  // namespace
}  // namespace corvane
