// A netting set's figures do not depend on the order of its trades: they are joined
// in one order of their own (by identifier, then by their terms) before a run sums
// anything over its claims.
#include "xva/trade_order.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "netting_set_run_fixture.hpp"

namespace corvane {
namespace {

using run_test::Case;
using run_test::eur_collateral;
using run_test::sofr;
using run_test::term;
using xva_test::CurveSpec;
using xva_test::fixed_model;
using xva_test::reference;

const MarketIndex estr = MarketIndex::Tag::ESTR;

// Every figure of a run as text and bits: value rows, sensitivity rows in their
// order, and each set's exposure sums by date (EPE, ENE and EE follow from them).
std::vector<std::string> figures(const XvaRunResult& result) {
    const auto bits = [](double x) { return std::to_string(std::bit_cast<std::uint64_t>(x)); };
    std::vector<std::string> out;
    for (const XvaValueRow& row : result.values) {
        out.push_back(row.netting_set + " " + row.measure + " " + bits(row.value));
    }
    for (const auto& [label, value] : result.sensitivities) out.push_back(label + " " + bits(value));
    for (const NettingSetExposures& set : result.exposures) {
        for (std::size_t j = 0; j < set.dates.size(); ++j) {
            out.push_back(set.name + " " + set.dates[j].to_string() + " " + bits(set.sums.positive[j]) + " " +
                          bits(set.sums.negative[j]) + " " + bits(set.sums.total[j]));
        }
    }
    return out;
}

std::vector<CashflowClaim> in_currency(std::vector<CashflowClaim> claims, Currency currency) {
    for (CashflowClaim& claim : claims) claim.currency = currency;
    return claims;
}

// A bond's annual coupons and redemption, discounted at a spread.
std::vector<CashflowClaim> bond(const std::string& trade) {
    std::vector<CashflowClaim> claims;
    for (int y = 1; y <= 4; ++y) {
        const double amount = y < 4 ? 0.04 : 1.04;
        claims.push_back(xva_test::claim(trade, reference().advance(y, TimeUnit::Years), 2e6, Side::LongReceive,
                                         KnownAmount{amount}));
        claims.back().spread_discount = SpreadDiscount{0.015, DayCounter::Actual365};
    }
    return claims;
}

// Two USD swaps that share an identifier (told apart by their terms), a EUR swap and
// a bond: read from one discount curve and one FX rate, their claims share answers,
// whose sums the order of the claims would reach.
TEST(TradeOrder, EveryOrderOfASetsTradesGivesTheSameFiguresToTheBit) {
    std::vector<std::vector<CashflowClaim>> trades{
        xva_test::payer_swap("S", 1e6, 0.03, 5), xva_test::payer_swap("S", -2e6, 0.034, 3, term),
        in_currency(xva_test::payer_swap("E", 1.5e6, 0.02, 4, estr), Currency::EUR), bond("B")};
    Case c;
    c.curves = {CurveSpec{sofr}, CurveSpec{term, 0.035}, CurveSpec{estr, 0.02}, CurveSpec{eur_collateral, 0.021}};
    c.models = {fixed_model(sofr, 0.03, 0.01), LgmModelConfig{term, std::nullopt, std::nullopt, sofr},
                fixed_model(estr, 0.02, 0.008), LgmModelConfig{eur_collateral, std::nullopt, std::nullopt, estr}};
    c.fx = {{Currency::EUR, 0.1, 0.3}};
    c.adjust = [](PricingEnvironment& env) {
        env.fx.insert(Currency::EUR, Currency::USD, DualFwd(1.1));
    };
    c.n_paths = 64;
    const auto run = [&](std::vector<std::vector<CashflowClaim>> given) {
        order_trades(given);
        std::vector<CashflowClaim> claims;
        for (const auto& trade : given) claims.insert(claims.end(), trade.begin(), trade.end());
        c.sets = [&claims](const CsaTerms& terms) {
            std::map<std::string, NettingSet> sets;
            sets.emplace("set", NettingSet::with_csa_terms(claims, terms));
            return sets;
        };
        return figures(c.run(2).take());
    };
    std::vector<std::size_t> order{0, 1, 2, 3};
    const std::vector<std::string> first = run(trades);
    ASSERT_FALSE(first.empty());
    while (std::next_permutation(order.begin(), order.end())) {
        std::vector<std::vector<CashflowClaim>> given;
        for (const std::size_t k : order) given.push_back(trades[k]);
        EXPECT_EQ(run(given), first) << order[0] << order[1] << order[2] << order[3];
    }
}

// Trades come out by identifier; trades sharing one by their claims' terms, a trade
// before the longer one its claims begin; each keeps its own claims' order.
TEST(TradeOrder, TradesAreOrderedByIdentifierThenByTheirTerms) {
    const Date first = reference().advance(1, TimeUnit::Years);
    const Date second = reference().advance(2, TimeUnit::Years);
    const auto flow = [](const std::string& id, Date pay, double notional) {
        return xva_test::claim(id, pay, notional, Side::LongReceive, KnownAmount{1.0});
    };
    // Named by where each must come.
    const std::map<std::string, std::vector<CashflowClaim>> expected{
        {"1 A, later flow first", {flow("A", second, 1.0), flow("A", first, 1.0)}},
        {"2 B, +0 notional", {flow("B", first, 0.0)}},
        {"3 B, -0 notional", {flow("B", first, -0.0)}},
        {"4 B, the same and one more", {flow("B", first, -0.0), flow("B", first, 5.0)}},
        {"5 C", {flow("C", first, 1.0)}},
    };
    std::vector<std::string> names;
    for (const auto& [name, trade] : expected) names.push_back(name);
    std::vector<std::string> given = names;
    do {
        std::vector<std::vector<CashflowClaim>> trades;
        for (const std::string& name : given) trades.push_back(expected.at(name));
        order_trades(trades);
        for (std::size_t k = 0; k < names.size(); ++k) {
            const std::vector<CashflowClaim>& want = expected.at(names[k]);
            ASSERT_EQ(trades[k].size(), want.size()) << names[k];
            for (std::size_t n = 0; n < want.size(); ++n) {
                EXPECT_EQ(trades[k][n].trade_id, want[n].trade_id) << names[k];
                EXPECT_EQ(trades[k][n].payment_date, want[n].payment_date) << names[k];
                EXPECT_EQ(std::bit_cast<std::uint64_t>(trades[k][n].notional),
                          std::bit_cast<std::uint64_t>(want[n].notional))
                    << names[k];
            }
        }
    } while (std::next_permutation(given.begin(), given.end()));
}

}  // namespace
}  // namespace corvane
