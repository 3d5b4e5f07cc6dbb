// Black, Bachelier and Hull-White closed forms: known values, argument refusals,
// parity, active sensitivities against central differences, and the Jamshidian
// swaption against a direct integration over the Gaussian short rate.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "math/normal_distribution.hpp"
#include "models/closedforms/black.hpp"
#include "models/hullwhite/hull_white_closed_forms.hpp"
#include "models/model_test_support.hpp"

namespace corvane {
namespace {

using testing::error_text;
using testing::FlatCurve;

// Checks option closed forms against independent values: textbook at-the-money formulas, put-call
// parity, finite differences and a numerical integral. Black and Bachelier are priced on plain
// doubles and on recorded active numbers, whose adjoints are compared with bumped plain prices.
// The Hull-White tests share a flat 3 % curve and go from one-curve swaptions to a single bond
// put, then to separate projection and discount curves, and end with inputs where the formulas
// degenerate. Prices come back as results that are dereferenced directly where success is
// expected.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(BlackPlain, KnownValues) {
    // At the money Black reduces to F (2 N(sigma sqrt(t) / 2) - 1), and half of 0.2 is the 0.1
    // used here.
    EXPECT_NEAR(*black_price_plain(0.03, 0.03, 0.2, 1.0), 0.03 * (2.0 * normal_cdf(0.1) - 1.0), 1e-17);
    // At the money Bachelier is sigma sqrt(t) / sqrt(2 pi): 0.005 times 2 is 0.01, and 0.39894...
    // is 1 / sqrt(2 pi).
    EXPECT_NEAR(*bachelier_price(0.01, 0.01, 0.005, 4.0), 0.01 * 0.3989422804014327, 1e-18);
    // Bachelier takes zero and negative strikes.
    EXPECT_TRUE(bachelier_price(-0.01, -0.02, 0.01, 1.0).ok());
    EXPECT_TRUE(bachelier_price(0.01, 0.0, 0.01, 1.0).ok());
    // Deep in and out of the money.
    EXPECT_NEAR(*black_price_plain(0.05, 0.01, 0.2, 1.0), 0.04, 1e-12);
    // Exact equality holds because the tail beyond 40 is far below the rounding of 1.0 and, on the
    // negative side, below the smallest double.
    EXPECT_EQ(normal_cdf(40.0), 1.0);
    EXPECT_EQ(normal_cdf(-40.0), 0.0);
}

// Plain and active forms refuse the same inputs in the same order; Bachelier takes
// every forward and strike, Black only positive ones.
TEST(ClosedForms, RefusalsInOrder) {
    struct Row {
        double forward, strike, sigma, expiry;
        const char* black;
        const char* bachelier;  // nullptr: priced
    };
    const char* strike = "Invalid value error: strike must be positive";
    const char* forward = "Invalid value error: forward must be positive";
    const char* expiry = "Invalid value error: time to expiry must be positive";
    const char* vol = "Invalid value error: volatility must be positive";
    // Rows with several bad inputs fix which check speaks first. In the first one strike,
    // volatility and expiry are all zero: Black must name the strike, while Bachelier, which
    // accepts that strike, must name the expiry. NaN has to be refused as not positive, which a
    // test written as x <= 0 would let through.
    const Row rows[] = {
        {0.02, 0.0, 0.0, 0.0, strike, expiry},
        {0.02, -0.01, 0.2, 1.0, strike, nullptr},
        {-0.005, 0.01, 0.2, 1.0, forward, nullptr},
        {0.0, 0.01, 0.2, 1.0, forward, nullptr},
        {0.02, 0.01, 0.0, 0.0, expiry, expiry},
        {0.02, 0.01, 0.0, 1.0, vol, vol},
        {0.02, 0.01, -0.1, 1.0, vol, vol},
        {0.02, nan, 0.2, 1.0, strike, "skip"},
        {nan, 0.01, 0.2, 1.0, forward, "skip"},
        {0.02, 0.01, nan, 1.0, vol, vol},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(error_text(black_price_plain(r.forward, r.strike, r.sigma, r.expiry)), r.black);
        EXPECT_EQ(error_text(black_call_price(DualFwd(r.forward), r.strike, DualFwd(r.sigma), r.expiry)), r.black);
        EXPECT_EQ(error_text(black_put_price(DualFwd(r.forward), r.strike, DualFwd(r.sigma), r.expiry)), r.black);
        // For a NaN forward or strike only the Black refusal is pinned down. The row must leave
        // here, since "skip" is a marker and not an error text to compare with.
        if (r.bachelier != nullptr && std::string(r.bachelier) == "skip") continue;
        const Result<double> plain = bachelier_price(r.forward, r.strike, r.sigma, r.expiry);
        const Result<DualFwd> put = bachelier_put_price(DualFwd(r.forward), r.strike, DualFwd(r.sigma), r.expiry);
        if (r.bachelier == nullptr) {
            ASSERT_TRUE(plain.ok() && put.ok());
            EXPECT_TRUE(std::isfinite(*plain) && std::isfinite(put->v()));
        } else {
            EXPECT_EQ(error_text(plain), r.bachelier);
            EXPECT_EQ(error_text(put), r.bachelier);
        }
    }
}

TEST(BlackActive, ParityAndSensitivities) {
    const double f = 0.031, k = 0.027, s = 0.35, t = 2.5;
    // Inputs become variables while recording is on, so that the operations of both prices are on
    // the tape when backward runs.
    start_recording();
    const DualFwd forward = DualFwd::variable(f);
    const DualFwd sigma = DualFwd::variable(s);
    const DualFwd call = *black_call_price(forward, k, sigma, t);
    const DualFwd put = *black_put_price(forward, k, sigma, t);
    stop_recording();
    // Parity carries no discount factor, so these are forward prices: the difference is 0.031 -
    // 0.027 = 0.004.
    EXPECT_NEAR(call.v() - put.v(), f - k, 1e-16);
    EXPECT_NEAR(call.v(), *black_price_plain(f, k, s, t), 1e-16);

    // Only the call is propagated back; propagating the put as well would mix its sensitivities
    // into the same inputs.
    ASSERT_TRUE(call.backward().ok());
    const double h = 1e-7;
    const auto price = [&](double ff, double ss) { return *black_price_plain(ff, k, ss, t); };
    EXPECT_NEAR(forward.adjoint().value(), (price(f + h, s) - price(f - h, s)) / (2 * h), 1e-7);
    EXPECT_NEAR(sigma.adjoint().value(), (price(f, s + h) - price(f, s - h)) / (2 * h), 1e-7);
    // The adjoints are read before this point, and the tape is emptied so that a later recording
    // does not build on this one.
    clear_tape();
}

// Bachelier on active numbers: parity, the plain value, and the derivatives
// against central differences, at positive and negative forwards and strikes.
TEST(BachelierActive, ParityAndSensitivities) {
    struct Row {
        double forward, strike;
    };
    const double s = 0.0075, t = 1.7, h = 1e-7;
    // The rows cover a call in the money, one out of the money, a negative pair and the
    // at-the-money point where forward minus strike is zero.
    for (const Row& r : {Row{0.031, 0.027}, Row{-0.005, 0.005}, Row{-0.004, -0.006}, Row{0.01, 0.01}}) {
        start_recording();
        const DualFwd forward = DualFwd::variable(r.forward);
        const DualFwd sigma = DualFwd::variable(s);
        const DualFwd call = *bachelier_call_price(forward, r.strike, sigma, t);
        const DualFwd put = *bachelier_put_price(forward, r.strike, sigma, t);
        stop_recording();
        EXPECT_NEAR(call.v() - put.v(), r.forward - r.strike, 1e-17);
        EXPECT_NEAR(call.v(), *bachelier_price(r.forward, r.strike, s, t), 1e-17);

        // The put is differentiated here, so its delta is negative; the call enters only through
        // parity and the plain price.
        ASSERT_TRUE(put.backward().ok());
        const auto price = [&](double ff, double ss) { return *bachelier_put_price(ff, r.strike, ss, t); };
        EXPECT_NEAR(forward.adjoint().value(), (price(r.forward + h, s) - price(r.forward - h, s)) / (2 * h), 1e-7);
        EXPECT_NEAR(sigma.adjoint().value(), (price(r.forward, s + h) - price(r.forward, s - h)) / (2 * h), 1e-7);
        clear_tape();
    }
}

class HullWhiteClosedForms : public ::testing::Test {
protected:
    // On this curve P(t) = exp(-0.03 t), which lets the tests write discount factors by hand, such
    // as exp(-0.06) for two years.
    FlatCurve<double> curve{0.03};
};

// Payer swaption as P(T) E^T[(1 - sum c_i P(T, t_i; r))^+], with r(T) normal under
// the T-forward measure, integrated on a fine grid.
double integrated_swaption(double a, double sigma, double rate, double expiry, double strike,
                           const std::vector<std::pair<double, double>>& coupons) {
    // Risk-neutral mean of r(T) less the drift change to the T-forward measure.
    const double e1 = 1.0 - std::exp(-a * expiry), e2 = 1.0 - std::exp(-2.0 * a * expiry);
    // The corrections cancel on a flat curve: with x = exp(-a T), e1^2 - 2 e1 + e2 = 0, so the
    // mean is the rate itself up to rounding. That is the forward rate at T, as the T-forward
    // measure requires. The terms divide by a, so a must not be zero.
    const double mean = rate + sigma * sigma / (2.0 * a * a) * e1 * e1 -
                        (sigma * sigma / (a * a) * e1 - sigma * sigma / (2.0 * a * a) * e2);
    const double var = sigma * sigma / (2.0 * a) * (1.0 - std::exp(-2.0 * a * expiry));
    const double sd = std::sqrt(var);
    const int n = 40001;
    // The grid spans 12 standard deviations on either side. With a = 0.05, sigma = 0.01 and T = 2,
    // sd is about 0.0135, so r runs from about -0.13 to 0.19 in steps near 8e-6.
    const double lo = mean - 12 * sd, step = 24 * sd / (n - 1);
    double sum = 0.0;
    for (int j = 0; j < n; ++j) {
        const double r = lo + j * step;
        double bonds = 0.0;
        for (std::size_t i = 0; i < coupons.size(); ++i) {
            // The last coupon also repays the notional: accrual 0.5 at strike 0.032 gives 1.016.
            const double c = coupons[i].second * strike + (i + 1 == coupons.size() ? 1.0 : 0.0);
            const double b = (1.0 - std::exp(-a * (coupons[i].first - expiry))) / a;
            // This is log A in P(T, t) = A exp(-B r). On a flat curve the ratio P(0, t) / P(0, T)
            // leaves only the rate times the remaining time.
            const double log_a = -rate * (coupons[i].first - expiry) + b * rate -
                                 sigma * sigma / (4.0 * a) * (1.0 - std::exp(-2.0 * a * expiry)) * b * b;
            bonds += c * std::exp(log_a - b * r);
        }
        const double density = std::exp(-0.5 * (r - mean) * (r - mean) / var) / (sd * 2.5066282746310007);
        // Trapezoidal rule: the two end points count half.
        const double w = (j == 0 || j == n - 1) ? 0.5 : 1.0;
        sum += w * std::max(1.0 - bonds, 0.0) * density * step;
    }
    return std::exp(-rate * expiry) * sum;
}

TEST_F(HullWhiteClosedForms, SwaptionMatchesIntegration) {
    const double a = 0.05, sigma = 0.01, expiry = 2.0, strike = 0.032;
    HullWhite model(a, curve);
    const std::vector<std::pair<double, double>> coupons = {{3.0, 1.0}, {4.0, 1.0}, {5.0, 1.0}, {5.5, 0.5}};
    const double price = *hull_white_swaption_price(model, strike, expiry, coupons, sigma, curve);
    EXPECT_NEAR(price, integrated_swaption(a, sigma, 0.03, expiry, strike, coupons), 2e-8);
    EXPECT_GT(price, 0.0);
}

TEST_F(HullWhiteClosedForms, OneCouponSwaptionIsBondPut) {
    HullWhite model(0.1, curve);
    const double tau = 0.5, k = 0.04;
    const std::vector<std::pair<double, double>> coupons = {{1.5, tau}};
    const double swaption = *hull_white_swaption_price(model, k, 1.0, coupons, 0.012, curve);
    // A payer on one coupon pays (1 - (1 + tau k) P)^+, which is 1 + tau k puts struck at 1 / (1 +
    // tau k). Here that is 1.02 puts struck at about 0.9804.
    const double put = *hull_white_zero_bond_put(model, 1.0, 1.5, 1.0 / (1.0 + tau * k), 0.012, curve);
    EXPECT_NEAR(swaption, (1.0 + tau * k) * put, 1e-14);
    EXPECT_EQ(*hull_white_swaption_price(model, k, 1.0, {}, 0.012, curve), 0.0);
    EXPECT_EQ(sum_coupon_bond_values({}, model, 1.0, 0.01, curve, 0.02), 0.0);
    // Since -0.0 == 0.0, the equality above cannot see the sign; an empty sum has to come back as
    // negative zero.
    EXPECT_TRUE(std::signbit(sum_coupon_bond_values({}, model, 1.0, 0.01, curve, 0.02)));
}

// On one curve the two-curve swaption, its floating leg from expiry to the last
// coupon, is the one-curve Jamshidian price. A payer whose swap keeps its sign over
// the state is the swap or nothing, whatever the signs of its bonds.
TEST_F(HullWhiteClosedForms, TwoCurveSwaptionIsTheOptionOnItsSwap) {
    const double a = 0.05, sigma = 0.01, expiry = 2.0;
    const double variance = hull_white_flat_state_variance(a, sigma, expiry);
    const HullWhite model(a, curve);
    const std::vector<std::pair<double, double>> coupons = {{3.0, 1.0}, {4.0, 1.0}, {5.0, 1.0}};
    // The periods join up from 2 to 5, so on a single curve their values telescope to 1 - P(2, 5),
    // however unevenly they are split.
    const std::vector<ProjectedCoupon> floating = {{2.0, 2.5, 2.5}, {2.5, 3.0, 3.0}, {3.0, 4.0, 4.0},
                                                   {4.0, 5.0, 5.0}};
    const auto two_curve = [&](SwaptionType type, double strike, const YieldTermStructure<double>& projection) {
        std::vector<SwapBond<double>> fixed;
        // The fixed leg holds interest only. The notional is not added to the last bond, unlike in
        // the one-curve price, because the floating leg is valued by its own coupons.
        for (const auto& [time, accrual] : coupons) fixed.push_back({time, strike * accrual});
        return hull_white_two_curve_swaption<double>(a, type, expiry, fixed, floating, variance, projection, curve);
    };
    for (const double strike : {0.02, 0.03, 0.04}) {
        const double one_curve = *hull_white_swaption_price(model, strike, expiry, coupons, sigma, curve);
        EXPECT_NEAR(*two_curve(SwaptionType::Payer, strike, curve), one_curve, 1e-13) << strike;
        const double swap = std::exp(-0.03 * expiry) - std::exp(-0.03 * 5.0) -
                            strike * (std::exp(-0.09) + std::exp(-0.12) + std::exp(-0.15));
        // Payer less receiver is the swap seen from today, so the receiver follows from the
        // one-curve payer by parity.
        EXPECT_NEAR(*two_curve(SwaptionType::Receiver, strike, curve), one_curve - swap, 1e-13) << strike;
    }
    const FlatCurve<double> projection{0.035};

    // At a strike of -1 the payer receives on both legs and exercises in every state. The price is
    // then linear in the strike, and moving it by 0.1 changes it by 0.1 times the annuity.
    const double deep = *two_curve(SwaptionType::Payer, -1.0, projection);
    EXPECT_NEAR(deep - *two_curve(SwaptionType::Payer, -0.9, projection),
                0.1 * (std::exp(-0.09) + std::exp(-0.12) + std::exp(-0.15)), 1e-12);
    EXPECT_EQ(*two_curve(SwaptionType::Receiver, -1.0, projection), 0.0);

    // Interest of 0.5 at 3 and -2 at 5: the swap 1 - 0.5 P(2, 3) + P(2, 5) is worth
    // more than 0 at every rate, but its bonds have both signs.
    const std::vector<SwapBond<double>> mixed = {{3.0, 0.5}, {5.0, -2.0}};
    const std::vector<ProjectedCoupon> whole = {{2.0, 5.0, 5.0}};
    const auto on_mixed = [&](SwaptionType type) {
        return *hull_white_two_curve_swaption<double>(a, type, expiry, mixed, whole, variance, curve, curve);
    };
    // Exercise is certain, so the option is the swap discounted to today: each P(2, t) becomes
    // exp(-0.03 t) and the 1 becomes exp(-0.06).
    EXPECT_NEAR(on_mixed(SwaptionType::Payer), std::exp(-0.06) - 0.5 * std::exp(-0.09) + std::exp(-0.15), 1e-15);
    EXPECT_EQ(on_mixed(SwaptionType::Receiver), 0.0);
}

TEST_F(HullWhiteClosedForms, DegenerateInputsGiveLimitsNotNaN) {
    // Without mean reversion the formulas take their limits, continuous in a.
    HullWhite zero(0.0, curve), tiny(1e-7, curve);
    const std::vector<std::pair<double, double>> coupons = {{2.0, 1.0}, {3.0, 1.0}};
    // At a = 0 the factor (1 - exp(-a u)) / a is 0/0 with limit u, so an unguarded formula would
    // give NaN.
    const double p0 = *hull_white_swaption_price(zero, 0.03, 1.0, coupons, 0.01, curve);
    const double p1 = *hull_white_swaption_price(tiny, 0.03, 1.0, coupons, 0.01, curve);
    EXPECT_TRUE(std::isfinite(p0));
    EXPECT_NEAR(p0, p1, 1e-8);
    // No variance left: intrinsic value.
    HullWhite model(0.05, curve);
    const double p_t = std::exp(-0.03), p_s = std::exp(-0.06);
    // With sigma zero the put is worth strike times P(1) less P(2), positive at strike 1.
    EXPECT_NEAR(*hull_white_zero_bond_put(model, 1.0, 2.0, 1.0, 0.0, curve), p_t - p_s, 1e-16);
    // Expiry today also leaves no variance, and a strike of 0.5 lies below P(2), about 0.94, so
    // nothing is left.
    EXPECT_EQ(*hull_white_zero_bond_put(model, 0.0, 2.0, 0.5, 0.01, curve), 0.0);
    // Curve errors pass through.
    EXPECT_EQ(error_text(hull_white_zero_bond_put(model, -1.0, 2.0, 1.0, 0.01, curve)),
              "Invalid value error: Time must be non-negative");
}

}  // namespace
}  // namespace corvane
