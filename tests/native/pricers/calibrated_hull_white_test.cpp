/*
 * Follows a Hull-White model from its configuration to sigmas on the tape.
 * select_callable_bond_model accepts or refuses the configuration,
 * calibrated_hull_white_for_pricer fills the sigma schedule from a market-data response, and
 * chain_hull_white_vol_sensitivities turns the sigmas into tape numbers tied to the cube's quotes.
 * The steps run in that order, since each reads what the one before left in the model.
 * find_bond_pricing_model is then run on whole environments, together with the calibrations they
 * keep between calls. The fixtures share three SOFR swaption quotes and flat curves, so many
 * expected counts and errors follow from which quotes a filter lets through.
 */
#include "pricers/rates/calibrated_hull_white.hpp"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/errors/internal_fault.hpp"
#include "foundation/text/float_text.hpp"
#include "pricers/fixedincome/bond_pricing_model.hpp"
#include "quotes/quote_identifier.hpp"
#include "rates/yieldtermstructure/discount_term_structure.hpp"
#include "volatility/volatility_builder.hpp"
#include "volatility/volatility_test_support.hpp"

namespace corvane {
namespace {

using testing::error_text;
using testing::period;
using testing::reference;

// The quotes and the cube are SOFR's alone. ESTR stands for an index without a curve in
// cube_response, and for a bond of another index in the environment tests, where it does have one.
const MarketIndex sofr = MarketIndex::from_str("SOFR");
const MarketIndex estr = MarketIndex::from_str("ESTR");

// swaption("1Y", "5Y") gives "Swaption_USD_SOFR_1Y_5Y_ATM_Black". The same text serves as quote
// identifier and as pillar label, so the sensitivity test can find a quote's pillar by comparing
// strings.
std::string swaption(const char* expiry, const char* tenor) {
    return std::string("Swaption_USD_SOFR_") + expiry + "_" + tenor + "_ATM_Black";
}

// A flat continuously compounded curve (3% unless given) on tape numbers, yearly pillars.
CurveElement flat_curve(const MarketIndex& index = sofr, Date date = reference, double rate = 0.03) {
    std::vector<Date> dates;
    std::vector<DualFwd> factors;
    for (int year = 0; year <= 30; ++year) {
        // Steps of 365 days, not calendar years, put the pillars at whole Actual365 times 0, 1,
        // ..., 30, so each factor is exactly exp(-rate * year) at its own time.
        dates.push_back(date.add_days(365 * year));
        factors.emplace_back(std::exp(-rate * year));
    }
    // Log-linear interpolation keeps the curve flat between pillars too, because the logarithm of
    // exp(-r t) is a straight line in t.
    auto curve = DiscountTermStructure<DualFwd>::create(dates, factors, DayCounter::Actual365,
                                                        Interpolator::LogLinear, true);
    return {index, CurveHandle::make(std::move(curve).take())};
}

ModelConfiguration hull_white(double alpha, ParameterSource<GaussianRateModelParameters> source) {
    return {ModelConfiguration::HullWhite{alpha, std::move(source)}};
}

// Without an expiry filter all three cube quotes are selected. The tenor filter stays open in
// either case, so 1Y keeps both its 5Y and 10Y quotes; tests that need a calibration to succeed
// build a configuration that also names 5Y.
ModelConfiguration calibrated_to_cube(std::optional<std::vector<Period>> expiries = std::nullopt) {
    return hull_white(0.05, ParameterSource<GaussianRateModelParameters>::calibrated(
                                {{CalibrationSource::Kind::Cube, sofr},
                                 {std::move(expiries), std::nullopt, std::nullopt}}));
}

// Uses the same 0.05 as calibrated_to_cube, so one alpha check covers fixed and calibrated models
// alike.
ModelConfiguration fixed_sigma(double sigma) {
    return hull_white(0.05, ParameterSource<GaussianRateModelParameters>::fixed({sigma}));
}

const std::vector<std::pair<std::string, double>> cube_quotes = {
    {swaption("1Y", "5Y"), 0.20}, {swaption("2Y", "5Y"), 0.22}, {swaption("1Y", "10Y"), 0.21}};

QuoteStore cube_store(Date date = reference) {
    QuoteStoreRecords records{date, {}};
    for (const auto& [identifier, value] : cube_quotes) {
        records.quotes.push_back({identifier, value, std::nullopt, std::nullopt});
    }
    return QuoteStore::from_records(records).value();
}

// The identifiers come from cube_quotes but the values from the given store, so a store with one
// changed quote yields a cube of the same shape with other volatilities.
VolatilityCubeMap cube_map(const QuoteStore& store) {
    std::vector<std::string> identifiers;
    for (const auto& [identifier, value] : cube_quotes) identifiers.push_back(identifier);
    Result<VolatilityCubeMap> cubes = build_volatility_cubes(
        {{sofr, VolatilityType::Black, SmileType::Strike, identifiers, ExtrapolationPolicy::Flat}}, store, Level::Mid);
    // A non-fatal check, because the fatal ASSERT macros can only be used in functions returning
    // void.
    EXPECT_TRUE(cubes.ok());
    return std::move(cubes).take();
}

// A response as resolution makes it for a cube calibration over SOFR.
MarketDataResponse cube_response(Date quotes_date = reference) {
    MarketDataResponse response;
    response.elements.discount_curves.emplace(sofr, flat_curve());
    response.elements.volatility_cubes = cube_map(cube_store());
    // Only the quote store takes quotes_date. The curve and the cube stay on the reference date,
    // so a shifted date makes the store the one input that disagrees.
    response.calibration_quotes = std::make_shared<const QuoteStore>(cube_store(quotes_date));
    return response;
}

TEST(SelectCallableBondModel, OnlyHullWhiteWithAUsableSigma) {
    const std::string sigma_error =
        "Invalid value error: Gaussian short-rate sigma must be finite and non-negative, got ";
    struct Case {
        ModelConfiguration configuration;
        std::string error;  // empty: accepted
    };
    // Zero of either sign is a usable sigma: -0.0 compares equal to 0.0 and so is not negative.
    // NaN has to be refused as non-finite, since a plain "less than zero" comparison is false for
    // it.
    const Case cases[] = {
        {{ModelConfiguration::BrownianMotion{ParameterSource<LognormalModelParameters>::fixed({0.2}), std::nullopt}},
         "Invalid value error: BrownianMotion is not a short-rate callable-bond model"},
        {{ModelConfiguration::Lgm{0.01, ParameterSource<GaussianRateModelParameters>::fixed({0.01})}},
         "Invalid value error: Callable-bond lattices currently support HullWhite; Lgm support is not yet implemented"},
        {fixed_sigma(-0.01), sigma_error + "-0.01"},
        {fixed_sigma(std::nan("")), sigma_error + "NaN"},
        {fixed_sigma(0.0), ""},
        {fixed_sigma(-0.0), ""},
        {calibrated_to_cube(), ""},
    };
    for (const Case& c : cases) {
        const Result<CalibratedHullWhite> model = select_callable_bond_model(c.configuration);
        if (!c.error.empty()) {
            EXPECT_EQ(error_text(model), c.error);
            // A refused configuration has no model to inspect, so the checks below apply to
            // accepted ones only.
            continue;
        }
        ASSERT_TRUE(model.ok());
        EXPECT_EQ(model->configuration, c.configuration);
        EXPECT_EQ(model->alpha, 0.05);
        // Selection does not calibrate: even for a calibrated source the report and the day
        // counter are still unset here.
        EXPECT_EQ(model->calibration, nullptr);
        EXPECT_FALSE(model->day_counter.has_value());
        const bool fixed = !hull_white_calibration_record(c.configuration).has_value();
        // A fixed sigma is already a complete schedule of one node. A calibrated source starts
        // with an empty schedule, which calibrated_hull_white_for_pricer has to fill before the
        // model can be used.
        EXPECT_EQ(model->sigma_schedule.size(), fixed ? 1u : 0u);
    }
}

TEST(CalibratedHullWhiteForPricer, CalibratesOverTheResponse) {
    // The expiry filter alone still leaves 5Y and 10Y on 1Y, so this model's configuration is
    // replaced below by one that also picks a tenor.
    CalibratedHullWhite model = select_callable_bond_model(calibrated_to_cube({{period("1Y"), period("2Y")}})).value();
    // 1Y carries two tenors: one sigma piece per expiry requires a tenor filter.
    CalibratedHullWhite two_tenors = select_callable_bond_model(calibrated_to_cube()).value();
    const MarketDataResponse response = cube_response();
    EXPECT_EQ(error_text(calibrated_hull_white_for_pricer(two_tenors, response, sofr, sofr)),
              "Invalid value error: Calibrated Hull-White sigma schedule must be nonempty and strictly ordered; select "
              "one tenor per expiry");
    // A failed calibration leaves the model as selection made it, with no partial schedule, report
    // or day counter for a caller to mistake for a result.
    EXPECT_TRUE(two_tenors.sigma_schedule.empty());
    EXPECT_FALSE(two_tenors.calibration || two_tenors.day_counter.has_value());

    // Expiries 1Y and 2Y with tenor 5Y pick the quotes 0.20 and 0.22, one per expiry, so the
    // schedule can be strictly ordered with two pieces.
    model.configuration = hull_white(0.05, ParameterSource<GaussianRateModelParameters>::calibrated(
                                               {{CalibrationSource::Kind::Cube, sofr},
                                                {std::vector{period("1Y"), period("2Y")}, std::vector{period("5Y")},
                                                 std::nullopt}}));
    const Result<void> done = calibrated_hull_white_for_pricer(model, response, sofr, sofr);
    ASSERT_TRUE(done.ok()) << done.error().to_string();
    ASSERT_EQ(model.sigma_schedule.size(), 2u);
    // Each sigma's node sits where it starts to apply: 0, then the first expiry.
    EXPECT_EQ(model.sigma_schedule[0].first, 0.0);
    EXPECT_NEAR(model.sigma_schedule[1].first, 1.0, 1e-12);
    EXPECT_EQ(model.day_counter, DayCounter::Actual365);
    ASSERT_NE(model.calibration, nullptr);
    // The report holds one quality entry and one row in each sensitivity table per calibrated
    // quote; the 1Y x 10Y quote, filtered out, adds none.
    EXPECT_EQ(model.calibration->quality.size(), 2u);
    EXPECT_EQ(model.calibration->volatility_sensitivities.size(), 2u);
    EXPECT_EQ(model.calibration->price_sensitivities.size(), 2u);
    EXPECT_EQ(model.calibration->curve_index, sofr);
}

TEST(CalibratedHullWhiteForPricer, Refusals) {
    MarketDataResponse without_quotes = cube_response();
    without_quotes.calibration_quotes.reset();
    struct Case {
        MarketDataResponse response;
        MarketIndex index;
        std::string error;
    };
    // Each case spoils one input: the quote store is absent, the index has no curve in the
    // response, or the store is dated a day after the curve.
    const Case cases[] = {
        {without_quotes, sofr,
         "Not found error: Hull-White calibration quote details were not supplied by the market-data provider"},
        {cube_response(), estr, "Not found error: Calibration curve not found for ESTR"},
        {cube_response(reference.add_days(1)), sofr,
         "Invalid value error: Calibrated Hull-White model and quotes must share the curve reference date"},
    };
    for (const Case& c : cases) {
        // A new model for each case, because the call writes into the one it is given. This
        // unfiltered configuration would also fail for its two tenors on 1Y, so the expected texts
        // show that quotes, curve and dates are checked before the schedule.
        CalibratedHullWhite model = select_callable_bond_model(calibrated_to_cube()).value();
        EXPECT_EQ(error_text(calibrated_hull_white_for_pricer(model, c.response, c.index, c.index)), c.error);
    }
    // A fixed sigma never looks at the response.
    CalibratedHullWhite fixed = select_callable_bond_model(fixed_sigma(0.01)).value();
    // Neither the missing quotes nor the missing ESTR curve matters here, though each is refused
    // above for a calibrated source.
    EXPECT_TRUE(calibrated_hull_white_for_pricer(fixed, without_quotes, estr, estr).ok());
    EXPECT_EQ(fixed.sigma_schedule, (std::vector<std::pair<double, double>>{{0.0, 0.01}}));
}

// Gives each case a model calibrated to the 1Y x 5Y and 2Y x 5Y quotes. Calibration happens in
// SetUp before recording starts; a case turns recording on itself and then chains the finished
// sigmas.
class ChainVolatilitySensitivities : public ::testing::Test {
protected:
    void SetUp() override {
        model = select_callable_bond_model(calibrated_to_cube({{period("1Y"), period("2Y")}})).value();
        model.configuration = hull_white(0.05, ParameterSource<GaussianRateModelParameters>::calibrated(
                                                   {{CalibrationSource::Kind::Cube, sofr},
                                                    {std::vector{period("1Y"), period("2Y")},
                                                     std::vector{period("5Y")}, std::nullopt}}));
        // A fatal failure in SetUp makes the test framework skip the case's body, so no case runs
        // on an uncalibrated model.
        ASSERT_TRUE(calibrated_hull_white_for_pricer(model, response, sofr, sofr).ok());
    }
    // Runs even when a case leaves early through a failed ASSERT, so recording does not stay on
    // and the nodes of one case do not reach the next.
    void TearDown() override {
        stop_recording();
        clear_tape();
    }

    MarketDataResponse response = cube_response();
    // Only a starting value for the member; SetUp replaces it with the calibrated model.
    CalibratedHullWhite model = select_callable_bond_model(fixed_sigma(0.0)).value();
    static constexpr TapeUse recorded = TapeUse::WithSensitivities;  // each case records
};

TEST_F(ChainVolatilitySensitivities, SigmasKeepTheirValuesAndReachTheQuotes) {
    start_recording();
    // The pillars are linked with recording on and before the chain is built, so the backward pass
    // has a path from the sigmas to the quotes.
    response.elements.volatility_cubes.at(sofr).borrow_mut()->link_pillar_sensitivities();
    const ActiveCalibratedHullWhite active = chain_hull_white_vol_sensitivities(model, response, recorded).value();
    ASSERT_EQ(active.sigma_schedule.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(active.sigma_schedule[i].first, model.sigma_schedule[i].first);
        // Compared exactly, without a tolerance: chaining attaches derivatives to the calibrated
        // sigma and must not recompute or round its value.
        EXPECT_EQ(active.sigma_schedule[i].second.v(), model.sigma_schedule[i].second);
    }
    // Compares the pointers: the active model shares the calibration report instead of copying it.
    EXPECT_EQ(active.calibration, model.calibration);
    EXPECT_EQ(active.day_counter, model.day_counter);

    // d sigma_2 / d quote: the 2Y x 5Y quote and, through the first sigma it
    // depends on, the 1Y x 5Y quote: the second row of the lower-triangular J.
    ASSERT_TRUE(active.sigma_schedule[1].second.backward().ok());
    const std::vector<double>& row = model.calibration->volatility_sensitivities[1];
    // A higher 1Y quote raises the first sigma, which also covers the first year of the 2Y
    // swaption. The second sigma must then fall to keep matching the unchanged 2Y quote, hence the
    // negative entry; a higher 2Y quote raises it directly.
    EXPECT_LT(row[0], 0.0);
    EXPECT_GT(row[1], 0.0);
    const auto cube = response.elements.volatility_cubes.at(sofr).borrow();
    const auto pillars = cube->labelled_pillars().value();
    for (const auto& [label, value] : pillars) {
        // The 1Y x 10Y pillar took no part in the calibration, so its adjoint must be zero. There
        // the relative part of the tolerance vanishes and only the absolute 1e-14 remains.
        const double expected = label == swaption("2Y", "5Y") ? row[1] : (label == swaption("1Y", "5Y") ? row[0] : 0.0);
        EXPECT_NEAR(value->adjoint().value(), expected, 1e-8 * std::abs(expected) + 1e-14) << label;
    }
}

TEST_F(ChainVolatilitySensitivities, FixedSigmaAndRefusals) {
    start_recording();
    const CalibratedHullWhite fixed = select_callable_bond_model(fixed_sigma(0.01)).value();
    const ActiveCalibratedHullWhite active =
        chain_hull_white_vol_sensitivities(fixed, MarketDataResponse{}, recorded).value();
    ASSERT_EQ(active.sigma_schedule.size(), 1u);
    EXPECT_EQ(active.sigma_schedule[0].second.v(), 0.01);
    // A fixed sigma has no quotes behind it and needs nothing from the empty response, yet it
    // still gets its own tape node, so sensitivities to sigma itself can be read.
    EXPECT_TRUE(active.sigma_schedule[0].second.has_node());

    const auto reshaped = [&](const auto& change) {
        // Works on a copy of the report, since the original is shared with the fixture's model,
        // which other cases below still use intact.
        HullWhiteCalibration calibration = *model.calibration;
        change(calibration.volatility_sensitivities);
        CalibratedHullWhite changed = model;
        changed.calibration = std::make_shared<const HullWhiteCalibration>(std::move(calibration));
        return changed;
    };
    // Two sigmas need a 2 x 2 Jacobian. This one has three rows, and the next keeps two rows but
    // cuts the first to a single column; both the row count and each row's length matter.
    const CalibratedHullWhite extra_row = reshaped([](auto& rows) { rows.push_back({0.0, 0.0}); });
    const CalibratedHullWhite short_row = reshaped([](auto& rows) { rows[0].pop_back(); });
    // Keeps the calibrated schedule and report but names a fixed source, so configuration and
    // report contradict each other. That is reported as an unexpected error, not as bad user
    // input.
    CalibratedHullWhite not_calibrated = model;
    not_calibrated.configuration = fixed_sigma(0.01);
    // The configuration decides where the quotes are looked up: with a surface as source, the cube
    // present in the response does not help.
    CalibratedHullWhite to_surface = model;
    to_surface.configuration = hull_white(0.05, ParameterSource<GaussianRateModelParameters>::calibrated(
                                                    {{CalibrationSource::Kind::Surface, sofr}, {}}));
    MarketDataResponse without_cube = response;
    without_cube.elements.volatility_cubes.clear();
    struct Case {
        // Cases refer to the models and responses above instead of copying them; those locals
        // outlive the loop.
        const CalibratedHullWhite& model;
        const MarketDataResponse& response;
        std::string error;
    };
    const Case cases[] = {
        {extra_row, response, "Unexpected error: Invalid calibrated Hull-White volatility Jacobian dimensions"},
        {short_row, response, "Unexpected error: Invalid calibrated Hull-White volatility Jacobian dimensions"},
        {not_calibrated, response, "Unexpected error: Missing calibrated Hull-White configuration"},
        {to_surface, response, "Not found error: Calibration surface not found for SOFR"},
        {model, without_cube, "Not found error: Calibration cube not found for SOFR"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_text(chain_hull_white_vol_sensitivities(c.model, c.response, recorded)), c.error);
    }
}

// A chain the environment keeps is replayed by later valuations over the same
// market, to the same sigmas; replayed over a market that moved (the model's
// calibration handed another curve) it is a fault naming the calibration.
TEST_F(ChainVolatilitySensitivities, AKeptChainReplaysOnlyOverItsOwnMarket) {
    // The store has to be in the response before the calibration below, which then leaves the
    // model with a slot for its chain. The fixture's own calibration ran without one.
    response.calibrated_models = std::make_shared<CalibratedModels>();
    CalibratedHullWhite kept = model;
    ASSERT_TRUE(calibrated_hull_white_for_pricer(kept, response, sofr, sofr).ok());
    ASSERT_NE(kept.kept_chain, nullptr);
    start_recording();
    response.elements.volatility_cubes.at(sofr).borrow_mut()->link_pillar_sensitivities();
    const ActiveCalibratedHullWhite first = chain_hull_white_vol_sensitivities(kept, response, recorded).value();
    // The slot is filled by the first chaining, not by the calibration, so the next call is the
    // first that can replay.
    ASSERT_TRUE(kept.kept_chain->get() && kept.kept_chain->get()->nodes);
    const ActiveCalibratedHullWhite again = chain_hull_white_vol_sensitivities(kept, response, recorded).value();
    ASSERT_EQ(again.sigma_schedule.size(), first.sigma_schedule.size());
    for (std::size_t i = 0; i < first.sigma_schedule.size(); ++i) {
        EXPECT_EQ(again.sigma_schedule[i].second.v(), first.sigma_schedule[i].second.v());
    }

    MarketDataResponse moved = response;
    // Replaces the curve in the copied response only. The kept chain still belongs to the 3%
    // curve, while the replay now sees 3.1%.
    moved.elements.discount_curves.insert_or_assign(sofr, flat_curve(sofr, reference, 0.031));
    try {
        (void)chain_hull_white_vol_sensitivities(kept, moved, recorded);
        // Reached only if the replay throws nothing. A moved market is raised as an InternalFault,
        // not returned as an error in the Result.
        ADD_FAILURE() << "replayed over a moved curve";
    } catch (const InternalFault& fault) {
        // At year 0 both curves have factor 1, so the one-year factor is the first to differ:
        // exp(-0.03), about 0.9704, against exp(-0.031), about 0.9695.
        const std::string expected =
            "Hull-White calibration over SOFR to the SOFR volatility cube: a replay over inputs that moved (input 1 "
            "was " + debug_float(std::exp(-0.03)) + ", is " + debug_float(std::exp(-0.031)) + ")";
        EXPECT_EQ(std::string(fault.what()), expected);
    }
}

class BondPricingModelTest : public ::testing::Test {
protected:
    // Builds an environment with both curves and the SOFR cube in place. More is available than a
    // given bond needs, so the sizes checked on a response show what was requested, not what
    // exists.
    PricingEnvironment environment(std::vector<PricingModelConfiguration> models, bool with_configuration = true) {
        PricingEnvironment env = PricingEnvironmentBuilder::create();
        env = PricingEnvironmentBuilder::with_quotes(std::move(env), cube_store());
        if (with_configuration) {
            env = PricingEnvironmentBuilder::with_pricer_configurations(
                std::move(env), {{InstrumentType::SteppedCouponBond,
                                  {PricerImplementation::TreeBased{{50, 1000, DayCounter::Actual360}}},
                                  std::move(models)}});
        }
        env.element_maps.discount_curves.emplace(sofr, flat_curve());
        env.element_maps.discount_curves.emplace(estr, flat_curve(estr));
        env.element_maps.volatility_cubes = cube_map(env.quotes);
        return env;
    }

    // Goes through the two lookups a valuation needs: first the pricer configuration, whose error
    // is returned at once, then the model. The request names only the bond's own discount curve;
    // find_bond_pricing_model has to add whatever a calibration requires.
    static Result<BondPricingModel> resolve_model(const PricingEnvironment& env, const MarketIndex& index,
                                                  TimeGridConfiguration& grid) {
        const PricerConfiguration configuration = CORVANE_TRY(find_bond_pricer_configuration(env));
        const MarketDataRequest bond_request =
            MarketDataRequest{}.with_elements({{MarketDataElementKind::DiscountCurve, index}});
        return find_bond_pricing_model(bond_request, index, env, configuration, grid, "B");
    }
};

TEST_F(BondPricingModelTest, CalibratedModelExtendsTheRequestAndRunsOnModelTime) {
    const ModelConfiguration calibrated = hull_white(
        0.05, ParameterSource<GaussianRateModelParameters>::calibrated(
                  {{CalibrationSource::Kind::Cube, sofr}, {std::nullopt, std::vector{period("5Y")}, std::nullopt}}));
    const PricingEnvironment env = environment({{sofr, calibrated}});
    // The sigmas run on Actual365 model time: a grid in other years would be ignored.
    TimeGridConfiguration other_years{50, 1000, DayCounter::Actual360};
    EXPECT_EQ(resolve_model(env, sofr, other_years).error().to_string(),
              "Invalid value error: Bond pricing model for SOFR: time_grid.day_counter Actual360 does not apply to a "
              "calibrated model, whose sigmas run on Actual365 model time; leave time_grid.day_counter at Actual365");
    TimeGridConfiguration grid{50, 1000, DayCounter::Actual365};
    const Result<BondPricingModel> found = resolve_model(env, sofr, grid);
    ASSERT_TRUE(found.ok()) << found.error().to_string();
    EXPECT_EQ(grid.day_counter, DayCounter::Actual365);
    EXPECT_EQ(found->model.time_grid.day_counter, DayCounter::Actual365);
    EXPECT_EQ(found->model.model.sigma_schedule.size(), 2u);
    EXPECT_EQ(found->response.elements.volatility_cubes.count(sofr), 1u);
    // The bond and the cube both use SOFR, so one curve serves both, although the environment also
    // holds ESTR.
    EXPECT_EQ(found->response.elements.discount_curves.size(), 1u);
    ASSERT_NE(found->response.calibration_quotes, nullptr);
    // The 5Y filter drops 1Y x 10Y, and only the two quotes actually calibrated to are passed on.
    EXPECT_EQ(found->response.calibration_quotes->size(), 2u);

    // A bond of another index calibrates over its own curve; the cube's curve is
    // requested as well.
    const PricingEnvironment other_index = environment({{estr, calibrated}});
    TimeGridConfiguration estr_grid;
    const Result<BondPricingModel> estr_model = resolve_model(other_index, estr, estr_grid);
    ASSERT_TRUE(estr_model.ok()) << estr_model.error().to_string();
    // ESTR for the bond and SOFR for the cube.
    EXPECT_EQ(estr_model->response.elements.discount_curves.size(), 2u);

    const PricingEnvironment fixed_env = environment({{sofr, fixed_sigma(0.01)}});
    TimeGridConfiguration fixed_grid{50, 1000, DayCounter::Actual360};
    const Result<BondPricingModel> fixed = resolve_model(fixed_env, sofr, fixed_grid);
    ASSERT_TRUE(fixed.ok()) << fixed.error().to_string();
    // With a fixed sigma there is no calibrated model time to agree with, so a grid on Actual360
    // is accepted and kept, and no cube is requested.
    EXPECT_EQ(fixed->model.time_grid.day_counter, DayCounter::Actual360);
    EXPECT_TRUE(fixed->response.elements.volatility_cubes.empty());
}

TEST_F(BondPricingModelTest, Refusals) {
    TimeGridConfiguration grid;
    EXPECT_EQ(error_text(resolve_model(environment({}, false), sofr, grid)),
              "Not found error: Pricer configuration not found for instrument type SteppedCouponBond; give the "
              "PricingContext pricer_configurations=[PricerConfiguration.from_dict({\"instrument_type\": "
              "\"SteppedCouponBond\", \"pricer\": ...})] with the pricer that values it");
    // The environment does hold an ESTR curve; what is missing is a model configured for that
    // index, and no other index's model is used instead.
    EXPECT_EQ(error_text(resolve_model(environment({{sofr, fixed_sigma(0.01)}}), estr, grid)),
              "Not found error: Bond pricing model not found for index ESTR");
    const ModelConfiguration lgm{
        ModelConfiguration::Lgm{0.01, ParameterSource<GaussianRateModelParameters>::fixed({0.01})}};
    EXPECT_EQ(error_text(resolve_model(environment({{sofr, lgm}}), sofr, grid)),
              "Invalid value error: Callable-bond lattices currently support HullWhite; Lgm support is not yet "
              "implemented");
}

// The environment keeps a calibration from the first valuation that needs it: a
// second resolution reads it (the same sigmas and report, nothing calibrated
// again), other inputs (another mean reversion, another cube) get their own, a new
// build starts empty, and a calibration that fails is never kept and fails alike
// every time it is needed.
TEST_F(BondPricingModelTest, KeepsEachCalibrationForItsOwnInputs) {
    const auto calibrated = [](double alpha, std::optional<std::vector<Period>> tenors) {
        return hull_white(alpha, ParameterSource<GaussianRateModelParameters>::calibrated(
                                     {{CalibrationSource::Kind::Cube, sofr}, {std::nullopt, std::move(tenors), std::nullopt}}));
    };
    PricingEnvironment env = environment({{sofr, calibrated(0.05, std::vector{period("5Y")})}});
    // Resolves on a new grid each time and returns only the Hull-White part, so calls differ in
    // nothing but the environment.
    const auto model = [&](const PricingEnvironment& on) {
        TimeGridConfiguration grid{50, 1000, DayCounter::Actual365};
        return resolve_model(on, sofr, grid).value().model.model;
    };
    const CalibratedHullWhite first = model(env);
    ASSERT_EQ(env.calibrated_models->size(), 1u);
    const CalibratedHullWhite second = model(env);
    // The count stays at one, which shows that the second resolution found the first calibration
    // and added none.
    EXPECT_EQ(env.calibrated_models->size(), 1u);
    EXPECT_EQ(second.sigma_schedule, first.sigma_schedule);
    ASSERT_TRUE(first.calibration && second.calibration);
    // Compares the contents of the two reports, so the check does not depend on both models
    // sharing one object.
    EXPECT_EQ(*second.calibration, *first.calibration);
    EXPECT_EQ(second.day_counter, first.day_counter);

    // A cube with one quote moved is another input: its own calibration, other sigmas.
    QuoteStore moved = cube_store();
    moved.insert(Quote{parse_quote_identifier(swaption("2Y", "5Y"), '_').value(), 0.23, std::nullopt, std::nullopt});
    // Only the cube moves, from 0.22 to 0.23 at 2Y x 5Y; the environment's own quote store is
    // untouched. The cube's values must therefore be part of what identifies a calibration.
    env.element_maps.volatility_cubes = cube_map(moved);
    const CalibratedHullWhite other_cube = model(env);
    EXPECT_EQ(env.calibrated_models->size(), 2u);
    EXPECT_NE(other_cube.sigma_schedule, first.sigma_schedule);

    env.pricer_configurations[0].models[0].model = calibrated(0.06, std::vector{period("5Y")});
    // Compared with other_cube, not first: both use the moved cube, so the change from 0.05 to
    // 0.06 alone accounts for the different sigmas.
    EXPECT_NE(model(env).sigma_schedule, other_cube.sigma_schedule);
    // The two earlier calibrations are still held; new inputs add an entry without replacing one.
    EXPECT_EQ(env.calibrated_models->size(), 3u);

    ASSERT_TRUE(env.build().ok());
    EXPECT_EQ(env.calibrated_models->size(), 0u);

    // Two tenors on one expiry cannot be calibrated: the same refusal each time.
    env.pricer_configurations[0].models[0].model = calibrated(0.05, std::nullopt);
    const std::string refusal =
        "Invalid value error: Calibrated Hull-White sigma schedule must be nonempty and strictly ordered; select "
        "one tenor per expiry";
    // The second pass matters: a failure stored by the first would show up as a different answer
    // or as an entry in the count below.
    for (int call = 0; call < 2; ++call) {
        TimeGridConfiguration grid{50, 1000, DayCounter::Actual365};
        EXPECT_EQ(error_text(resolve_model(env, sofr, grid)), refusal);
    }
    EXPECT_EQ(env.calibrated_models->size(), 0u);
}

}  // namespace
}  // namespace corvane
