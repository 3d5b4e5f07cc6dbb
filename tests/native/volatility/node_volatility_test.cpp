/*
 * Checks how a volatility is read from a surface or cube of nodes, inside the grid and beyond its
 * edges. A look-up turns an expiry into a date, interpolates within the neighbouring smiles and
 * then blends the results by days; the extrapolation policy decides whether a point outside is
 * clamped or refused. Expected values are worked out by hand from the node values. The derivative
 * test uses a tape shared between calls, so recording, linking, backward and clearing have to run
 * in the order given.
 */
#include "volatility/node_volatility.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "ad/forward.hpp"
#include "foundation/errors/internal_fault.hpp"
#include "volatility/volatility_elements.hpp"
#include "volatility_test_support.hpp"

namespace corvane {
namespace {

using testing::period;
using testing::reference;
using testing::surface_of;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// From 2025-01-02, 18M expires 181 days after the 1Y expiry and 184 days before the 2Y one.
constexpr double w18 = 181.0 / 365.0;

NodeVolatilitySurface two_smiles(ExtrapolationPolicy policy) {
    return surface_of({{"1Y", 0.01, 0.20}, {"1Y", 0.03, 0.24}, {"2Y", 0.02, 0.30}, {"2Y", 0.03, 0.32}}, policy,
                      {"a", "b", "c", "d"});
}

// An empty optional means that the look-up must fail, so a row with a value in flat alone is a
// point that Flat clamps and Reject refuses.
struct SurfaceCase {
    const char* expiry;
    double key;
    std::optional<double> reject;  // none: the look-up fails
    std::optional<double> flat;
};

TEST(NodeVolatilitySurface, BilinearLookUpUnderBothPolicies) {
    // In the first 18M row the 1Y smile gives 0.20 + 0.04 * 0.75 = 0.23 and the 2Y smile gives
    // 0.31, midway between 0.30 and 0.32. At key 0.015 the 1Y smile gives 0.21, but the 2Y smile
    // starts at 0.02, so Flat uses its edge value 0.30 and the blend covers a difference of 0.09.
    const SurfaceCase cases[] = {
        {"1Y", 0.01, 0.20, 0.20},             // at a node
        {"12M", 0.03, 0.24, 0.24},            // 12M is the 1Y expiry
        {"365D", 0.01, 0.20, 0.20},           // the 1Y expiry's date
        {"18M", 0.025, 0.23 + 0.08 * w18, 0.23 + 0.08 * w18},  // blend of 0.23 and 0.31 at the date
        {"18M", 0.015, std::nullopt, 0.21 + 0.09 * w18},       // outside the 2Y smile only
        {"6M", 0.03, std::nullopt, 0.24},     // before the first expiry
        {"52W", 0.03, std::nullopt, 0.24},    // 364 days: a day before 1Y
        {"3Y", 0.02, std::nullopt, 0.30},     // after the last expiry
        {"1Y", 0.05, std::nullopt, 0.24},     // above the smile
        {"1Y", nan, std::nullopt, std::nullopt},
        {"1Y", std::numeric_limits<double>::infinity(), std::nullopt, std::nullopt},
    };
    for (const ExtrapolationPolicy policy : {ExtrapolationPolicy::Reject, ExtrapolationPolicy::Flat}) {
        const NodeVolatilitySurface surface = two_smiles(policy);
        for (const SurfaceCase& c : cases) {
            SCOPED_TRACE(std::string(c.expiry) + " " + std::to_string(c.key) + " " + std::string(to_string(policy)));
            const std::optional<double> expected = policy == ExtrapolationPolicy::Flat ? c.flat : c.reject;
            const Result<DualFwd> vol = surface.volatility(period(c.expiry), c.key);
            ASSERT_EQ(vol.ok(), expected.has_value());
            if (expected) {
                EXPECT_NEAR(vol->v(), *expected, 1e-14);
            } else {
                // Under Reject the interpolation's failure comes inside the surface's extent.
                const CoreError& error = vol.error().inner() ? *vol.error().inner() : vol.error();
                EXPECT_EQ(error.kind(), CoreError::Kind::Interpolation);
            }
        }
    }
}

TEST(NodeVolatilitySurface, FailureMessagesNameExpiryKeyAndIndexAndTheNodesUnderReject) {
    const NodeVolatilitySurface surface = two_smiles(ExtrapolationPolicy::Reject);
    const std::string extent =
        "volatility surface SOFR has expiries 1Y (2026-01-02) to 2Y (2027-01-02) and keys 0.01 to 0.03; it refuses "
        "look-ups outside them under extrapolation_policy \"Reject\", and \"Flat\" clamps them to the nearest node: "
        "Interpolation error: ";
    // A look-up by date has no period to quote, so the message counts days from the reference
    // date, which itself reads 0D.
    EXPECT_EQ(surface.volatility_at_date(reference, 0.25).error().to_string(),
              extent + "Could not bilinearly interpolate volatility for expiry 0D and key 0.25 on SOFR");
    EXPECT_EQ(surface.volatility(period("5Y"), 100.0).error().to_string(),
              extent + "Could not bilinearly interpolate volatility for expiry 5Y and key 100 on SOFR");
    // Under Flat the message has no extent in front, since lying outside is no reason to fail; a
    // NaN key has no nearest node to clamp to.
    EXPECT_EQ(two_smiles(ExtrapolationPolicy::Flat).volatility(period("1Y"), nan).error().to_string(),
              "Interpolation error: Could not bilinearly interpolate volatility for expiry 1Y and key NaN on SOFR");
    // An expiry too long to become a date fails before interpolation, so even under Reject the
    // message carries neither the extent nor the key.
    EXPECT_EQ(surface.volatility(period("1000000Y"), 0.01).error().to_string(),
              "Invalid value error: Option expiry 1000000Y is out of range");
    // Under Flat a date before the reference date reads the first smile.
    const NodeVolatilitySurface flat = two_smiles(ExtrapolationPolicy::Flat);
    EXPECT_DOUBLE_EQ(flat.volatility_at_date(reference.add_days(-30), 0.01)->v(), 0.20);
    // 365 days is the 1Y expiry.
    EXPECT_DOUBLE_EQ(flat.volatility_at_date(reference.add_days(365), 0.03)->v(), 0.24);
}

TEST(NodeVolatilitySurface, SingleNode) {
    const NodeVolatilitySurface flat = surface_of({{"6M", 0.02, 0.15}}, ExtrapolationPolicy::Flat);
    const NodeVolatilitySurface reject = surface_of({{"6M", 0.02, 0.15}}, ExtrapolationPolicy::Reject);
    EXPECT_DOUBLE_EQ(flat.volatility(period("10Y"), -1.0)->v(), 0.15);
    EXPECT_DOUBLE_EQ(reject.volatility(period("6M"), 0.02)->v(), 0.15);
    EXPECT_FALSE(reject.volatility(period("6M"), 0.021).ok());
    EXPECT_FALSE(reject.volatility(period("7M"), 0.02).ok());
}

// The grid is ragged: 1Y has maturities 5Y and 10Y, while 2Y has 5Y alone. Each expiry is
// interpolated, clamped or refused on its own range before the two are blended in time, so at
// exactly 1Y the missing 10Y maturity of the 2Y slice does no harm.
TEST(NodeVolatilityCube, InterpolatesWithinEachExpiryBeforeBlending) {
    CubeNodes nodes;
    nodes[period("1Y")][period("5Y")][0.03] = DualFwd(0.20);
    nodes[period("1Y")][period("10Y")][0.03] = DualFwd(0.30);
    nodes[period("2Y")][period("5Y")][0.03] = DualFwd(0.40);
    const auto cube = [&](ExtrapolationPolicy policy) {
        return NodeVolatilityCube(VolatilityNodeHeader{std::nullopt, std::nullopt, MarketIndex::from_str("SOFR"),
                                                       reference, VolatilityType::Normal, policy, SmileType::Strike},
                                  nodes);
    };
    // At 1Y the 90M maturity gives 0.25; at 2Y the 5Y maturity alone, 0.40.
    EXPECT_NEAR(cube(ExtrapolationPolicy::Flat).volatility(period("18M"), period("90M"), 0.03)->v(),
                0.25 + 0.15 * w18, 1e-14);
    EXPECT_NEAR(cube(ExtrapolationPolicy::Reject).volatility(period("1Y"), period("90M"), 0.03)->v(), 0.25, 1e-14);
    // At 18M both expiries are needed, and 2Y cannot serve 90M under Reject. The look-up fails
    // although 90M is within the printed 5Y to 10Y, which describes the cube as a whole.
    EXPECT_EQ(cube(ExtrapolationPolicy::Reject).volatility(period("18M"), period("90M"), 0.03).error().to_string(),
              "volatility cube SOFR has expiries 1Y (2026-01-02) to 2Y (2027-01-02), maturities 5Y to 10Y and keys "
              "0.03 to 0.03; it refuses look-ups outside them under extrapolation_policy \"Reject\", and \"Flat\" "
              "clamps them to the nearest node: Interpolation error: Could not trilinearly interpolate volatility for "
              "expiry 18M, maturity 90M and key 0.03 on SOFR");
    EXPECT_NEAR(cube(ExtrapolationPolicy::Flat).volatility_at_date(reference.add_days(365), period("5Y"), 0.03)->v(),
                0.20, 1e-14);
    EXPECT_FALSE(cube(ExtrapolationPolicy::Flat).labelled_pillars().has_value());
    EXPECT_FALSE(cube(ExtrapolationPolicy::Flat).pillar_labels().has_value());
}

TEST(NodeVolatilitySurface, LinkedNodesCarryTheLookUpDerivatives) {
    NodeVolatilitySurface surface = two_smiles(ExtrapolationPolicy::Reject);
    start_recording();
    surface.link_pillar_sensitivities();
    const std::size_t after_first = tape_node_count();
    const auto first = surface.labelled_pillars();
    const TapeLink first_link = (*first)[0].second->node();
    surface.link_pillar_sensitivities();  // a second linking replaces every link
    // Linking again adds one fresh tape node for each of the four volatilities. Adjoints must
    // therefore be read from pillars fetched after the last linking, as is done below.
    EXPECT_EQ(tape_node_count(), after_first + 4);
    const auto pillars = surface.labelled_pillars();
    ASSERT_TRUE(pillars.has_value());
    ASSERT_EQ(pillars->size(), 4u);
    EXPECT_NE((*pillars)[0].second->node(), first_link);

    // At a node the look-up is the node value itself.
    EXPECT_EQ(surface.volatility(period("2Y"), 0.02)->node(), (*pillars)[2].second->node());

    const DualFwd vol = surface.volatility(period("18M"), 0.025).value();
    ASSERT_TRUE(vol.backward().ok());
    // Each derivative is the node's weight in the blend. Key 0.025 splits the 1Y smile 0.25 to
    // 0.75 and the 2Y smile evenly, and the date splits the expiries 1 - w18 to w18. That gives
    // about 0.126, 0.378, 0.248 and 0.248, which add up to 1.
    const double expected[] = {0.25 * (1.0 - w18), 0.75 * (1.0 - w18), 0.5 * w18, 0.5 * w18};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ((*pillars)[i].first, std::string(1, static_cast<char>('a' + i)));
        EXPECT_NEAR((*pillars)[i].second->adjoint().value(), expected[i], 1e-14);
    }

    stop_recording();
    surface.link_pillar_sensitivities();  // not recording: constants
    const auto constants = surface.labelled_pillars().value();
    for (const auto& [label, value] : constants) EXPECT_FALSE(value->has_node());
    clear_tape();
}

// Labels are paired with nodes in map order, not in the order listed, so 1Y takes the first label
// with 0.4, and 12M, last in the map, is left without one. The look-up still joins 1Y and 12M by
// date into one smile from 0.1 to 0.4, which gives 0.25 at its middle key.
TEST(NodeVolatilitySurface, LabelsFollowPeriodOrderAndStopAtTheShorterList) {
    // Map order: 1Y, 6M, 10D, 12M (length first, then unit).
    const NodeVolatilitySurface surface = surface_of(
        {{"12M", 0.01, 0.1}, {"10D", 0.01, 0.2}, {"6M", 0.01, 0.3}, {"1Y", 0.02, 0.4}}, ExtrapolationPolicy::Flat,
        {"first", "second", "third"});
    const auto pillars = surface.labelled_pillars();
    ASSERT_EQ(pillars->size(), 3u);
    EXPECT_DOUBLE_EQ((*pillars)[0].second->v(), 0.4);
    EXPECT_DOUBLE_EQ((*pillars)[1].second->v(), 0.3);
    EXPECT_DOUBLE_EQ((*pillars)[2].second->v(), 0.2);
    // 12M and 1Y are one smile for the look-up.
    EXPECT_NEAR(surface.volatility(period("1Y"), 0.015)->v(), 0.25, 1e-14);
}

TEST(VolatilityElements, HandlesShareTheObjectAndRefuseConflictingViews) {
    const VolatilitySurfaceElement element =
        VolatilitySurfaceElement::make(surface_of({{"1Y", 0.8, 0.1}, {"1Y", 1.25, 0.2}}, ExtrapolationPolicy::Reject));
    const VolatilitySurfaceElement copy = element;
    EXPECT_TRUE(element.element.shares_with(copy.element));
    EXPECT_EQ(copy.market_index, MarketIndex::from_str("SOFR"));
    {
        // Two read borrows may be open together, one through each handle, but a mutable borrow is
        // refused while they last. The borrows end when the block closes.
        const auto first = element.borrow();
        const auto second = copy.borrow();
        EXPECT_EQ(element.element.open_read_borrows(), 2);
        EXPECT_THROW((void)copy.borrow_mut(), InternalFault);
    }
    {
        const auto exclusive = copy.borrow_mut();
        EXPECT_THROW((void)element.borrow(), InternalFault);
    }
    EXPECT_EQ(element.element.open_read_borrows(), 0);
    EXPECT_FALSE(element.element.exclusively_borrowed());

    const Date one_year = reference.add_days(365);
    // Without the inverse flag the key is the strike 0.8. With it the key becomes 1 / 0.8 = 1.25,
    // which reads the other node.
    EXPECT_DOUBLE_EQ(fx_volatility_at_date(element, false, one_year, 0.8, 1.0)->v(), 0.1);
    EXPECT_DOUBLE_EQ(fx_volatility_at_date(element, true, one_year, 0.8, 1.0)->v(), 0.2);
}

TEST(NodeVolatilitySurface, ExpiriesSitAtTheirDatesOnTheLookUpAxis) {
    // Nodes 1Y, 5Y and 7Y from 2025-01-02: 365, 1826 (across a leap day) and 2556 days.
    const NodeVolatilitySurface surface =
        surface_of({{"1Y", 0.04, 0.31}, {"5Y", 0.04, 0.26}, {"7Y", 0.04, 0.245}}, ExtrapolationPolicy::Reject);
    struct Row {
        Date date;
        const char* period;
        double expected;
    };
    // 6Y falls between nodes: 365 of the 730 days from 5Y to 7Y give 0.26 - 0.0075 = 0.2525.
    // Reading each row by date and by period must give the same value.
    const Row rows[] = {
        {Date::from_ymd(2026, 1, 2), "1Y", 0.31},
        {Date::from_ymd(2030, 1, 2), "5Y", 0.26},
        {Date::from_ymd(2032, 1, 2), "7Y", 0.245},
        {Date::from_ymd(2031, 1, 2), "6Y", 0.26 + (0.245 - 0.26) * 365.0 / 730.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.period);
        EXPECT_NEAR(surface.volatility_at_date(row.date, 0.04)->v(), row.expected, 1e-15);
        EXPECT_NEAR(surface.volatility(period(row.period), 0.04)->v(), row.expected, 1e-15);
    }
    // Past the last node's date by a day fails under Reject.
    EXPECT_FALSE(surface.volatility_at_date(Date::from_ymd(2032, 1, 3), 0.04).ok());
}

TEST(NodeVolatilitySurface, MoneynessSmilesAreReadAtStrikeMinusForward) {
    SurfaceNodes nodes;
    nodes[period("1Y")][-0.01] = DualFwd(0.36);
    nodes[period("1Y")][0.0] = DualFwd(0.30);
    nodes[period("1Y")][0.01] = DualFwd(0.25);
    // The last field makes the node keys above offsets from the forward. With strike keys, as in
    // the surface_of check below, key_at returns the strike unchanged.
    VolatilityNodeHeader header{std::nullopt, std::nullopt, MarketIndex::from_str("SOFR"), reference,
                                VolatilityType::Black, ExtrapolationPolicy::Reject, SmileType::Strike,
                                SmileKey::Moneyness};
    const VolatilitySurfaceElement element =
        VolatilitySurfaceElement::make(NodeVolatilitySurface(std::move(header), std::move(nodes)));
    const Date one_year = reference.add_days(365);
    EXPECT_DOUBLE_EQ(element.borrow()->key_at(0.049, 0.039), 0.049 - 0.039);
    EXPECT_DOUBLE_EQ(fx_volatility_at_date(element, false, one_year, 0.039, 0.039)->v(), 0.30);
    EXPECT_NEAR(fx_volatility_at_date(element, false, one_year, 0.044, 0.039)->v(), 0.275, 1e-14);
    // Under the inverse pair both strike and forward are inverted: 1/2.5 - 1/2.5 = 0.
    EXPECT_DOUBLE_EQ(fx_volatility_at_date(element, true, one_year, 2.5, 2.5)->v(), 0.30);
    EXPECT_DOUBLE_EQ(surface_of({{"1Y", 0.04, 0.3}}, ExtrapolationPolicy::Flat).key_at(0.049, 0.039), 0.049);
    // A strike written as the forward plus the outermost offset reads that node under
    // Reject, though the key comes back only to round-off; a key truly beyond is refused.
    const double forward = 0.03980418257556886;
    const double edge = element.borrow()->key_at(forward - 0.01, forward);
    // Confirms that rounding really pushes this key past the node; otherwise the exact match below
    // would show nothing about the tolerance. That tolerance is small: a key 0.0000001 beyond the
    // node is still refused.
    EXPECT_LT(edge, -0.01);
    EXPECT_EQ(element.borrow()->volatility_at_date(one_year, edge)->v(), 0.36);
    EXPECT_FALSE(element.borrow()->volatility_at_date(one_year, -0.0100001).ok());
}

}  // namespace
}  // namespace corvane
