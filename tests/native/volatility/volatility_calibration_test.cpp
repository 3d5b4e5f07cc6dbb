/*
 * Checks the two calibrations that turn quoted volatilities into a piecewise constant volatility:
 * the Hull-White fit, which writes its result into the model, and the Black term-volatility
 * bootstrap, which returns its nodes. Market builds a quote store and then one surface or cube
 * from it, calibration() picks the source and the strike rule, and on() supplies the curves of the
 * Hull-White fit. Successful runs are compared with prices or variances worked out by hand.
 * Refused runs are compared by error text, and for Hull-White the model must also stay without a
 * result.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "models/hullwhite/hull_white_calibration.hpp"
#include "volatility/black_term_volatility.hpp"
#include "volatility/hull_white_volatility_calibration.hpp"
#include "volatility/volatility_builder.hpp"
#include "volatility_test_support.hpp"

namespace corvane {
namespace {

using testing::error_text;
using testing::FlatCurve;
using testing::period;
using testing::reference;

// Key of the surface or cube that Market builds and of the source that calibration() asks for. The
// two have to agree, or the look-up ends in the not-found error.
const MarketIndex sofr = MarketIndex::from_str("SOFR");

// Joins the parts in the order of the identifier grammar: swaption("1Y", "5Y") gives
// Swaption_USD_SOFR_1Y_5Y_ATM_Black.
std::string swaption(const char* expiry, const char* tenor, const char* strike = "ATM", const char* type = "Black") {
    return std::string("Swaption_USD_SOFR_") + expiry + "_" + tenor + "_" + strike + "_" + type;
}

// The expiry follows the fixed 3M, and there is no swap tenor: caplet("1Y") gives
// CapletFloorlet_USD_SOFR_3M_1Y_Absolute_0.03_Straddle_Black. The default strike is absolute
// because the Black bootstrap takes no other kind.
std::string caplet(const char* expiry, const char* strike = "Absolute_0.03", const char* type = "Black") {
    return std::string("CapletFloorlet_USD_SOFR_3M_") + expiry + "_" + strike + "_Straddle_" + type;
}

// A market of the given quotes, all put into one surface or cube of SOFR.
struct Market {
    QuoteStore store;
    // The constructor fills either surfaces or cubes; the other map stays empty, which is how a
    // test reaches the missing-source error.
    VolatilitySurfaceMap surfaces;
    VolatilityCubeMap cubes;

    // The type given here is that of the surface or cube and has to agree with the type at the end
    // of each identifier. The policy decides what a look-up outside the nodes does: Flat clamps
    // it, Reject refuses it.
    Market(std::vector<std::pair<std::string, double>> quotes, bool cube, VolatilityType type,
           ExtrapolationPolicy policy = ExtrapolationPolicy::Flat)
        : store(reference) {
        std::vector<std::string> identifiers;
        QuoteStoreRecords records{reference, {}};
        for (const auto& [identifier, value] : quotes) {
            records.quotes.push_back({identifier, value, std::nullopt, std::nullopt});
            identifiers.push_back(identifier);
        }
        // Replaces the empty store of the initialiser list. This has to come before the build
        // below, which reads the quotes by identifier from the store.
        store = QuoteStore::from_records(records).value();
        if (cube) {
            Result<VolatilityCubeMap> built = build_volatility_cubes(
                {{sofr, type, SmileType::Strike, identifiers, policy}}, store, Level::Mid);
            // EXPECT rather than ASSERT, because an ASSERT expands to a return statement that a
            // constructor does not accept.
            EXPECT_TRUE(built.ok()) << built.error().to_string();
            cubes = std::move(built).take();
        } else {
            Result<VolatilitySurfaceMap> built = build_volatility_surfaces(
                {{sofr, type, SmileType::Strike, identifiers, policy}}, store, Level::Mid);
            EXPECT_TRUE(built.ok()) << built.error().to_string();
            surfaces = std::move(built).take();
        }
    }

    VolatilityMaps maps() const { return {surfaces, cubes}; }

    // The same nodes reported under another volatility type. The build refuses an
    // object whose type contradicts its quotes; this one is made by hand to reach
    // the consumers' own checks.
    Market reported_as(VolatilityType type) && {
        // Copies each header field from the existing object except the type. The quote identifiers
        // stay as they were, so a Black quote ends up listed in an object that calls itself
        // Normal.
        const auto header = [&](const auto& view, const MarketIndex& index) {
            return VolatilityNodeHeader{view->pillar_labels(),    view->quote_identifiers(),
                                        index,                    view->reference_date(),
                                        type,                     view->extrapolation_policy(),
                                        view->smile_type(),       view->smile_key()};
        };
        for (auto& [index, element] : surfaces) {
            // The view lives only inside the lambda, so the borrow of the element has ended by the
            // time the assignment below replaces that element.
            VolatilitySurfaceElement retyped = [&] {
                const auto view = element.borrow();
                return VolatilitySurfaceElement::make(NodeVolatilitySurface(header(view, index), view->nodes()));
            }();
            element = std::move(retyped);
        }
        for (auto& [index, element] : cubes) {
            VolatilityCubeElement retyped = [&] {
                const auto view = element.borrow();
                return VolatilityCubeElement::make(NodeVolatilityCube(header(view, index), view->nodes()));
            }();
            element = std::move(retyped);
        }
        // Inside an rvalue-qualified member *this is still an lvalue; without the move the store
        // and both maps would be copied.
        return std::move(*this);
    }
};

// Without a strike each quote keeps the strike of its own identifier. With one, the rule replaces
// it for the whole basket, and a pillar with several strikes contributes its first quote only.
ModelCalibrationConfiguration calibration(CalibrationSource::Kind kind, std::optional<Strike> strike = std::nullopt,
                                          std::optional<std::vector<Period>> expiries = std::nullopt) {
    return {{kind, sofr}, {std::move(expiries), std::nullopt, strike}};
}

// A one-curve market: the model's curve discounts the trades.
CalibrationCurves<double> on(const YieldTermStructure<double>& curve) { return {curve, sofr, curve, sofr}; }

class HullWhiteToVolatility : public ::testing::Test {
protected:
    // At a flat 3% the forwards lie slightly above 0.03. The strike keys in these tests are placed
    // around that figure: 2% and 4% enclose it, 5% lies beyond it.
    FlatCurve curve{0.03};
};

TEST_F(HullWhiteToVolatility, CubeCalibrationRepricesEachSwaption) {
    // The 2Y quote is listed first, so finding the 1Y swaption in report[0] below shows that the
    // basket is sorted by expiry and does not keep the order of the quotes.
    const Market market({{swaption("2Y", "5Y"), 0.22}, {swaption("1Y", "5Y"), 0.20}}, true, VolatilityType::Black);
    HullWhite model(0.05, curve);
    const Result<void> done = calibrate_hull_white_to_volatility(
        model, calibration(CalibrationSource::Kind::Cube), market.maps(), market.store, on(curve), Level::Mid);
    // ASSERT, since the lines below dereference optionals that a failed calibration leaves empty.
    ASSERT_TRUE(done.ok()) << done.error().to_string();
    ASSERT_TRUE(model.vol_func.has_value());
    ASSERT_EQ(model.vol_func->size(), 2u);
    // Basket order is expiry order; each sigma's node starts where it applies: from
    // 0 for the first, from the first expiry for the second.
    EXPECT_EQ((*model.vol_func)[0].first, 0.0);
    // A node's time is where its sigma starts, not where it ends. The 1Y expiry is 2026-01-02, 365
    // days after the reference date, hence 1.0; the 2Y expiry does not appear as a node.
    EXPECT_NEAR((*model.vol_func)[1].first, 1.0, 1e-12);
    const std::vector<HullWhiteCalibrationRecord>& report = *model.calibration_records;
    EXPECT_EQ(report[0].identifier, swaption("1Y", "5Y"));
    EXPECT_DOUBLE_EQ(report[0].market_vol, 0.20);
    EXPECT_DOUBLE_EQ(report[1].market_vol, 0.22);
    // Each sigma is solved so that the model price meets the price at the quoted volatility. The
    // quotes are ATM, so the strike used has to equal the forward exactly.
    for (const HullWhiteCalibrationRecord& row : report) {
        EXPECT_NEAR(row.model_price, row.market_price, 1e-10);
        EXPECT_DOUBLE_EQ(row.effective_strike, row.forward_rate);
    }
    // Row i is a sigma and column j a quoted volatility, so [1][0] is the move of the second sigma
    // per unit of the first quote.
    const std::vector<std::vector<double>>& sensitivities = *model.volatility_sensitivities;
    // Lower triangular: the second sigma falls as the first instrument's volatility
    // (which the first sigma carries into the second's expiry) rises.
    EXPECT_GT(sensitivities[0][0], 0.0);
    EXPECT_GT(sensitivities[1][1], 0.0);
    // Exactly zero, not merely small: the first sigma is fitted to the 1Y swaption alone and never
    // sees the 2Y quote.
    EXPECT_EQ(sensitivities[0][1], 0.0);
    EXPECT_LT(sensitivities[1][0], 0.0);
}

TEST_F(HullWhiteToVolatility, AtmBasketReadsAbsoluteKeysAtTheForward) {
    // Caplet keys are absolute strikes; the ATM rule reads the smile at each forward
    // (about 3%), between the 2% and 4% nodes.
    const Market market(
        {{caplet("1Y", "Absolute_0.02", "Normal"), 0.008}, {caplet("1Y", "Absolute_0.04", "Normal"), 0.012}}, false,
        VolatilityType::Normal);
    HullWhite model(0.05, curve);
    const Result<void> done = calibrate_hull_white_to_volatility(
        model, calibration(CalibrationSource::Kind::Surface, Strike::atm()), market.maps(), market.store, on(curve),
        Level::Mid);
    ASSERT_TRUE(done.ok()) << done.error().to_string();
    ASSERT_EQ(model.calibration_records->size(), 1u);  // one pillar, the first quote
    const HullWhiteCalibrationRecord& row = (*model.calibration_records)[0];
    // The smile is linear in strike between the two nodes. A forward of 0.03 would give 0.008 +
    // 0.004 * 0.01 / 0.02 = 0.010; the row's own forward is used because it is not exactly 0.03.
    EXPECT_NEAR(row.market_vol, 0.008 + 0.004 * (row.forward_rate - 0.02) / 0.02, 1e-12);

    // Without a strike rule the two strikes of one pillar are refused.
    HullWhite refused(0.05, curve);
    // Runs on a second model, as the first already holds a vol_func and could not show that a
    // refusal leaves the model untouched.
    const Result<void> failed = calibrate_hull_white_to_volatility(
        refused, calibration(CalibrationSource::Kind::Surface), market.maps(), market.store, on(curve), Level::Mid);
    EXPECT_NE(error_text(failed).find("Calibration selected multiple smile nodes for expiry"), std::string::npos);
    EXPECT_FALSE(refused.vol_func.has_value());
}

TEST_F(HullWhiteToVolatility, RefusalsLeaveTheModelUncalibrated) {
    // Cube whose identifiers include a caplet, which has no swap tenor.
    CubeNodes nodes;
    // The node itself is well formed. The calibration takes its instruments from the listed
    // identifiers, so it stops at the caplet's missing tenor and not at the node.
    nodes[period("1Y")][period("5Y")][0.0] = DualFwd(0.2);
    VolatilityCubeMap tenorless;
    const std::vector<std::string> ids = {caplet("1Y")};
    tenorless.emplace(sofr, VolatilityCubeElement::make(NodeVolatilityCube(
                                VolatilityNodeHeader{ids, ids, sofr, reference, VolatilityType::Black,
                                                     ExtrapolationPolicy::Flat, SmileType::Strike},
                                std::move(nodes))));
    // Serves two cases. With its own store the Black quote meets a Normal cube; with the caplet
    // store the swaption is not found at all, and that error comes before the comparison of types.
    const Market black_cube =
        Market({{swaption("1Y", "5Y"), 0.2}}, true, VolatilityType::Black).reported_as(VolatilityType::Normal);
    // At a volatility of 1e-10 the market price is so close to zero that the model price minus the
    // market price does not change sign over the solver's bracket.
    const Market tiny_vol({{swaption("1Y", "5Y"), 1e-10}}, true, VolatilityType::Black);
    // The only key is 0.05 and the policy is Reject, so reading the smile at a forward near 0.03
    // has to fail. Under Flat the same look-up would be clamped to the 5% node.
    const Market rejecting({{swaption("1Y", "5Y", "Absolute_0.05"), 0.2}}, true, VolatilityType::Black,
                           ExtrapolationPolicy::Reject);
    const Market caplets({{caplet("1Y"), 0.2}}, false, VolatilityType::Black);
    const VolatilitySurfaceMap no_surfaces;

    struct Case {
        const char* name;
        VolatilityMaps maps;
        // A reference to the base class, so the store is neither copied nor sliced. The markets
        // above therefore have to outlive the table.
        const QuoteSource& quotes;
        ModelCalibrationConfiguration calibration;
        std::string error;
    };
    const Case cases[] = {
        {"quotes of another convention", black_cube.maps(), black_cube.store,
         calibration(CalibrationSource::Kind::Cube),
         "Invalid value error: Volatility convention mismatch for " + swaption("1Y", "5Y") +
             ": quote is Black but the calibration source is Normal"},
        {"cube quote without tenor", {no_surfaces, tenorless}, caplets.store,
         calibration(CalibrationSource::Kind::Cube),
         "Invalid value error: Calibration instrument " + caplet("1Y") + " has no tenor (required for cube lookup)"},
        {"basket quote missing from the source", black_cube.maps(), caplets.store,
         calibration(CalibrationSource::Kind::Cube),
         "Not found error: Calibration quote not found: " + swaption("1Y", "5Y")},
        // The ATM rule reads the 5% node's smile at the forward, about 3%.
        {"look-up outside the nodes", rejecting.maps(), rejecting.store,
         calibration(CalibrationSource::Kind::Cube, Strike::atm()),
         "volatility cube SOFR has expiries 1Y (2026-01-02) to 1Y (2026-01-02), maturities 5Y to 5Y and keys 0.05 to "
         "0.05; it refuses look-ups outside them under extrapolation_policy \"Reject\", and \"Flat\" clamps them to "
         "the nearest node: Interpolation error: Could not trilinearly interpolate volatility for expiry 1Y, maturity "
         "5Y and key 0.03"},
        {"no price in the bracket", tiny_vol.maps(), tiny_vol.store, calibration(CalibrationSource::Kind::Cube),
         "Hull-White calibration to " + swaption("1Y", "5Y") +
             ": Solver error: Bisection requires a sign change over the bracket."},
        {"source missing", caplets.maps(), caplets.store, calibration(CalibrationSource::Kind::Cube),
         "Not found error: Volatility cube not found for index SOFR; give the PricingContext volatility_cubes=["
         "VolatilityCubeConfiguration.from_dict({\"market_index\": \"SOFR\", \"volatility_type\": \"Normal\", "
         "\"quotes\": [...]})] on swaption quotes such as Swaption_USD_SOFR_1Y_5Y_ATM_Normal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, so that a result left by one case cannot hide or fake the
        // outcome of the next.
        HullWhite model(0.05, curve);
        const std::string error = error_text(
            calibrate_hull_white_to_volatility(model, c.calibration, c.maps, c.quotes, on(curve), Level::Mid));
        // Compares only as many characters as the expected text has. The look-up case needs this:
        // its text stops at "key 0.03", and the remaining digits of the forward follow in the real
        // message.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
        EXPECT_FALSE(model.vol_func.has_value());
        EXPECT_FALSE(model.calibration_records.has_value());
    }
    // The same caplet against a surface source needs no tenor.
    HullWhite model(0.05, curve);
    // Shows that the tenor rule belongs to the cube look-up and not to the caplet: the same quote
    // calibrates once the source is a surface.
    EXPECT_TRUE(calibrate_hull_white_to_volatility(model, calibration(CalibrationSource::Kind::Surface),
                                                   caplets.maps(), caplets.store, on(curve), Level::Mid)
                    .ok());
}

TEST(PiecewiseConstantSchedule, MustBeNonEmptyAndStrictlyIncreasing) {
    using Schedule = std::vector<std::pair<double, double>>;
    const std::string empty = "Invalid value error: PiecewiseConstantVolatility: schedule cannot be empty";
    const std::string unordered =
        "Invalid value error: PiecewiseConstantVolatility: schedule times must be strictly increasing";
    EXPECT_EQ(error_text(validate_piecewise_constant_schedule({})), empty);
    // Equal times count as unordered, since the first of the two sigmas would apply over an
    // interval of zero length.
    EXPECT_EQ(error_text(validate_piecewise_constant_schedule({{0.0, 0.1}, {0.0, 0.2}})), unordered);
    // Every ordered comparison with NaN is false, so a check that only looks for a time at or
    // below its predecessor would let this schedule through.
    EXPECT_EQ(error_text(validate_piecewise_constant_schedule({{0.0, 0.1}, {std::nan(""), 0.2}})), unordered);
    // A valid schedule comes back unchanged as the value of the result.
    EXPECT_EQ(validate_piecewise_constant_schedule({{0.0, 0.1}, {0.5, 0.2}}).value(),
              (Schedule{{0.0, 0.1}, {0.5, 0.2}}));
}

TEST(BlackTermVolatility, ForwardVariancesBetweenExpiries) {
    const Market market({{caplet("6M"), 0.20}, {caplet("1Y"), 0.25}}, false, VolatilityType::Black);
    const Result<PiecewiseConstantVolatility> vol = bootstrap_black_term_volatility(
        calibration(CalibrationSource::Kind::Surface), market.maps(), reference, DayCounter::Actual365);
    ASSERT_TRUE(vol.ok()) << vol.error().to_string();
    const double t1 = 181.0 / 365.0;  // 2025-01-02 to 2025-07-02
    ASSERT_EQ(vol->nodes.size(), 2u);
    // The first volatility applies from time 0 up to the first expiry, so it is the quoted 0.20
    // itself and is compared exactly.
    EXPECT_EQ(vol->nodes[0], (std::pair{0.0, 0.20}));
    EXPECT_DOUBLE_EQ(vol->nodes[1].first, t1);
    // Total variance is additive: 0.25^2 * 1 up to 1Y, less 0.20^2 * t1 up to 6M, leaves about
    // 0.0427 for the remaining 0.504 years. The forward volatility is therefore about 0.291, above
    // both quotes.
    EXPECT_NEAR(vol->nodes[1].second, std::sqrt((0.0625 - t1 * 0.04) / (1.0 - t1)), 1e-14);

    // Equal quotes have to give equal forward volatilities: between 1Y and 2Y, (0.09 * 2 - 0.09 *
    // 1) / 1 = 0.09, whose root is 0.3 again. The tolerance covers the rounding of the square and
    // the root.
    const Market flat({{caplet("1Y"), 0.3}, {caplet("2Y"), 0.3}, {caplet("3Y"), 0.3}}, false, VolatilityType::Black);
    const PiecewiseConstantVolatility flat_vol =
        bootstrap_black_term_volatility(calibration(CalibrationSource::Kind::Surface), flat.maps(), reference,
                                        DayCounter::Actual365)
            .value();
    ASSERT_EQ(flat_vol.nodes.size(), 3u);
    for (const auto& [t, sigma] : flat_vol.nodes) EXPECT_NEAR(sigma, 0.3, 1e-14);

    // Cube source: the swaption's tenor is the maturity of the look-up.
    const Market cube({{swaption("1Y", "5Y", "Absolute_0.03"), 0.2}}, true, VolatilityType::Black);
    // A single expiry gives a single node at time 0. The expiry is not recorded, as nodes hold
    // start times.
    EXPECT_EQ(bootstrap_black_term_volatility(calibration(CalibrationSource::Kind::Cube), cube.maps(), reference,
                                              DayCounter::Actual365)
                  ->nodes,
              (std::vector<std::pair<double, double>>{{0.0, 0.2}}));
}

TEST(BlackTermVolatility, Refusals) {
    // Total variance falls from 0.09 * 1 = 0.09 at 1Y to 0.04 * 2 = 0.08 at 2Y, which leaves a
    // forward variance of -0.01 that no real volatility can produce.
    const Market decreasing({{caplet("1Y"), 0.30}, {caplet("2Y"), 0.20}}, false, VolatilityType::Black);
    const Market two_strikes({{caplet("1Y"), 0.30}, {caplet("1Y", "Absolute_0.04"), 0.31}}, false,
                             VolatilityType::Black);
    // The strike rule keeps one quote per pillar, but 12M and 1Y are separate pillars, so both
    // survive it and meet at t = 1.
    const Market same_date({{caplet("1Y"), 0.30}, {caplet("12M", "Absolute_0.04"), 0.31}}, false,
                           VolatilityType::Black);
    // Quote and surface are both Normal here, and the error names the quote: the quote's type is
    // checked before that of the surface. The retyped objects below keep Black quotes, so they get
    // as far as the second check.
    const Market normal_quotes({{caplet("1Y", "Absolute_0.03", "Normal"), 0.01}}, false, VolatilityType::Normal);
    const Market normal_surface =
        Market({{caplet("1Y"), 0.01}}, false, VolatilityType::Black).reported_as(VolatilityType::Normal);
    const Market atm({{caplet("1Y", "ATM"), 0.2}}, false, VolatilityType::Black);
    const Market normal_cube = Market({{swaption("1Y", "5Y", "Absolute_0.03"), 0.2}}, true, VolatilityType::Black)
                                   .reported_as(VolatilityType::Normal);
    struct Case {
        // Held by reference, so the markets above have to live as long as the table.
        const Market& market;
        ModelCalibrationConfiguration calibration;
        std::string error;  // empty: the bootstrap succeeds
    };
    const Case cases[] = {
        {decreasing, calibration(CalibrationSource::Kind::Surface), "Negative forward variance -0.0"},
        {two_strikes, calibration(CalibrationSource::Kind::Surface), "Duplicate calibration expiry at t = 1"},
        // One strike rule: the first quote of the pillar only.
        {two_strikes, calibration(CalibrationSource::Kind::Surface, Strike::absolute(0.03)), ""},
        // 12M and 1Y are different pillars but the same expiry date.
        {same_date, calibration(CalibrationSource::Kind::Surface, Strike::absolute(0.03)),
         "Duplicate calibration expiry at t = 1"},
        {two_strikes, calibration(CalibrationSource::Kind::Surface, Strike::atm()),
         "Black term-vol bootstrap requires absolute strikes (no forward curve available to resolve moneyness), got "
         "Some(Atm) for " + caplet("1Y")},
        {atm, calibration(CalibrationSource::Kind::Surface),
         "Black term-vol bootstrap requires absolute strikes (no forward curve available to resolve moneyness), got "
         "Some(Atm) for " + caplet("1Y", "ATM")},
        {two_strikes, calibration(CalibrationSource::Kind::Surface, Strike::relative(0.01)),
         "Black term-vol bootstrap requires absolute strikes (no forward curve available to resolve moneyness), got "
         "Some(Relative(0.01)) for " + caplet("1Y")},
        {normal_quotes, calibration(CalibrationSource::Kind::Surface),
         "Black term-vol bootstrap requires Black (lognormal) vols, got a Normal quote: " +
             caplet("1Y", "Absolute_0.03", "Normal")},
        {normal_surface, calibration(CalibrationSource::Kind::Surface),
         "Black term-vol bootstrap requires a Black (lognormal) surface, but the surface for SOFR is Normal"},
        {normal_cube, calibration(CalibrationSource::Kind::Cube),
         "Black term-vol bootstrap requires a Black (lognormal) cube, but the cube for SOFR is Normal"},
        {normal_surface, calibration(CalibrationSource::Kind::Cube), "Volatility cube not found for index SOFR"},
    };
    for (const Case& c : cases) {
        const Result<PiecewiseConstantVolatility> vol =
            bootstrap_black_term_volatility(c.calibration, c.market.maps(), reference, DayCounter::Actual365);
        if (c.error.empty()) {
            EXPECT_TRUE(vol.ok()) << vol.error().to_string();
        } else {
            // Searches anywhere in the message, since some expected texts leave out the leading
            // error kind or the numbers at the end.
            EXPECT_NE(error_text(vol).find(c.error), std::string::npos) << error_text(vol) << " / " << c.error;
        }
    }
    // The table stops at "-0.0" because the further digits depend on rounding. The interval behind
    // them is checked here: it runs from the 1Y expiry, excluded, to the 2Y expiry, included.
    EXPECT_NE(error_text(bootstrap_black_term_volatility(calibration(CalibrationSource::Kind::Surface),
                                                         decreasing.maps(), reference, DayCounter::Actual365))
                  .find(" on (1, 2]"),
              std::string::npos);
    // A source that lists a quote expiring at the reference date.
    SurfaceNodes nodes;
    nodes[period("1Y")][0.03] = DualFwd(0.2);
    // The expiry is read from this identifier and not from the node, which sits at 1Y. An expiry
    // of 0 would leave no time over which to spread the variance.
    const std::vector<std::string> ids = {caplet("0D")};
    VolatilitySurfaceMap surfaces;
    surfaces.emplace(sofr, VolatilitySurfaceElement::make(NodeVolatilitySurface(
                               VolatilityNodeHeader{ids, ids, sofr, reference, VolatilityType::Black,
                                                    ExtrapolationPolicy::Flat, SmileType::Strike},
                               std::move(nodes))));
    const VolatilityCubeMap no_cubes;
    EXPECT_EQ(error_text(bootstrap_black_term_volatility(calibration(CalibrationSource::Kind::Surface),
                                                         {surfaces, no_cubes}, reference, DayCounter::Actual365)),
              "Invalid value error: Calibration quote " + caplet("0D") + " has non-positive expiry 0");
}

}  // namespace
}  // namespace corvane
