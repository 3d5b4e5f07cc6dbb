#include "volatility/node_volatility.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "ad/forward.hpp"
#include "core/errors/internal_fault.hpp"
#include "volatility/volatility_elements.hpp"
#include "volatility_test_support.hpp"

namespace corvane {
namespace {

using testing::period;
using testing::reference;
using testing::surface_of;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

NodeVolatilitySurface two_smiles(ExtrapolationPolicy policy) {
    return surface_of({{"1Y", 0.01, 0.20}, {"1Y", 0.03, 0.24}, {"2Y", 0.02, 0.30}, {"2Y", 0.03, 0.32}}, policy,
                      {"a", "b", "c", "d"});
}

struct SurfaceCase {
    const char* expiry;
    double key;
    std::optional<double> reject;  // none: the look-up fails
    std::optional<double> flat;
};

TEST(NodeVolatilitySurface, BilinearLookUpUnderBothPolicies) {
    const SurfaceCase cases[] = {
        {"1Y", 0.01, 0.20, 0.20},             // at a node
        {"12M", 0.03, 0.24, 0.24},            // 12M is the 1Y expiry
        {"18M", 0.025, 0.27, 0.27},           // blend of 0.23 and 0.31
        {"18M", 0.015, std::nullopt, 0.255},  // outside the 2Y smile only
        {"6M", 0.03, std::nullopt, 0.24},     // before the first expiry
        {"26W", 0.03, std::nullopt, 0.24},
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
                EXPECT_EQ(vol.error().kind(), CoreError::Kind::Interpolation);
            }
        }
    }
}

TEST(NodeVolatilitySurface, FailureMessagesNameExpiryKeyAndIndex) {
    const NodeVolatilitySurface surface = two_smiles(ExtrapolationPolicy::Reject);
    EXPECT_EQ(surface.volatility_at_date(reference, 0.25).error().message(),
              "Could not bilinearly interpolate volatility for expiry 0D and key 0.25 on SOFR");
    EXPECT_EQ(surface.volatility(period("5Y"), 100.0).error().message(),
              "Could not bilinearly interpolate volatility for expiry 5Y and key 100 on SOFR");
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
    EXPECT_NEAR(cube(ExtrapolationPolicy::Flat).volatility(period("18M"), period("90M"), 0.03)->v(), 0.325, 1e-14);
    EXPECT_NEAR(cube(ExtrapolationPolicy::Reject).volatility(period("1Y"), period("90M"), 0.03)->v(), 0.25, 1e-14);
    EXPECT_EQ(cube(ExtrapolationPolicy::Reject).volatility(period("18M"), period("90M"), 0.03).error().message(),
              "Could not trilinearly interpolate volatility for expiry 18M, maturity 90M and key 0.03 on SOFR");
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
    EXPECT_EQ(tape_node_count(), after_first + 4);
    const auto pillars = surface.labelled_pillars();
    ASSERT_TRUE(pillars.has_value());
    ASSERT_EQ(pillars->size(), 4u);
    EXPECT_NE((*pillars)[0].second->node(), first_link);

    // At a node the look-up is the node value itself.
    EXPECT_EQ(surface.volatility(period("2Y"), 0.02)->node(), (*pillars)[2].second->node());

    const DualFwd vol = surface.volatility(period("18M"), 0.025).value();
    ASSERT_TRUE(vol.backward().ok());
    const double expected[] = {0.125, 0.375, 0.25, 0.25};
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
    EXPECT_DOUBLE_EQ(fx_volatility_at_date(element, false, one_year, 0.8)->v(), 0.1);
    EXPECT_DOUBLE_EQ(fx_volatility_at_date(element, true, one_year, 0.8)->v(), 0.2);
}

}  // namespace
}  // namespace corvane
