/*
 * Builds pricing environments stage by stage and checks what each stage leaves behind. The builder
 * functions take an environment and return it changed, so setters are chained by moving it
 * through; nothing is computed until build(). The build checks the pricer configurations before
 * any curve exists, shifts a copy of the quotes by the scenarios, then makes curves, surfaces and
 * cubes, with credit curves and simulations reading the market built so far. A failing stage puts
 * its own name before the error, and the elements of earlier stages remain in the maps.
 */
#include "environment/pricing_environment.hpp"

#include <gtest/gtest.h>

#include "environment_test_support.hpp"
#include "volatility/volatility_builder.hpp"

namespace corvane {
namespace {

using testing::error_text;
using testing::sofr;
using P = PricerImplementation;

// Supplies a configuration that builds without error when no scenarios are given, so a test that
// spoils one part knows where the failure comes from. Pricers, cubes, credit curves and
// simulations are left unconfigured.
PricingEnvironment configured(std::vector<Scenario> scenarios = {}) {
    PricingEnvironment environment = PricingEnvironmentBuilder::create();
    environment = PricingEnvironmentBuilder::with_quotes(std::move(environment), testing::market_quotes());
    environment = PricingEnvironmentBuilder::with_curve_configurations(std::move(environment), {testing::sofr_curve()});
    environment = PricingEnvironmentBuilder::with_volatility_surface_configurations(std::move(environment),
                                                                                    {testing::sofr_surface()});
    return PricingEnvironmentBuilder::with_scenarios(std::move(environment), std::move(scenarios));
}

// Dereferences both the lookup and the mid, so the identifier must be in the store and have a mid.
double mid(const QuoteStore& store, const std::string& identifier) { return *store.get(identifier)->mid; }

TEST(PricingEnvironmentBuilder, StartsEmptyUnderSofrUsdAtMid) {
    const PricingEnvironment environment = PricingEnvironmentBuilder::create();
    EXPECT_EQ(environment.quotes.reference_date(), Date::from_ymd(1970, 1, 1));
    EXPECT_EQ(environment.quotes.size(), 0u);
    EXPECT_EQ(environment.collateral_index, sofr);
    EXPECT_EQ(environment.collateral_currency, Currency::USD);
    EXPECT_EQ(environment.quote_level, Level::Mid);
    EXPECT_FALSE(environment.scenario_quotes.has_value());
    EXPECT_TRUE(environment.element_maps.discount_curves.empty());
    EXPECT_EQ(environment.pricer_configuration(InstrumentType::Swap), nullptr);
}

TEST(PricingEnvironment, UnconfiguredStagesLeaveTheirMapsAlone) {
    PricingEnvironment environment = PricingEnvironmentBuilder::create();
    // Placed by hand with no surface configuration behind it: a stage with nothing configured must
    // neither clear nor rebuild its map.
    environment.element_maps.volatility_surfaces.insert_or_assign(sofr, testing::surface_element(sofr));
    ASSERT_TRUE(environment.build().ok());
    EXPECT_TRUE(environment.element_maps.discount_curves.empty());
    EXPECT_EQ(environment.element_maps.volatility_surfaces.size(), 1u);
    EXPECT_FALSE(environment.scenario_quotes.has_value());
}

TEST(PricingEnvironment, BuildsCurvesAndSurfacesFromTheQuotes) {
    PricingEnvironment environment = configured();
    ASSERT_TRUE(environment.build().ok());
    const CurveElement* curve = PricingEnvironment::find_curve(environment.element_maps.discount_curves, sofr);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->market_index, sofr);
    // The pillar labels are the quote identifiers in configuration order.
    EXPECT_EQ(curve->borrow()->pillar_labels(), testing::ois_identifiers());
    EXPECT_EQ(environment.element_maps.volatility_surfaces.count(sofr), 1u);
    EXPECT_TRUE(environment.element_maps.dividend_curves.empty());
    EXPECT_EQ(PricingEnvironment::find_curve(environment.element_maps.discount_curves, MarketIndex::Tag::ESTR),
              nullptr);
    // An empty map gives null. The map is a temporary, so a pointer into it could not be used
    // after this statement.
    EXPECT_EQ(PricingEnvironment::find_curve(DiscountCurveMap{}, sofr), nullptr);
}

TEST(PricingEnvironment, PricerConfigurationStageRunsFirst) {
    const PricerConfiguration swap{InstrumentType::Swap, P{P::DiscountedCashflow{}}, {}};
    // A Bond pricer on a Swap is invalid in itself, and listed after a valid Swap entry it is a
    // duplicate as well.
    const PricerConfiguration bad_swap{InstrumentType::Swap, P{P::Bond{}}, {}};
    const PricerConfiguration bond{InstrumentType::FixedRateBond, P{P::Bond{}}, {}};
    struct Case {
        const char* name;
        std::vector<PricerConfiguration> configurations;
        std::string error;
    };
    // In the second case both errors apply and the validation error is the one reported, so an
    // entry is validated before it is checked for repetition.
    const Case cases[] = {
        {"duplicate type", {swap, bond, swap},
         "Invalid value error: Duplicate pricer configuration for instrument type Swap"},
        {"invalid repeat reports its validation",
         {swap, bad_swap},
         "validating pricer configuration for Swap: Invalid value error: Pricer Bond is incompatible with instrument "
         "type Swap"},
    };
    for (const Case& c : cases) {
        PricingEnvironment environment =
            PricingEnvironmentBuilder::with_pricer_configurations(configured(), c.configurations);
        EXPECT_EQ(error_text(environment.build()), c.error) << c.name;
        // The configuration could have produced a SOFR curve; its absence shows that the pricer
        // check stops the build before bootstrapping.
        EXPECT_TRUE(environment.element_maps.discount_curves.empty()) << c.name;
    }

    PricingEnvironment environment = PricingEnvironmentBuilder::with_pricer_configurations(configured(), {bond, swap});
    ASSERT_TRUE(environment.build().ok());
    // The lookup goes by instrument type and not by position: Swap was given second.
    EXPECT_EQ(environment.pricer_configuration(InstrumentType::Swap)->instrument_type, InstrumentType::Swap);
    EXPECT_EQ(environment.pricer_configuration(InstrumentType::CapFloor), nullptr);
}

TEST(PricingEnvironment, ScenariosShiftACopyOfTheQuotesCumulatively) {
    const std::string one_year = "OIS_USD_SOFR_1Y";
    // The order of the two shifts matters: (0.040 + 0.01) * 1.1 = 0.055, while the relative shift
    // first would give 0.040 * 1.1 + 0.01 = 0.054.
    PricingEnvironment environment = configured({{one_year, 0.01, ScenarioType::Absolute},
                                                 {one_year, 0.1, ScenarioType::Relative}});
    ASSERT_TRUE(environment.build().ok());
    ASSERT_TRUE(environment.scenario_quotes.has_value());
    EXPECT_DOUBLE_EQ(mid(*environment.scenario_quotes, one_year), (0.040 + 0.01) * 1.1);
    // The original quotes stay untouched, so a rebuild starts again from 0.040 and does not shift
    // an already shifted value.
    EXPECT_DOUBLE_EQ(mid(environment.quotes, one_year), 0.040);
    // While shocked quotes exist, these are the ones in use.
    EXPECT_DOUBLE_EQ(mid(environment.quotes_in_use(), one_year), (0.040 + 0.01) * 1.1);

    // Dropping the scenarios drops the shocked quotes at the next build.
    environment.scenarios.clear();
    ASSERT_TRUE(environment.build().ok());
    EXPECT_FALSE(environment.scenario_quotes.has_value());

    // The setters discard shocked quotes at once.
    environment.scenarios = {{one_year, 0.01, ScenarioType::Absolute}};
    ASSERT_TRUE(environment.build().ok());
    // No build follows: the setter itself must drop shocked quotes, which were derived from the
    // store it replaces.
    environment = PricingEnvironmentBuilder::with_quotes(std::move(environment), testing::market_quotes());
    EXPECT_FALSE(environment.scenario_quotes.has_value());
}

TEST(PricingEnvironment, ShockedQuotesReachTheCurves) {
    PricingEnvironment plain = configured();
    // The target is not a full identifier, yet it has to match, since a target that matches no
    // quote fails the build.
    PricingEnvironment shocked = configured({{"OIS_USD_SOFR", 0.01, ScenarioType::Absolute}});
    ASSERT_TRUE(plain.build().ok());
    ASSERT_TRUE(shocked.build().ok());
    const Date date = Date::from_ymd(2027, 1, 4);
    const double plain_df = plain.element_maps.discount_curves.at(sofr).borrow()->discount_factor(date)->v();
    const double shocked_df = shocked.element_maps.discount_curves.at(sofr).borrow()->discount_factor(date)->v();
    // One point more on the rate over about two years lowers a discount factor near 0.93 by
    // roughly 0.018, so the margin of 0.001 tells a real shift from rounding.
    EXPECT_LT(shocked_df, plain_df - 1e-3);
}

TEST(PricingEnvironment, FailingStageNamesItselfAndKeepsEarlierStages) {
    struct Case {
        const char* name;
        PricingEnvironment environment;
        std::string error;
        bool curves_built;
        // Defaults to false, so only the cube case, whose surfaces are built before the failure,
        // has to set it.
        bool surfaces_built = false;
    };
    PricingEnvironment missing_scenario = configured({{"NOPE", 0.01, ScenarioType::Absolute}});
    PricingEnvironment missing_curve_quote = configured();
    // The store has no ten-year quote, so the bootstrap cannot find one of its inputs.
    missing_curve_quote.curve_configurations[0].quotes.push_back("OIS_USD_SOFR_10Y");
    PricingEnvironment bad_surface = PricingEnvironmentBuilder::with_volatility_surface_configurations(
        configured(), {testing::sofr_surface({testing::caplet("5Y")})});
    // The expected text comes from calling the surface builder directly, which leaves only the
    // stage prefix for this test to pin down.
    const std::string surface_error = error_text(build_volatility_surfaces(
        {testing::sofr_surface({testing::caplet("5Y")})}, testing::market_quotes(), Level::Mid));
    const VolatilityCubeConfiguration empty_cube{sofr, VolatilityType::Normal, SmileType::Strike, {},
                                                 ExtrapolationPolicy::Flat};
    PricingEnvironment bad_cube =
        PricingEnvironmentBuilder::with_volatility_cube_configurations(configured(), {empty_cube});

    // The cases follow the stage order, and the two flags record how far the build got: neither
    // map filled, then curves only, then curves and surfaces.
    Case cases[] = {
        {"scenario", std::move(missing_scenario),
         "applying market scenario: Not found error: Scenario target 'NOPE' matched no quotes in the store", false},
        {"discount bootstrap", std::move(missing_curve_quote), "bootstrapping discount curves: ", false},
        {"surfaces", std::move(bad_surface), "initializing volatility surfaces: " + surface_error, true},
        {"cubes", std::move(bad_cube),
         "initializing volatility cubes: building volatility cube SOFR: Invalid value error: Volatility cube for SOFR "
         "requires at least one quote",
         true, true},
    };
    for (Case& c : cases) {
        const std::string error = error_text(c.environment.build());
        // Only the beginning is compared, because the bootstrap case fixes the stage name and
        // leaves the rest of the message open.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.name << ": " << error;
        EXPECT_EQ(c.environment.element_maps.discount_curves.count(sofr), c.curves_built ? 1u : 0u) << c.name;
        EXPECT_EQ(c.environment.element_maps.volatility_surfaces.empty(), !c.surfaces_built) << c.name;
        EXPECT_TRUE(c.environment.element_maps.volatility_cubes.empty()) << c.name;
        // This matters in the scenario case: a failed scenario must not leave a partly shifted
        // copy that quotes_in_use() would pick up.
        EXPECT_FALSE(c.environment.scenario_quotes.has_value()) << c.name;
        EXPECT_DOUBLE_EQ(mid(c.environment.quotes, "OIS_USD_SOFR_1Y"), 0.040) << c.name;
    }
}

TEST(PricingEnvironment, RebuildReplacesElementsByIndex) {
    PricingEnvironment environment = configured();
    ASSERT_TRUE(environment.build().ok());
    // This copy keeps the first curve alive through the rebuild, so the two handles can be
    // compared.
    const CurveHandle first = environment.element_maps.discount_curves.at(sofr).curve;
    ASSERT_TRUE(environment.build().ok());
    EXPECT_FALSE(environment.element_maps.discount_curves.at(sofr).curve.shares_with(first));
    // Only the copy held here is left; a count of 2 would mean that the old curve was still kept
    // somewhere.
    EXPECT_EQ(first.holders(), 1);  // the environment released its hold
    EXPECT_EQ(environment.element_maps.discount_curves.size(), 1u);
}

const MarketIndex xyz = MarketIndex::credit("XYZ");

// Both CDS quotes always enter the store, while cds_quotes chooses which identifiers the credit
// curve asks for; naming one outside the store, such as the 2Y, makes the credit stage fail.
PricingEnvironment with_credit_and_simulations(std::vector<std::string> cds_quotes, ModelConfiguration model) {
    QuoteStore quotes = testing::market_quotes();
    for (const auto& [identifier, spread] : {std::pair{"Cds_XYZ_USD_1Y", 0.005}, std::pair{"Cds_XYZ_USD_5Y", 0.010}}) {
        quotes.insert(Quote{parse_quote_identifier(identifier, '_').take(), spread, std::nullopt, std::nullopt});
    }
    PricingEnvironment environment = configured();
    // Replaces the store set by configured() with one that also holds the CDS quotes; the curve
    // and surface configurations stay in place.
    environment = PricingEnvironmentBuilder::with_quotes(std::move(environment), std::move(quotes));
    CreditCurveConfiguration credit{xyz, Currency::USD, sofr, 0.4};
    credit.quotes = std::move(cds_quotes);
    environment = PricingEnvironmentBuilder::with_credit_curve_configurations(std::move(environment), {credit});
    const SimulationConfiguration simulation{sofr, std::move(model), 4, 7, Period(1, TimeUnit::Years),
                                             Frequency::Quarterly, DayCounter::Actual365};
    return PricingEnvironmentBuilder::with_simulation_configurations(std::move(environment), {simulation});
}

ModelConfiguration hull_white(ParameterSource<GaussianRateModelParameters> source) {
    return {ModelConfiguration::HullWhite{0.05, std::move(source)}};
}

TEST(PricingEnvironment, CreditCurvesAndSimulationsReadTheBuiltMarket) {
    // Calibrating to a surface makes the simulation depend on an earlier stage: configured()
    // supplies the SOFR surface that this source names.
    const ModelCalibrationConfiguration to_surface{{CalibrationSource::Kind::Surface, sofr}, {}};
    PricingEnvironment environment = with_credit_and_simulations(
        {"Cds_XYZ_USD_1Y", "Cds_XYZ_USD_5Y"}, hull_white(ParameterSource<GaussianRateModelParameters>::calibrated(to_surface)));
    const Result<void> built = environment.build();
    ASSERT_TRUE(built.ok()) << built.error().to_string();

    const CreditCurveElement& credit = environment.element_maps.credit_curves.at(xyz);
    EXPECT_EQ(credit.market_index, xyz);
    EXPECT_EQ(credit.recovery, 0.4);
    EXPECT_LT(credit.borrow()->discount_factor(Date::from_ymd(2027, 1, 4))->v(), 1.0);

    // The Hull-White model was calibrated to the environment's caplet surface.
    const SimulationElement& simulation = environment.element_maps.simulations.at(sofr);
    ASSERT_TRUE(simulation.calibration_diagnostics.has_value());
    // Two diagnostics, matching the two caplets that the surface is built from.
    EXPECT_EQ(simulation.calibration_diagnostics->size(), 2u);
    EXPECT_EQ(simulation.simulation->n_paths(), 4u);
}

TEST(PricingEnvironment, CreditAndSimulationFailuresAreWrapped) {
    const auto fixed = ParameterSource<GaussianRateModelParameters>::fixed({0.01});
    // configured() sets up a surface but no cube, so a model that calibrates to a cube has nothing
    // to read.
    const ModelCalibrationConfiguration to_cube{{CalibrationSource::Kind::Cube, sofr}, {}};
    struct Case {
        const char* name;
        PricingEnvironment environment;
        std::string error;
        bool credit_built;
    };
    // The credit case uses fixed model parameters, so calibration cannot be the cause of its
    // failure. The simulation case asks for a CDS quote that exists, so the credit stage succeeds
    // and its curve must survive the later error.
    Case cases[] = {
        {"credit", with_credit_and_simulations({"Cds_XYZ_USD_2Y"}, hull_white(fixed)),
         "bootstrapping credit curves: Not found error: CDS quote Cds_XYZ_USD_2Y", false},
        {"simulation",
         with_credit_and_simulations({"Cds_XYZ_USD_1Y"},
                                     hull_white(ParameterSource<GaussianRateModelParameters>::calibrated(to_cube))),
         "building Monte Carlo simulations: Not found error: Volatility cube not found for index SOFR; give the "
         "PricingContext volatility_cubes=[VolatilityCubeConfiguration.from_dict({\"market_index\": \"SOFR\", "
         "\"volatility_type\": \"Normal\", \"quotes\": [...]})] on swaption quotes such as "
         "Swaption_USD_SOFR_1Y_5Y_ATM_Normal; asked by the SimulationConfiguration for SOFR, whose model calibrates "
         "on it", true},
    };
    for (Case& c : cases) {
        EXPECT_EQ(error_text(c.environment.build()), c.error) << c.name;
        // The discount curve is built before both failing stages and is kept in either case.
        EXPECT_EQ(c.environment.element_maps.discount_curves.count(sofr), 1u) << c.name;
        EXPECT_EQ(c.environment.element_maps.credit_curves.count(xyz), c.credit_built ? 1u : 0u) << c.name;
        EXPECT_TRUE(c.environment.element_maps.simulations.empty()) << c.name;
    }
}

}  // namespace
}  // namespace corvane
