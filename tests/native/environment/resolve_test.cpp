/*
 * Checks how a PricingEnvironment answers a MarketDataRequest: which curves, surfaces, fixings,
 * exchange rates, pricer configurations and calibration quotes reach the MarketDataResponse, and
 * how the error reads when something required is absent. Most tests start from environment(),
 * whose maps are filled by hand, so they resolve without a build. The calibration test instead
 * sets quotes, configurations and a scenario through PricingEnvironmentBuilder and builds before
 * it resolves. Errors are mostly compared as whole strings, so a change of wording in the resolver
 * has to be carried over here.
 */
#include <gtest/gtest.h>

#include "environment_test_support.hpp"
#include "volatility/calibration_basket_selection.hpp"

namespace corvane {
namespace {

using testing::error_text;
using testing::sofr;
using Kind = MarketDataElementKind;
using Tag = MarketIndex::Tag;

// ESTR has a discount curve in environment() but no surface and no fixing, which makes it the
// index for several of the missing cases.
const MarketIndex estr = Tag::ESTR;
// The one date on which environment() holds a SOFR fixing; any other date is a miss.
const Date fixing_date = Date::from_ymd(2024, 12, 31);

// An environment whose maps are filled directly: SOFR and ESTR curves, a SOFR
// surface, a credit curve; fixings of SOFR; EUR/USD spot; a Swap pricer.
PricingEnvironment environment() {
    PricingEnvironment env = PricingEnvironmentBuilder::create();
    // The empty-request test reads this level back from the response.
    env.quote_level = Level::Ask;
    env.element_maps.discount_curves.insert_or_assign(sofr, CurveElement{sofr, testing::flat_curve()});
    env.element_maps.discount_curves.insert_or_assign(estr, CurveElement{estr, testing::flat_curve(0.97)});
    env.element_maps.volatility_surfaces.insert_or_assign(sofr, testing::surface_element(sofr));
    const MarketIndex acme = MarketIndex::credit("ACME");
    env.element_maps.credit_curves.insert_or_assign(acme, CreditCurveElement{acme, testing::flat_curve(), 0.4});
    env.fixings.add(sofr, fixing_date, 0.043);
    // Only EUR to USD is stored, so a USD to EUR rate has to come from the inverse, 1 / 1.1.
    env.fx.insert(Currency::EUR, Currency::USD, DualFwd(1.1));
    env.pricer_configurations.push_back(
        {InstrumentType::Swap, PricerImplementation{PricerImplementation::DiscountedCashflow{}}, {}});
    return env;
}

// A request that sets nothing and one that sets empty lists must resolve alike. The fx store is
// then present but empty, while the calibration quotes are null.
TEST(Resolve, EmptyRequestGivesEmptyResponseAtTheEnvironmentsLevel) {
    for (const MarketDataRequest& request :
         {MarketDataRequest(), MarketDataRequest().with_elements({}).with_fixings({}).with_fx_pairs({})}) {
        // The environment is a temporary that is gone after this statement, so the response has to
        // own or share whatever is read from it below.
        const MarketDataResponse response = environment().resolve(request).value();
        EXPECT_TRUE(response.elements.discount_curves.empty());
        EXPECT_TRUE(response.elements.volatility_surfaces.empty());
        EXPECT_TRUE(response.fixings.empty());
        // An assertion rather than an expectation, because the next line dereferences the
        // optional.
        ASSERT_TRUE(response.fx.has_value());
        EXPECT_TRUE(response.fx->empty());
        EXPECT_TRUE(response.pricer_configurations.empty());
        EXPECT_EQ(response.calibration_quotes, nullptr);
        EXPECT_EQ(response.quote_level, Level::Ask);
    }
}

// A resolved element must be the environment's own object, held through a shared handle, and not a
// copy of equal content. Asking for the same curve again, as required or as optional, adds no
// second entry.
TEST(Resolve, ElementsShareTheEnvironmentsHandles) {
    const PricingEnvironment env = environment();
    // The SOFR discount curve is asked for three times, twice as required and once if available,
    // and still gives the single entry counted below. The SOFR dividend curve and the ACME equity
    // curve are absent, which is no error for the IfAvailable kinds.
    const MarketDataRequest request = MarketDataRequest().with_elements(
        {{Kind::DiscountCurve, sofr}, {Kind::VolatilitySurface, sofr}, {Kind::DiscountCurve, sofr},
         {Kind::DividendCurveIfAvailable, sofr}, {Kind::CreditCurve, MarketIndex::credit("ACME")},
         {Kind::DiscountCurveIfAvailable, MarketIndex::equity("ACME")}, {Kind::DiscountCurveIfAvailable, sofr}});
    const MarketDataResponse response = env.resolve(request).value();
    // The optional curves the environment lacks are left out; the one it has is there.
    EXPECT_EQ(response.elements.discount_curves.size(), 1u);
    EXPECT_TRUE(response.elements.discount_curves.at(sofr).curve.shares_with(env.element_maps.discount_curves.at(sofr).curve));
    EXPECT_TRUE(response.elements.volatility_surfaces.at(sofr).element.shares_with(
        env.element_maps.volatility_surfaces.at(sofr).element));
    EXPECT_TRUE(response.elements.dividend_curves.empty());
    EXPECT_EQ(response.elements.credit_curves.at(MarketIndex::credit("ACME")).recovery, 0.4);
}

// A request short of collateral curves is told each of them once, the first named by
// the error; a market with no curve configurations builds under no other CSA.
TEST(Resolve, MissingCollateralCurvesAreNamedTogether) {
    // The first currency is that of the cashflows and the second that of the collateral, so this
    // index prints as COLL:EUR/USD.
    const MarketIndex eur = MarketIndex::collateral(Currency::EUR, Currency::USD);
    const MarketIndex gbp = MarketIndex::collateral(Currency::GBP, Currency::USD);
    // EUR appears twice to show that a repeated miss is reported once. JPY is wanted only if
    // available, so its absence must not be reported at all.
    const MarketDataRequest request = MarketDataRequest().with_elements(
        {{Kind::DiscountCurve, sofr}, {Kind::DiscountCurve, eur}, {Kind::DiscountCurve, gbp},
         {Kind::DiscountCurve, eur},
         {Kind::DiscountCurveIfAvailable, MarketIndex::collateral(Currency::JPY, Currency::USD)}});
    const std::string text = error_text(environment().resolve(request));
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the text begins with this phrase.
    EXPECT_EQ(text.rfind("no curve for COLL:EUR/USD, which discounts EUR cashflows collateralised in USD", 0), 0u)
        << text;
    // Each missing curve contributes one "which discounts" phrase, so counting the phrase counts
    // the curves named: EUR and GBP make 2. Each search starts one past the last match, which
    // keeps the loop moving until npos.
    std::size_t curves = 0;
    for (std::size_t k = text.find(", which discounts "); k != std::string::npos;
         k = text.find(", which discounts ", k + 1))
        ++curves;
    EXPECT_EQ(curves, 2u) << text;
    EXPECT_NE(text.find("; no curve either for COLL:GBP/USD, which discounts GBP cashflows"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("COLL:JPY"), std::string::npos) << text;
    EXPECT_EQ(text.find("csa_policy="), std::string::npos) << text;
}

// Each kind has its own wording. For a surface or a cube the message also shows the configuration
// to give, with an example quote fitted to the index: ESTR leads to an EUR quote, SOFR to a USD
// one.
TEST(Resolve, MissingElementsFailByKind) {
    struct Case {
        Kind kind;
        MarketIndex index;
        const char* error;
    };
    const Case cases[] = {
        {Kind::DiscountCurve, Tag::SONIA, "Not found error: Discount curve not found for index SONIA"},
        {Kind::DividendCurve, sofr, "Not found error: Dividend curve not found for index SOFR"},
        {Kind::CreditCurve, MarketIndex::credit("X"), "Not found error: Credit curve not found for index CREDIT:X"},
        {Kind::VolatilitySurface, estr, "Not found error: Volatility surface not found for index ESTR; give the "
                                        "PricingContext "
                                        "volatility_surfaces=[VolatilitySurfaceConfiguration.from_dict({\"market_index\": "
                                        "\"ESTR\", \"quotes\": [...]})] on caplet quotes such as "
                                        "CapletFloorlet_EUR_ESTR_3M_1Y_ATM_Straddle_Normal"},
        {Kind::VolatilityCube, sofr, "Not found error: Volatility cube not found for index SOFR; give the "
                                     "PricingContext "
                                     "volatility_cubes=[VolatilityCubeConfiguration.from_dict({\"market_index\": "
                                     "\"SOFR\", \"volatility_type\": \"Normal\", \"quotes\": [...]})] on swaption "
                                     "quotes such as Swaption_USD_SOFR_1Y_5Y_ATM_Normal"},
        {Kind::Simulation, sofr, "Not found error: Simulation not found for index SOFR"},
    };
    const PricingEnvironment env = environment();
    // Taken before the first resolve, as the baseline that each failed request has to return to.
    const long holders_before = env.element_maps.discount_curves.at(sofr).curve.holders();
    for (const Case& c : cases) {
        // The SOFR curve, which exists, is listed before the missing element, so a resolver that
        // works in order has already found one handle when it fails.
        const auto request = MarketDataRequest().with_elements({{Kind::DiscountCurve, sofr}, {c.kind, c.index}});
        EXPECT_EQ(error_text(env.resolve(request)), c.error);
        // An unchanged count shows that a failed resolve leaves no extra holder of the curve
        // behind.
        EXPECT_EQ(env.element_maps.discount_curves.at(sofr).curve.holders(), holders_before) << c.error;
    }
}

// The last field of a FixingRequirement says whether a missing fixing may be left out. When the
// same fixing is asked for both ways, the strict requirement wins: ESTR allowed and then required
// is an error.
TEST(Resolve, FixingsMayBeDroppedOnlyWhenAllowed) {
    struct Case {
        const char* name;
        std::vector<FixingRequirement> fixings;
        std::string error;  // empty: resolves
        // Number of SOFR fixings expected in the response; not read for the cases that expect an
        // error.
        std::size_t sofr_fixings;
    };
    const Date other_date = Date::from_ymd(2024, 12, 30);
    // In the last case SOFR misses 2024-12-30 and 2024-12-27, requested in that order. The message
    // sorts them, so it opens with 2024-12-27 and then lists both, before it turns to the one
    // missing for ESTR.
    const Case cases[] = {
        {"present twice", {{sofr, fixing_date, false}, {sofr, fixing_date, true}}, "", 1},
        {"missing date allowed", {{sofr, other_date, true}, {sofr, fixing_date, false}}, "", 1},
        {"missing index allowed", {{estr, fixing_date, true}}, "", 0},
        {"missing date required", {{sofr, other_date, false}},
         "Not found error: Fixings of index SOFR for date 2024-12-30 not found in fixings data.", 0},
        // The message names the date even when the store has no fixing of the index.
        {"missing index required", {{estr, fixing_date, true}, {estr, fixing_date, false}},
         "Not found error: Fixings of index ESTR for date " + fixing_date.to_string() +
             " not found in fixings data. The context's FixingStore holds no fixing of ESTR: add them to it.",
         0},
        // Every required fixing missing is named in one refusal, each index's own.
        {"missing on two indices",
         {{sofr, other_date, false}, {estr, fixing_date, false}, {sofr, Date::from_ymd(2024, 12, 27), false}},
         "Not found error: Fixings of index SOFR for date 2024-12-27 not found in fixings data. 2 fixings of SOFR "
         "are missing: 2024-12-27, 2024-12-30. 1 fixing of ESTR is missing: " + fixing_date.to_string() +
             ". The context's FixingStore holds no fixing of ESTR: add them to it.",
         0},
    };
    for (const Case& c : cases) {
        const Result<MarketDataResponse> response = environment().resolve(MarketDataRequest().with_fixings(c.fixings));
        if (!c.error.empty()) {
            EXPECT_EQ(error_text(response), c.error) << c.name;
            // A failed result has no response to inspect, so the checks below are for the
            // resolving cases only.
            continue;
        }
        ASSERT_TRUE(response.ok()) << c.name;
        const auto series = response->fixings.find(sofr);
        // An index without a series counts as 0, which is what a dropped fixing should leave.
        EXPECT_EQ(series == response->fixings.end() ? 0u : series->second.size(), c.sofr_fixings) << c.name;
        // The environment has no ESTR fixing, so a dropped ESTR requirement must not leave an
        // empty series behind.
        EXPECT_FALSE(response->fixings.contains(estr)) << c.name;
    }
}

// One stored rate answers both directions of EUR/USD, and a currency against itself is 1 although
// no JPY rate is stored. A pair without a path, or an instrument type without a pricer, fails the
// request.
TEST(Resolve, FxPairsAndPricerConfigurations) {
    const auto request =
        MarketDataRequest()
            .with_fx_pairs({{Currency::EUR, Currency::USD}, {Currency::USD, Currency::EUR}, {Currency::JPY, Currency::JPY}})
            .with_instrument_types({InstrumentType::Swap});
    const MarketDataResponse response = environment().resolve(request).value();
    const MarketDataResponse::Slot slot = response;
    EXPECT_DOUBLE_EQ(MarketDataResponse::fx_rate(slot, Currency::EUR, Currency::USD)->v(), 1.1);
    EXPECT_DOUBLE_EQ(MarketDataResponse::fx_rate(slot, Currency::USD, Currency::EUR)->v(), 1.0 / 1.1);
    EXPECT_DOUBLE_EQ(MarketDataResponse::fx_rate(slot, Currency::JPY, Currency::JPY)->v(), 1.0);
    EXPECT_EQ(response.pricer_configurations.at(InstrumentType::Swap).instrument_type, InstrumentType::Swap);
    // The response keeps the market's own rate, which the inverse is read from.
    const MarketDataResponse inverse =
        environment().resolve(MarketDataRequest().with_fx_pairs({{Currency::USD, Currency::EUR}})).value();
    // The chain lists the stored pairs that a rate is read through. USD to EUR was asked for, yet
    // the chain holds EUR to USD, so the inverse is taken on reading and not stored.
    EXPECT_EQ(*inverse.fx->chain(Currency::USD, Currency::EUR),
              (std::vector<std::pair<Currency, Currency>>{{Currency::EUR, Currency::USD}}));

    // Neither currency is in the store. The hint names the spot as CHF/JPY, although the request
    // had JPY first.
    EXPECT_EQ(error_text(environment().resolve(MarketDataRequest().with_fx_pairs({{Currency::JPY, Currency::CHF}}))),
              "Not found error: No exchange rate path between JPY and CHF; give the CHF/JPY spot in the FxStore "
              "(the PricingContext's `fx=`)");
    // Only Swap has a pricer configuration in environment(), so CapFloor is a miss.
    EXPECT_EQ(error_text(environment().resolve(MarketDataRequest().with_instrument_types({InstrumentType::CapFloor}))),
              "Not found error: Pricer configuration not found for instrument type CapFloor; give the "
              "PricingContext pricer_configurations=[PricerConfiguration.from_dict({\"instrument_type\": "
              "\"CapFloor\", \"pricer\": ...})] with the pricer that values it");
}

TEST(Resolve, CalibrationQuotesComeFromTheRequestedSource) {
    // Each builder call takes the environment by move and returns the extended one, so env has to
    // be assigned again at every step.
    PricingEnvironment env = PricingEnvironmentBuilder::with_quotes(PricingEnvironmentBuilder::create(),
                                                                    testing::market_quotes());
    env = PricingEnvironmentBuilder::with_volatility_surface_configurations(std::move(env), {testing::sofr_surface()});
    env = PricingEnvironmentBuilder::with_curve_configurations(std::move(env), {testing::sofr_curve()});
    // The 1Y caplet mid of 0.26 checked further down has this absolute shift of 0.01 in it, so
    // calibration reads quotes after scenarios are applied.
    env = PricingEnvironmentBuilder::with_scenarios(std::move(env), {{testing::caplet("1Y"), 0.01, ScenarioType::Absolute}});
    // The resolves below depend on a successful build, so the test stops here if it fails.
    ASSERT_TRUE(env.build().ok());
    const ModelCalibrationConfiguration calibration{{CalibrationSource::Kind::Surface, sofr}, {}};

    // Naming the surface as calibration source does not request it: without a VolatilitySurface
    // element the resolve fails, even though the surface is configured. No entry was passed with
    // the calibration, so the message ends without an "asked by" part.
    EXPECT_EQ(error_text(env.resolve(MarketDataRequest().with_calibration(calibration))),
              "Not found error: Volatility surface not found for index SOFR; give the PricingContext "
              "volatility_surfaces=[VolatilitySurfaceConfiguration.from_dict({\"market_index\": \"SOFR\", "
              "\"quotes\": [...]})] on caplet quotes such as CapletFloorlet_USD_SOFR_3M_1Y_ATM_Straddle_Normal");

    const MarketDataResponse response =
        env.resolve(
               MarketDataRequest().with_calibration(calibration).with_elements({{Kind::VolatilitySurface, sofr}}))
            .value();
    ASSERT_NE(response.calibration_quotes, nullptr);
    EXPECT_EQ(response.calibration_quotes->size(), 2u);
    EXPECT_EQ(response.calibration_quotes->reference_date(), testing::reference);
    EXPECT_DOUBLE_EQ(*response.calibration_quotes->get(testing::caplet("1Y"))->mid, 0.26);

    // A later request shares the basket's quotes as read while the market still
    // quotes them so; a quote changed since (without a build) is read afresh.
    const MarketDataRequest request =
        MarketDataRequest().with_calibration(calibration).with_elements({{Kind::VolatilitySurface, sofr}});
    // Compares the handles and not their contents: an equal but separate set of quotes would fail.
    EXPECT_EQ(env.resolve(request).value().calibration_quotes, response.calibration_quotes);
    // Puts a mid of 0.27 in place of 0.26 straight into the scenario quotes, with no build in
    // between, so the resolver itself has to notice that the quotes it shared before are out of
    // date.
    env.scenario_quotes->insert(
        Quote{parse_quote_identifier(testing::caplet("1Y"), '_').take(), 0.27, std::nullopt, std::nullopt});
    const MarketDataResponse moved = env.resolve(request).value();
    EXPECT_DOUBLE_EQ(*moved.calibration_quotes->get(testing::caplet("1Y"))->mid, 0.27);
    // Resolving once more must still give 0.27 and not fall back to the earlier 0.26.
    EXPECT_DOUBLE_EQ(*env.resolve(request).value().calibration_quotes->get(testing::caplet("1Y"))->mid, 0.27);
}

// The entry that asks for a calibration is named with its missing surface or cube, and
// with no other missing element.
TEST(Resolve, AMissingCalibrationSourceNamesTheEntryThatAskedForIt) {
    const PricingEnvironment env = environment();
    const ModelCalibrationConfiguration calibration{{CalibrationSource::Kind::Cube, sofr}, {}};
    // Both fields show up in the error: the instrument type names the configuration and the index
    // names its model.
    const PricerModelEntry asker{InstrumentType::EuropeanSwaption, sofr};
    // Resolves the calibration together with the given elements and returns the error text. No
    // call can succeed, since environment() holds no cube for the calibration.
    const auto asked = [&](std::vector<MarketDataElement> elements) {
        return error_text(
            env.resolve(MarketDataRequest().with_calibration(calibration, asker).with_elements(std::move(elements))));
    };
    // The plain message for the same missing cube, without a calibration; the version with an
    // asker must be this text plus a suffix.
    const std::string cube = error_text(env.resolve(MarketDataRequest().with_elements({{Kind::VolatilityCube, sofr}})));
    EXPECT_EQ(asked({{Kind::VolatilityCube, sofr}}),
              cube + "; asked by the PricerConfiguration for EuropeanSwaption, whose model for SOFR calibrates on it");
    // The calibration's cube, not requested as an element, is named with its asker too.
    EXPECT_EQ(asked({}), asked({{Kind::VolatilityCube, sofr}}));
    // A surface or a cube of another index is not the calibration's.
    for (const MarketDataElement& other : {MarketDataElement{Kind::VolatilitySurface, estr},
                                           MarketDataElement{Kind::VolatilityCube, estr}}) {
        const std::string text = asked({other});
        // Both the other element and the calibration's cube are missing here, yet the text equals
        // that of a request without calibration, so the missing element is the one reported.
        EXPECT_EQ(text, error_text(env.resolve(MarketDataRequest().with_elements({other}))));
        EXPECT_EQ(text.find("asked by"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace corvane
