#include "xva/claim_discounting.hpp"

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ad/forward.hpp"
#include "error_text.hpp"
#include "pricers/fixedincome/bond_records.hpp"
#include "xva/model_parameters.hpp"
#include "xva/xva_engine.hpp"
#include "xva_fixture.hpp"

namespace corvane {
namespace {

using namespace xva_test;

const MarketIndex valued_index = MarketIndex::Tag::TermSOFR3m;

// Two flows of a deposit-like trade 'D', paid in two and in five years, in USD: the
// netting set (CSA on SOFR) discounts them on SOFR, their valuation on TermSOFR3m.
std::vector<CashflowClaim> flows() {
    return {claim("D", reference().advance(2, TimeUnit::Years), 1e6, Side::LongReceive, KnownAmount{1.0}),
            claim("D", reference().advance(5, TimeUnit::Years), 1e6, Side::LongReceive, KnownAmount{1.0})};
}

std::vector<CashflowClaim> discounted(const PricingEnvironment& environment) {
    std::vector<CashflowClaim> claims = flows();
    const SingleCurveCSADiscountPolicy netting(MarketIndex::Tag::SOFR, Currency::USD);
    const Result<void> done =
        discount_claims_as_valued(environment, ValuedDiscount{valued_index, std::nullopt}, netting, "ACME", claims);
    EXPECT_TRUE(done.ok()) << done.error().to_string();
    return claims;
}

std::vector<CurveSpec> curves(int bumped_node = -1, double bump = 0.0) {
    return {CurveSpec{MarketIndex::Tag::SOFR, 0.03}, CurveSpec{valued_index, 0.04, 10, true, bumped_node, bump}};
}

// A claim discounted on another curve than its valuation's carries the basis;
// one discounted on its valuation's curve carries none.
TEST(ClaimDiscounting, AClaimCarriesTheBasisWhereTheCurvesDiffer) {
    for (const CashflowClaim& claim : discounted(environment(curves()))) {
        ASSERT_TRUE(claim.spread_discount.has_value());
        EXPECT_EQ(claim.spread_discount->spread, 0.0);
        ASSERT_TRUE(claim.spread_discount->basis.has_value());
        EXPECT_EQ(claim.spread_discount->basis->netted, MarketIndex(MarketIndex::Tag::SOFR));
        EXPECT_TRUE(claim.spread_discount->recorded());
    }
    std::vector<CashflowClaim> same = flows();
    const SingleCurveCSADiscountPolicy netting(valued_index, Currency::USD);
    ASSERT_TRUE(discount_claims_as_valued(environment(curves()), ValuedDiscount{valued_index, std::nullopt}, netting,
                                          "ACME", same)
                    .ok());
    for (const CashflowClaim& claim : same) EXPECT_FALSE(claim.spread_discount.has_value());
}

// A curve missing from the environment is refused with the names of the netting
// set, the trade and the curve, never read as a spread of 0.
TEST(ClaimDiscounting, AMissingCurveIsRefusedByName) {
    std::vector<CashflowClaim> claims = flows();
    const SingleCurveCSADiscountPolicy netting(MarketIndex::Tag::SOFR, Currency::USD);
    const Result<void> done = discount_claims_as_valued(environment({CurveSpec{MarketIndex::Tag::SOFR, 0.03}}),
                                                        ValuedDiscount{valued_index, std::nullopt}, netting, "ACME",
                                                        claims);
    EXPECT_EQ(testing::error_text(done),
              "Netting set 'ACME', trade 'D': Not found error: Discount curve TermSOFR3m, on which its valuation "
              "discounts it, is not built in the pricing context; trade D reads TermSOFR3m to discount its flows as "
              "valued; configure it as a CurveConfiguration with market_index \"TermSOFR3m\" on quotes of that "
              "index, such as Swap_USD_TermSOFR3m_5Y");
}

// The exposure dates the discounts are recorded at: today, and dates inside both
// flows' lives and past the first.
std::vector<Date> exposure_dates() {
    return {reference(), reference().advance(9, TimeUnit::Months), reference().advance(3, TimeUnit::Years)};
}

// Each claim's discount F at the exposure dates, recorded on a fresh tape from the
// market's curves (as a run builds them); the recorder and the curves stay for the
// sweeps.
struct Recorded {
    std::vector<std::pair<MarketIndex, std::shared_ptr<DiscountTermStructure<DualFwd>>>> curves;
    std::unique_ptr<ClaimDiscountRecorder> recorder;
    std::vector<std::vector<DualFwd>> factors;
};

std::unique_ptr<Recorded> record(const PricingEnvironment& market, const std::vector<CashflowClaim>& claims) {
    auto recorded = std::make_unique<Recorded>();
    clear_tape();
    start_recording();
    for (const MarketIndex& index : {MarketIndex(MarketIndex::Tag::SOFR), valued_index}) {
        recorded->curves.emplace_back(index,
                                      build_model_discount_state(snapshot_discount_curve(market, index).take()).take());
    }
    Recorded* held = recorded.get();
    recorded->recorder = std::make_unique<ClaimDiscountRecorder>(
        exposure_dates(), [held](const MarketIndex& index) -> Result<const YieldTermStructure<DualFwd>*> {
            for (const auto& [curve_index, curve] : held->curves) {
                if (curve_index == index) return curve.get();
            }
            return CoreError::not_found("no curve");
        });
    for (const CashflowClaim& claim : claims) recorded->factors.push_back(recorded->recorder->record(claim).take());
    return recorded;
}

// The plain discount of claim c at exposure date j from the market's curves:
// R(T) / R(t) exp(-z tau(t, T)), R(u) = P_valued(0, u) / P_SOFR(0, u).
double expected_discount(const PricingEnvironment& market, const CashflowClaim& claim, Date date, double spread) {
    const RecordingPause plain;
    const auto factor = [&](const MarketIndex& index, Date at) {
        return market.discount_curve(index)->borrow()->discount_factor(at).take().v();
    };
    const auto ratio = [&](Date at) { return factor(valued_index, at) / factor(MarketIndex::Tag::SOFR, at); };
    return ratio(claim.payment_date) / ratio(date) *
           std::exp(-spread * year_fraction(DayCounter::Actual365, date, claim.payment_date));
}

// The spread a new solve finds on a moved market: the bond's value at it on the
// valued curve equals its value at `solved` on the unmoved one.
double solve_again(const PricingEnvironment& moved, const SolvedSpread& solved, double target) {
    const RecordingPause paused;
    const CurveReadGuard element = moved.discount_curve(solved.curve)->borrow();
    const PlainCurveView plain(element.get());
    CallableBondInputs<double> inputs;
    inputs.discount_curve = &plain;
    inputs.valuation_date = solved.settlement;
    inputs.day_counter = solved.day_counter;
    inputs.cashflows = solved.flows;
    double z = solved.spread;
    for (int k = 0; k < 50; ++k) {
        const double h = 1e-7;
        const double value = discounted_value_at_spread<double>(inputs, z).take();
        const double slope = (discounted_value_at_spread<double>(inputs, z + h).take() -
                              discounted_value_at_spread<double>(inputs, z - h).take()) /
                             (2.0 * h);
        z -= (value - target) / slope;
    }
    return z;
}

// How the flows' discount is made, on a basis whose curve is not flat (its first
// node moved), so that the forward basis from t differs from the one from today.
enum class Spread { None, Anchored, Solved };

struct DiscountRow {
    Spread spread;
    const char* name;
    friend void PrintTo(const DiscountRow& row, std::ostream* out) { *out << row.name; }
};

class ClaimDiscountingRows : public ::testing::TestWithParam<DiscountRow> {};

// F at each exposure date is the forward ratio of the curves times the spread's
// discount from the date, and its derivative towards each pillar of the valuation's
// curve (and the anchored spread) is what new discounts from a moved market give: a
// solved spread solved again, the anchored one kept.
TEST_P(ClaimDiscountingRows, TheDiscountIsTheForwardBasisAndMovesWithTheCurves) {
    const DiscountRow& row = GetParam();
    const double z = 0.006;
    const auto make_claims = [&](const PricingEnvironment& market, double spread) {
        std::vector<CashflowClaim> claims = discounted(market);
        SpreadDiscount discount{spread, DayCounter::Actual365, claims.front().spread_discount->basis, nullptr,
                                std::nullopt};
        if (row.spread == Spread::Anchored) discount.label = "B.ZSpread";
        if (row.spread == Spread::Solved) {
            discount.solved = std::make_shared<const SolvedSpread>(
                SolvedSpread{spread, valued_index, reference(), DayCounter::Actual365,
                             {{0.04, reference().advance(2, TimeUnit::Years)},
                              {1.04, reference().advance(5, TimeUnit::Years)}}});
        }
        if (row.spread == Spread::None) discount.spread = 0.0;
        for (CashflowClaim& claim : claims) claim.spread_discount = discount;
        return claims;
    };
    // SOFR's second node moved: the basis is not flat.
    const auto bent = [](int node, double h) {
        std::vector<CurveSpec> shape = curves(node, h);
        shape[0].bumped_node = 2;
        shape[0].bump = 0.03;
        return shape;
    };
    const PricingEnvironment market = environment(bent(-1, 0.0));
    const std::vector<CashflowClaim> claims = make_claims(market, z);
    const std::unique_ptr<Recorded> recorded = record(market, claims);
    const std::vector<Date> dates = exposure_dates();
    // The solved bond's value, which a new solve holds.
    double target = 0.0;
    if (row.spread == Spread::Solved) {
        const RecordingPause paused;
        const CurveReadGuard element = market.discount_curve(valued_index)->borrow();
        const PlainCurveView plain(element.get());
        CallableBondInputs<double> inputs;
        inputs.discount_curve = &plain;
        inputs.cashflows = claims.front().spread_discount->solved->flows;
        inputs.valuation_date = reference();
        target = discounted_value_at_spread<double>(inputs, z).take();
    }
    const double h = 1e-6;
    for (std::size_t c = 0; c < claims.size(); ++c) {
        const std::vector<DualFwd>& factors = recorded->factors[c];
        ASSERT_EQ(factors.size(), c == 0 ? 2u : 3u) << "one per date before the payment";
        for (std::size_t j = 0; j < factors.size(); ++j) {
            const double spread = row.spread == Spread::None ? 0.0 : z;
            EXPECT_NEAR(factors[j].v(), expected_discount(market, claims[c], dates[j], spread), 1e-15)
                << row.name << ", flow " << c << ", date " << j;
            ASSERT_TRUE(backward_from_node(factors[j].node()).ok());
            const auto pillars = *recorded->curves[1].second->labelled_pillars();
            for (int node = 1; node <= 6; ++node) {
                const auto moved_discount = [&](double bump) {
                    const RecordingPause paused;
                    const PricingEnvironment moved = environment(bent(node, bump));
                    double spread_moved = spread;
                    if (row.spread == Spread::Solved) {
                        spread_moved = solve_again(moved, *claims[c].spread_discount->solved, target);
                    }
                    return expected_discount(moved, claims[c], dates[j], spread_moved);
                };
                const double pillar = pillars[static_cast<std::size_t>(node - 1)].second->v();
                const double adjoint = pillars[static_cast<std::size_t>(node - 1)].second->adjoint().take();
                const double difference = (moved_discount(h) - moved_discount(-h)) / (2.0 * h * pillar);
                EXPECT_NEAR(adjoint, difference, 1e-6 * std::abs(difference) + 1e-9)
                    << row.name << ", flow " << c << ", date " << j << ", node " << node;
            }
            const std::vector<LabelledInput>& anchors = recorded->recorder->anchors();
            ASSERT_EQ(anchors.size(), row.spread == Spread::Anchored ? 1u : 0u) << "one input for the bond";
            if (!anchors.empty()) {
                EXPECT_EQ(anchors.front().label, "B.ZSpread");
                const double tau = year_fraction(DayCounter::Actual365, dates[j], claims[c].payment_date);
                EXPECT_NEAR(anchors.front().value.adjoint().take(), -tau * factors[j].v(), 1e-14);
            }
        }
    }
    stop_recording();
    clear_tape();
}

INSTANTIATE_TEST_SUITE_P(Spreads, ClaimDiscountingRows,
                         ::testing::Values(DiscountRow{Spread::None, "basis alone"},
                                         DiscountRow{Spread::Anchored, "anchored spread"},
                                         DiscountRow{Spread::Solved, "spread solved from a price"}),
                         [](const ::testing::TestParamInfo<DiscountRow>& info) {
                             return std::string(info.param.spread == Spread::None       ? "BasisAlone"
                                                : info.param.spread == Spread::Anchored ? "Anchored"
                                                                                        : "Solved");
                         });

}  // namespace
}  // namespace corvane
