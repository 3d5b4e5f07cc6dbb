// A netting set made in C++ from instruments: each position's claims are the
// library's (a swap's legs as they are, a bond turned by its side and cut at its
// settlement), and the set joins them in one order whatever order they come in.
#include "xva/netting_set_positions.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xva/trade_order.hpp"

namespace corvane {
namespace {

Date ymd(int y, int m, int d) { return Date::from_ymd(y, m, d); }

Swap<double> swap(const std::string& identifier, double rate) {
    MakeSwap b;
    b.identifier = identifier;
    b.notional = 1e6;
    b.fixed_rate = rate;
    b.rate_definition = RateDefinition{DayCounter::Actual360, Compounding::Simple, Frequency::Annual};
    b.start_date = ymd(2025, 1, 15);
    b.maturity_date = ymd(2027, 1, 15);
    b.market_index = MarketIndex(MarketIndex::Tag::SOFR);
    b.currency = Currency::USD;
    return make_swap<double>(std::move(b)).take();
}

FixedRateBond<double> bond() {
    MakeFixedRateBond b;
    b.identifier = "BOND";
    b.notional = 100.0;
    b.rate = 0.05;
    b.rate_definition = RateDefinition{DayCounter::ActualActual, Compounding::Compounded, Frequency::Semiannual};
    b.start_date = ymd(2025, 1, 15);
    b.maturity_date = ymd(2028, 1, 15);
    b.currency = Currency::USD;
    return make_fixed_rate_bond<double>(std::move(b)).take();
}

CsaTerms usd_csa() { return CsaTerms{MarketIndex(MarketIndex::Tag::SOFR), Currency::USD}; }

bool same_claims(const std::vector<CashflowClaim>& a, const std::vector<CashflowClaim>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const CashflowClaim& x, const CashflowClaim& y) {
        return compare_claim_terms(x, y) == std::strong_ordering::equal;
    });
}

TEST(NettingSetPositions, ASetOfInstrumentsIsTheSameInEveryOrder) {
    std::vector<NettingSetPosition> positions{{"S2", swap("S2", 0.031)},
                                              {"B", NettingSetBond{bond(), Side::PayShort, ymd(2026, 1, 15)}},
                                              {"S1", swap("S1", 0.03)}};
    const NettingSet first = make_netting_set("N", positions, usd_csa()).take();
    EXPECT_EQ(first.name, "N");
    EXPECT_EQ(first.claims.front().trade_id, "B");
    EXPECT_EQ(first.claims.back().trade_id, "S2");
    std::sort(positions.begin(), positions.end(),
              [](const NettingSetPosition& a, const NettingSetPosition& b) { return a.identifier > b.identifier; });
    do {
        EXPECT_TRUE(same_claims(make_netting_set("N", positions, usd_csa()).take().claims, first.claims));
    } while (std::prev_permutation(positions.begin(), positions.end(),
                                   [](const NettingSetPosition& a, const NettingSetPosition& b) {
                                       return a.identifier < b.identifier;
                                   }));
}

// A bond's claims are the holder's: the position's side, the flows after
// settlement, no issue disbursement; a swap's keep both legs' own sides.
TEST(NettingSetPositions, ClaimsFollowThePositionsKind) {
    const std::vector<CashflowClaim> held =
        position_claims({"B", NettingSetBond{bond(), Side::PayShort, ymd(2026, 1, 15)}}).take();
    ASSERT_FALSE(held.empty());
    for (const CashflowClaim& claim : held) {
        EXPECT_EQ(claim.side, Side::PayShort);
        EXPECT_GT(claim.payment_date, ymd(2026, 1, 15));
    }
    const std::vector<CashflowClaim> swapped = position_claims({"S", swap("S", 0.03)}).take();
    EXPECT_TRUE(std::any_of(swapped.begin(), swapped.end(), [](const CashflowClaim& c) { return c.side == Side::PayShort; }));
    EXPECT_TRUE(
        std::any_of(swapped.begin(), swapped.end(), [](const CashflowClaim& c) { return c.side == Side::LongReceive; }));
}

}  // namespace
}  // namespace corvane
