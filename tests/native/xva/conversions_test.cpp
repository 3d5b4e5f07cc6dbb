/*
 * Checks that values keep their meaning when they pass from one form to another. A plain coupon is
 * lifted to the differentiable number type without touching the tape, a claim is seen through a
 * descriptor that a discount policy can query, and labelled curve inputs are turned into parallel
 * lists of labels and adjoints. The netting set test joins the middle two: CSA terms produce the
 * policy, which then picks a discount curve for each claim's descriptor.
 */
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "instruments/cashflows/floating_rate_coupon_lift.hpp"
#include "rates/yieldtermstructure/labelled_curve_entry.hpp"
#include "xva/netting_set.hpp"

namespace corvane {
namespace {

struct LiftRow {
    const char* name;
    bool recording;
    std::optional<double> fixing;
    std::optional<OvernightConventions> overnight;
};

TEST(FloatingRateCouponLift, CarriesValuesAndRecordsNothing) {
    const std::vector<LiftRow> rows = {
        {"fixed, recording", true, 0.031, std::nullopt},
        {"unfixed, recording", true, std::nullopt, std::nullopt},
        {"fixed, not recording", false, 0.031, std::nullopt},
        {"overnight terms", true, std::nullopt, OvernightConventions{0, 2, OvernightAveraging::Simple, true, false}},
    };
    // The coupon is built before recording starts, and the node counts are taken directly around
    // the lift, so a node made by the conversion itself would show up as a difference.
    for (const LiftRow& row : rows) {
        FloatingRateCoupon<double> plain(500.0, 0.002, MarketIndex::Tag::SOFR, Date::from_ymd(2025, 3, 17),
                                         Date::from_ymd(2025, 6, 17), Date::from_ymd(2025, 6, 19));
        if (row.fixing) plain.set_fixing(*row.fixing);
        if (row.overnight) ASSERT_TRUE(plain.with_overnight_conventions(*row.overnight).ok());

        start_recording();
        // Starting and then stopping puts the tape in a known state for the rows that do not
        // record.
        if (!row.recording) stop_recording();
        const std::size_t before = tape_node_count();
        const FloatingRateCoupon<DualFwd> active = to_active(plain);
        const std::size_t after = tape_node_count();
        stop_recording();

        SCOPED_TRACE(row.name);
        // Exact comparison is right here, since the lift carries numbers over and does no
        // arithmetic on them.
        EXPECT_EQ(active.notional(), 500.0);
        EXPECT_EQ(active.spread().value(), 0.002);
        EXPECT_EQ(active.market_index(), MarketIndex(MarketIndex::Tag::SOFR));
        EXPECT_EQ(active.accrual_start(), plain.accrual_start());
        EXPECT_EQ(active.accrual_end(), plain.accrual_end());
        EXPECT_EQ(active.payment_date(), plain.payment_date());
        EXPECT_EQ(active.day_counter(), plain.day_counter());
        EXPECT_EQ(active.overnight(), row.overnight);
        const std::optional<DualFwd> fixing = active.fixing();
        // This has to stop the test on a mismatch, because the next check dereferences the row's
        // fixing whenever the lifted coupon has one.
        ASSERT_EQ(fixing.has_value(), row.fixing.has_value());
        if (fixing) EXPECT_EQ(fixing->value(), *row.fixing);

        // The spread and the stored fixing are constants, recording or not.
        EXPECT_EQ(after, before);
        EXPECT_FALSE(active.spread().has_node());
        if (fixing) EXPECT_FALSE(fixing->has_node());
    }
    clear_tape();
}

// Sets just the two fields that discounting looks at; the others keep their defaults, so such a
// claim is not meant to be valued.
CashflowClaim claim_in(Currency currency, std::optional<MarketIndex> fixing_index) {
    CashflowClaim claim;
    claim.currency = currency;
    claim.fixing_index = std::move(fixing_index);
    return claim;
}

TEST(CashflowClaim, DescribesItselfForDiscounting) {
    const CashflowClaim claim = claim_in(Currency::EUR, MarketIndex(MarketIndex::Tag::EURIBOR3m));
    const CashflowClaimDescriptor descriptor(claim);
    EXPECT_EQ(claim.descriptor_currency(), Currency::EUR);
    EXPECT_EQ(descriptor.currency(), Currency::EUR);
    EXPECT_EQ(descriptor.asset_class(), AssetClass::InterestRate);
    EXPECT_EQ(descriptor.market_index(), claim.fixing_index);
    // A claim without a fixing index still has a descriptor, with no market index. The temporary
    // claim lives until the end of the full expression, long enough for the query.
    EXPECT_EQ(CashflowClaimDescriptor(claim_in(Currency::USD, std::nullopt)).market_index(), std::nullopt);
}

TEST(NettingSet, WithCsaTermsDiscountsOnTheCollateralCurves) {
    const std::vector<CashflowClaim> claims = {claim_in(Currency::USD, std::nullopt),
                                               claim_in(Currency::EUR, MarketIndex(MarketIndex::Tag::EURIBOR3m))};
    // The claim in the collateral currency discounts on the collateral index itself, SOFR. The EUR
    // claim gets the curve for EUR collateralised in USD, and its own EURIBOR fixing index plays
    // no part in that choice.
    const NettingSet set =
        NettingSet::with_csa_terms(claims, CsaTerms{MarketIndex(MarketIndex::Tag::SOFR), Currency::USD});
    ASSERT_TRUE(set.csa_terms.has_value());
    EXPECT_EQ(set.csa_terms->collateral_index, MarketIndex(MarketIndex::Tag::SOFR));
    ASSERT_EQ(set.claims.size(), 2u);
    EXPECT_EQ(set.claims[1].currency, Currency::EUR);
    EXPECT_EQ(*set.discount_policy->discount_index(CashflowClaimDescriptor(set.claims[0])),
              MarketIndex(MarketIndex::Tag::SOFR));
    EXPECT_EQ(*set.discount_policy->discount_index(CashflowClaimDescriptor(set.claims[1])),
              MarketIndex::collateral(Currency::EUR, Currency::USD));
    // The policy lists SOFR alone, although the EUR claim discounts on a collateral curve.
    EXPECT_EQ(set.discount_policy->required_indices(), std::vector<MarketIndex>{MarketIndex::Tag::SOFR});

    // Even with no claims the set carries a policy, and a credit index as collateral is not
    // refused at this stage.
    const NettingSet empty = NettingSet::with_csa_terms({}, CsaTerms{MarketIndex::credit("X"), Currency::EUR});
    EXPECT_TRUE(empty.claims.empty());
    EXPECT_TRUE(empty.csa_terms.has_value());
    EXPECT_NE(empty.discount_policy, nullptr);
}

TEST(LabelledCurveEntry, CollectsLabelsWithAdjointsOrAbsence) {
    start_recording();
    const DualFwd a = DualFwd::variable(0.01);
    const DualFwd b(0.02);  // no tape node
    const DualFwd c = DualFwd::variable(0.03);
    // The derivative is 3 for a and 2 * 0.03 = 0.06 for c. Since b has no node, its adjoint is
    // reported as absent and not as zero.
    const DualFwd result = a * 3.0 + c * c;
    stop_recording();
    ASSERT_TRUE(result.backward().ok());

    std::vector<std::string> labels;
    std::vector<std::optional<double>> adjoints;
    // The pair is bound by value and not as const, so that the label can be moved out of it. The
    // adjoints are copied into their list before the tape is cleared.
    for (auto [label, value] : std::vector<std::pair<std::string, const DualFwd*>>{{"A", &a}, {"B", &b}, {"C", &c}})
        collect_labelled_curve_entry(labels, adjoints, {std::move(label), value});
    clear_tape();

    EXPECT_EQ(labels, (std::vector<std::string>{"A", "B", "C"}));
    ASSERT_EQ(adjoints.size(), 3u);
    EXPECT_EQ(adjoints[0], 3.0);
    EXPECT_FALSE(adjoints[1].has_value());
    EXPECT_EQ(adjoints[2], 0.06);
}

}  // namespace
}  // namespace corvane
