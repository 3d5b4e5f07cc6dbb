// Options on a swap at expiry under the Hull-White model: swaps whose value changes
// sign two and three times over the state, one whose critical short rate lies far
// out, an ordinary one and one with small amounts of both signs among its coupons
// (as a two-curve swap's basis amounts), against a direct integration of the
// payoff over the state, with the sign changes the plans find.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "models/hullwhite/hull_white_closed_forms.hpp"
#include "models/hullwhite/state_swap_option.hpp"
#include "models/model_test_support.hpp"

namespace corvane {
namespace {

using testing::FlatCurve;

constexpr double rate = 0.03;

// A payer swap from expiry T to `end`: 1 received at T, 1 paid at `end` and the
// fixed interest paid at its times.
struct Row {
    const char* name;
    double alpha;
    double sigma;
    double expiry;
    double end;
    std::vector<SwapBond<double>> fixed_interest;
    std::size_t sign_changes;
    bool amounts_change_once;  // in ascending spreads: an ordinary swap
    bool certified;            // the quick check finds the one change
};

double reversion(const Row& row, double t) { return -std::expm1(-row.alpha * (t - row.expiry)) / row.alpha; }

double deviation(const Row& row) { return std::sqrt(hull_white_flat_state_variance(row.alpha, row.sigma, row.expiry)); }

// The bonds paid after T as (time, amount).
std::vector<std::pair<double, double>> later_bonds(const Row& row) {
    std::vector<std::pair<double, double>> bonds{{row.end, -1.0}};
    for (const SwapBond<double>& coupon : row.fixed_interest) {
        const auto same = std::find_if(bonds.begin(), bonds.end(), [&](const auto& b) { return b.first == coupon.time; });
        if (same != bonds.end()) {
            same->second -= coupon.amount;
        } else {
            bonds.emplace_back(coupon.time, -coupon.amount);
        }
    }
    return bonds;
}

// In payment order, as the pricers give them.
PlainStateSwap plain_swap(const Row& row) {
    PlainStateSwap swap{1.0, {}};
    std::vector<std::pair<double, double>> bonds = later_bonds(row);
    std::sort(bonds.begin(), bonds.end());
    for (const auto& [time, amount] : bonds) {
        swap.bonds.push_back({amount, -rate * (time - row.expiry), reversion(row, time) * deviation(row)});
    }
    return swap;
}

// D(T) E[max(S, 0)] and D(T) E[max(-S, 0)] by the trapezoid rule on 4e5 steps of
// the standardised state, S(z) phi(z) = phi(z) + sum_k c_k D(t_k) / D(T) phi(z + s_k).
std::pair<double, double> integrated(const Row& row) {
    const std::vector<std::pair<double, double>> bonds = later_bonds(row);
    double widest = 0.0;
    for (const auto& bond : bonds) widest = std::max(widest, reversion(row, bond.first) * deviation(row));
    const double lo = -widest - 14.0, hi = 14.0;
    const int steps = 400'000;
    const double h = (hi - lo) / steps;
    double payer = 0.0, receiver = 0.0;
    for (int j = 0; j <= steps; ++j) {
        const double z = lo + j * h;
        double value = std::exp(-0.5 * z * z);
        for (const auto& [time, amount] : bonds) {
            const double shift = z + reversion(row, time) * deviation(row);
            value += amount * std::exp(-rate * (time - row.expiry)) * std::exp(-0.5 * shift * shift);
        }
        const double weight = (j == 0 || j == steps ? 0.5 : 1.0) * h / 2.5066282746310007;
        payer += weight * std::max(value, 0.0);
        receiver += weight * std::max(-value, 0.0);
    }
    const double discount = std::exp(-rate * row.expiry);
    return {discount * payer, discount * receiver};
}

// Annual interest of 3 % from 2 to 5 with quarterly amounts of 1 bp of alternating
// sign: amounts whose signs change at every payment, a swap that changes sign once.
std::vector<SwapBond<double>> with_basis_amounts() {
    std::vector<SwapBond<double>> interest;
    for (int quarter = 1; quarter <= 12; ++quarter) {
        const double amount = (quarter % 4 == 0 ? 0.03 : 0.0) + (quarter % 2 == 0 ? -1e-4 : 1e-4);
        interest.push_back({2.0 + 0.25 * quarter, amount});
    }
    return interest;
}

TEST(StateSwapOption, SwapsOfAnySignPatternEqualTheIntegralOverTheState) {
    const Row rows[] = {
        // 1 - 1.6 P(2, 3) + 0.6 P(2, 5): negative between z = -1.3 and 1.3.
        {"two sign changes", 0.05, 0.05, 2.0, 5.0, {{3.0, 1.6}, {5.0, -1.6}}, 2, false, false},
        // 1 - 2.5 P(1, 2) + 2.25 P(1, 4) - 0.75 P(1, 8): zeros at z = -3.5, 1.6 and 3.8.
        {"three sign changes", 0.2, 0.1, 1.0, 8.0, {{2.0, 2.5}, {4.0, -2.25}, {8.0, -0.25}}, 3, false, false},
        // A strike of -90 % at sigma 0.5: the critical rate lies where bond strikes cancel.
        {"critical rate far out", 0.0001, 0.5, 1.0, 6.0,
         {{2.0, -0.9}, {3.0, -0.9}, {4.0, -0.9}, {5.0, -0.9}, {6.0, -0.9}}, 1, true, true},
        {"ordinary", 0.05, 0.01, 2.0, 5.0, {{3.0, 0.03}, {4.0, 0.03}, {5.0, 0.03}}, 1, true, true},
        {"basis amounts of both signs", 0.03, 0.01, 2.0, 5.0, with_basis_amounts(), 1, false, true},
    };
    const FlatCurve<double> curve{rate};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const SwapOptionPlan plan = plan_swap_option(plain_swap(row));
        EXPECT_EQ(plan.brackets.size(), row.sign_changes);
        // Amounts that change sign once take the quick plan, which is the full plan's.
        const std::optional<SwapOptionPlan> single = single_change_plan(plain_swap(row));
        ASSERT_EQ(single.has_value(), row.amounts_change_once);
        if (single) {
            EXPECT_EQ(single->route, plan.route);
            EXPECT_EQ(single->positive_below, plan.positive_below);
            EXPECT_EQ(single->brackets.front().lo, plan.brackets.front().lo);
            EXPECT_EQ(single->brackets.front().hi, plan.brackets.front().hi);
        }
        // Where the amounts change sign more than once the quick check certifies the
        // one change from the swap's terms there, and never where there are more.
        const std::optional<SwapOptionPlan> reach = reach_plan(plain_swap(row));
        ASSERT_TRUE(reach.has_value());
        const std::optional<LocatedChange> located = locate_single_change(plain_swap(row), *reach);
        EXPECT_EQ(located && single_change_certified(*located), row.certified);
        if (row.certified) {
            EXPECT_EQ(reach->positive_below, plan.positive_below);
            EXPECT_NEAR(located->change, locate_sign_changes(plain_swap(row), plan).front(), 1e-12);
        }
        const double variance = hull_white_flat_state_variance(row.alpha, row.sigma, row.expiry);
        const std::vector<ProjectedCoupon> floating{{row.expiry, row.end, row.end}};
        const auto option = [&](SwaptionType type) {
            return *hull_white_two_curve_swaption<double>(row.alpha, type, row.expiry, row.fixed_interest, floating,
                                                          variance, curve, curve);
        };
        const double payer = option(SwaptionType::Payer);
        const double receiver = option(SwaptionType::Receiver);
        double swap = std::exp(-rate * row.expiry);
        for (const auto& [time, amount] : later_bonds(row)) swap += amount * std::exp(-rate * time);
        EXPECT_NEAR(payer - receiver, swap, 1e-14);
        const auto [payer_integral, receiver_integral] = integrated(row);
        EXPECT_NEAR(payer, payer_integral, 1e-11);
        EXPECT_NEAR(receiver, receiver_integral, 1e-11);
    }
}

}  // namespace
}  // namespace corvane
