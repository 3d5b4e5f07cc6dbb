// Options on a swap at expiry under the Hull-White model: swaps whose value changes
// sign two and three times over the state, one whose change lies far out, an
// ordinary one and one with small amounts of both signs among its coupons (as a
// two-curve swap's basis amounts), against a direct integration of the payoff over
// the state, with the sign changes located.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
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

// The swap on the standardised state, its bonds in payment order as the pricers give them.
StateSwap<double> state_swap(const Row& row) {
    StateSwap<double> swap{1.0, {}, {}};
    std::vector<std::pair<double, double>> bonds = later_bonds(row);
    std::sort(bonds.begin(), bonds.end());
    for (const auto& [time, amount] : bonds) {
        swap.amounts.push_back(amount * std::exp(-rate * (time - row.expiry)));
        swap.spreads.push_back(reversion(row, time) * deviation(row));
    }
    return swap;
}

// E[max(S, 0)] and E[max(-S, 0)] by the trapezoid rule on 4e5 steps of the
// standardised state over [lo, 14], given S(z) phi(z) sqrt(2 pi) by `value_at`.
template <class ValueAt>
std::pair<double, double> trapezoid_parts(double lo, ValueAt value_at) {
    const double hi = 14.0;
    const int steps = 400'000;
    const double h = (hi - lo) / steps;
    double payer = 0.0, receiver = 0.0;
    for (int j = 0; j <= steps; ++j) {
        const double value = value_at(lo + j * h);
        const double weight = (j == 0 || j == steps ? 0.5 : 1.0) * h / 2.5066282746310007;
        payer += weight * std::max(value, 0.0);
        receiver += weight * std::max(-value, 0.0);
    }
    return {payer, receiver};
}

// D(T) E[max(S, 0)] and D(T) E[max(-S, 0)] by the trapezoid rule on 4e5 steps of
// the standardised state, S(z) phi(z) = phi(z) + sum_k c_k D(t_k) / D(T) phi(z + s_k).
std::pair<double, double> integrated(const Row& row) {
    const std::vector<std::pair<double, double>> bonds = later_bonds(row);
    double widest = 0.0;
    for (const auto& bond : bonds) widest = std::max(widest, reversion(row, bond.first) * deviation(row));
    const auto [payer, receiver] = trapezoid_parts(-widest - 14.0, [&](double z) {
        double value = std::exp(-0.5 * z * z);
        for (const auto& [time, amount] : bonds) {
            const double shift = z + reversion(row, time) * deviation(row);
            value += amount * std::exp(-rate * (time - row.expiry)) * std::exp(-0.5 * shift * shift);
        }
        return value;
    });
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
        {"two sign changes", 0.05, 0.05, 2.0, 5.0, {{3.0, 1.6}, {5.0, -1.6}}, 2},
        // 1 - 2.5 P(1, 2) + 2.25 P(1, 4) - 0.75 P(1, 8): zeros at z = -3.5, 1.6 and 3.8.
        {"three sign changes", 0.2, 0.1, 1.0, 8.0, {{2.0, 2.5}, {4.0, -2.25}, {8.0, -0.25}}, 3},
        // A strike of -90 % at sigma 0.5: the change lies where bond strikes would cancel.
        {"change far out", 0.0001, 0.5, 1.0, 6.0, {{2.0, -0.9}, {3.0, -0.9}, {4.0, -0.9}, {5.0, -0.9}, {6.0, -0.9}}, 1},
        {"ordinary", 0.05, 0.01, 2.0, 5.0, {{3.0, 0.03}, {4.0, 0.03}, {5.0, 0.03}}, 1},
        {"basis amounts of both signs", 0.03, 0.01, 2.0, 5.0, with_basis_amounts(), 1},
    };
    const FlatCurve<double> curve{rate};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const StateSwap<double> state = state_swap(row);
        EXPECT_EQ(locate_sign_changes(state.at_expiry, state.amounts, state.spreads)->changes.size(), row.sign_changes);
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

// E[max(S, 0)] and E[max(-S, 0)] of a swap on the state by the trapezoid rule on
// 4e5 steps, S(z) phi(z) = sum_k a_k phi(z + s_k): no term of it overflows.
std::pair<double, double> integrated(const StateSwap<double>& swap) {
    const double widest = *std::max_element(swap.spreads.begin(), swap.spreads.end());
    return trapezoid_parts(-widest - 14.0, [&](double z) {
        double value = swap.at_expiry * std::exp(-0.5 * z * z);
        for (std::size_t k = 0; k < swap.amounts.size(); ++k) {
            const double shift = z + swap.spreads[k];
            value += swap.amounts[k] * std::exp(-0.5 * shift * shift);
        }
        return value;
    });
}

// A 50-year swap at a wide state (spreads to 44.6): its positive amounts, small and
// of both signs, lie among the short spreads only, so at the state's far end they are
// e^-1000 of its largest term, and the swap still changes sign once.
StateSwap<double> far_positive_amounts(double strike, double positive) {
    StateSwap<double> swap{1.0, {}, {}};
    for (int k = 1; k <= 100; ++k) {
        const double spread = 0.446 * k;
        double amount = spread <= 9.0 ? (k % 2 == 1 ? positive : -0.001) : -0.0005;
        if (k % 2 == 0) amount -= strike;
        if (k == 100) amount -= 1.0;
        swap.amounts.push_back(amount * std::exp(-0.01 * k));
        swap.spreads.push_back(spread);
    }
    return swap;
}

TEST(StateSwapOption, TermsBeyondDoublePrecisionsRangeStillDecideTheSign) {
    const std::pair<double, double> rows[] = {{0.0, 0.003}, {0.01, 0.01}, {0.02, 0.003}};
    for (const auto& [strike, positive] : rows) {
        SCOPED_TRACE(::testing::Message() << "strike " << strike << ", positive amounts " << positive);
        const StateSwap<double> swap = far_positive_amounts(strike, positive);
        EXPECT_EQ(locate_sign_changes(swap.at_expiry, swap.amounts, swap.spreads)->changes.size(), 1u);
        const auto [payer_integral, receiver_integral] = integrated(swap);
        EXPECT_GT(payer_integral, 0.9);
        EXPECT_NEAR(*swap_option_on_state<double>(SwaptionType::Payer, 1.0, swap), payer_integral, 1e-7);
        EXPECT_NEAR(*swap_option_on_state<double>(SwaptionType::Receiver, 1.0, swap), receiver_integral, 1e-7);
    }
}

// Amounts that are not finite, or so large the sum's rounding would show, are refused.
TEST(StateSwapOption, AmountsBeyondDoublePrecisionAreRefused) {
    const StateSwap<double> nan_amount{1.0, {std::nan(""), -1.0}, {0.1, 0.2}};
    const StateSwap<double> huge{1.0, {1e12, -1e12}, {0.1, 0.2}};
    for (const StateSwap<double>* swap : {&nan_amount, &huge}) {
        const Result<double> value = swap_option_on_state<double>(SwaptionType::Payer, 1.0, *swap);
        ASSERT_FALSE(value.ok());
        EXPECT_NE(value.error().to_string().find("cannot be valued in double precision"), std::string::npos);
    }
}

}  // namespace
}  // namespace corvane
