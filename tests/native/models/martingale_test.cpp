// Martingale tests of the rate simulations on a sloped curve: deflated zero bonds
// average to the curve's discount factors within three standard errors. The plain
// short-rate simulations (Hull-White, LGM) deflate by the bank account along the
// path; the LGM market model deflates its bonds by its numeraire.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "models/hullwhite/hull_white.hpp"
#include "models/instantaneous_forward.hpp"
#include "models/lgm/lgm_market_model.hpp"
#include "models/lgm/lgm_rate_model.hpp"
#include "models/simulation/monte_carlo.hpp"
#include "rates/yieldtermstructure/discount_term_structure.hpp"

namespace corvane {
namespace {

// Simulates short-rate paths and market-model paths on one sloped curve and checks that discounted
// payoffs average back to the curve's own discount factors. Each test builds its curve with
// sloped_curve, and the path test starts its rate integral from instantaneous_forward_rate, which
// has a test of its own. Simulated samples go through estimate, whose standard error sets the
// width of the tolerance, so a change in the random draws moves both the mean and the bound.
const Date reference = Date::from_ymd(2025, 1, 2);

// Zero rates rising from 2 % at 1Y to 4.5 % at 10Y, log-linear in the discount factors.
template <class N>
std::shared_ptr<DiscountTermStructure<N>> sloped_curve() {
    const std::vector<std::pair<int, double>> zeros = {{1, 0.02}, {2, 0.026}, {3, 0.031}, {5, 0.038},
                                                       {7, 0.042}, {10, 0.045}};
    std::vector<Date> dates{reference};
    std::vector<N> factors{N(1.0)};
    for (const auto& [years, rate] : zeros) {
        dates.push_back(reference.advance(years, TimeUnit::Years));
        // The rate is compounded continuously over the date's own Actual365 time, not over the
        // whole number of years. Two leap days make 10Y equal to 3652 / 365 = 10.0055, so the last
        // factor is exp(-0.045 * 10.0055), about 0.637.
        factors.push_back(N(std::exp(-rate * year_fraction(DayCounter::Actual365, reference, dates.back()))));
    }
    return std::make_shared<DiscountTermStructure<N>>(
        DiscountTermStructure<N>::create(dates, factors, DayCounter::Actual365, Interpolator::LogLinear, true)
            .take());
}

struct Estimate {
    double mean = 0.0;
    double standard_error = 0.0;
};

// Divides the squared deviations by n - 1 for the sample variance and by n again for the variance
// of the mean. Samples 1 and 3 give mean 2, squares summing to 2 and a standard error of sqrt(2 /
// 1 / 2) = 1. At least two samples are needed, since one gives 0 / 0.
Estimate estimate(const std::vector<double>& samples) {
    double sum = 0.0, sum_sq = 0.0;
    for (double s : samples) sum += s;
    const double n = static_cast<double>(samples.size());
    const double mean = sum / n;
    for (double s : samples) sum_sq += (s - mean) * (s - mean);
    return {mean, std::sqrt(sum_sq / (n - 1.0) / n)};
}

TEST(InstantaneousForward, IsMinusTheSlopeOfLnP) {
    const auto curve = sloped_curve<double>();
    // Inside a log-linear segment the forward is the segment's: ln(P1 / P2) / (t2 - t1).
    const double t1 = year_fraction(DayCounter::Actual365, reference, reference.advance(3, TimeUnit::Years));
    const double t2 = year_fraction(DayCounter::Actual365, reference, reference.advance(5, TimeUnit::Years));
    const double segment = std::log(*curve->discount_factor_from_time(t1) / *curve->discount_factor_from_time(t2)) /
                           (t2 - t1);
    // The three times lie strictly between the 3Y and 5Y pillars, where the forward is constant at
    // about 0.0485, so a difference quotient has no kink to cross.
    for (double t : {3.5, 4.0, 4.9}) EXPECT_NEAR(*instantaneous_forward_rate(*curve, t), segment, 1e-10) << t;
    // Near 0 the first segment's forward (one-sided difference), above the simple
    // average rate of a rising curve from 3Y on.
    EXPECT_NEAR(*instantaneous_forward_rate(*curve, 0.0), 0.02, 1e-10);
    // The simple rate from 0 to 4 is about 0.0380, so the margin of 0.01 passes by only some
    // 0.0005. Changing the zero rates of the curve can break this line.
    EXPECT_GT(*instantaneous_forward_rate(*curve, 4.0), *curve->forward_rate_from_time(0.0, 4.0) + 0.01);
}

// Adapts models with differently named path methods to one signature: curve, times, normal draws,
// and the span that receives the short rate at each time.
struct ShortRateCase {
    std::string name;
    std::function<Result<void>(const YieldTermStructure<double>&, std::span<const double>, std::span<const double>,
                               std::span<double>)>
        simulate;
};

class ShortRateMartingale : public ::testing::TestWithParam<ShortRateCase> {};

TEST_P(ShortRateMartingale, BankAccountDeflatedBondsRepriceTheCurve) {
    const auto curve = sloped_curve<double>();
    std::vector<double> times;
    // The weekly grid starts at 1/52 and leaves out time 0, so the rate at 0 has to be supplied
    // separately as r0.
    for (int k = 1; k <= 10 * 52; ++k) times.push_back(k / 52.0);
    const auto paths = generate_paths(
                           [&](std::span<const double> t, std::span<const double> z, std::span<double> out) {
                               return GetParam().simulate(*curve, t, z, out);
                           },
                           times, 10000, 11)
                           .take();
    const double r0 = *instantaneous_forward_rate(*curve, 0.0);
    // Time k / 52 sits at index k - 1, so these indices are the times 2, 5 and 10.
    for (const std::size_t last : {std::size_t{103}, std::size_t{259}, std::size_t{519}}) {
        std::vector<double> deflators;
        for (const std::vector<double>& path : paths) {
            double integral = 0.0, r_prev = r0, t_prev = 0.0;
            for (std::size_t j = 0; j <= last; ++j) {
                // Trapezoidal rule over the path. The first step, from 0 to 1/52, averages r0 with
                // path[0]; without r0 that week would be missing from the bank account.
                integral += 0.5 * (r_prev + path[j]) * (times[j] - t_prev);
                r_prev = path[j];
                t_prev = times[j];
            }
            deflators.push_back(std::exp(-integral));
        }
        const Estimate e = estimate(deflators);
        const double expected = *curve->discount_factor_from_time(times[last]);
        EXPECT_NEAR(e.mean, expected, 3.0 * e.standard_error) << GetParam().name << " at " << times[last];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Models, ShortRateMartingale,
    ::testing::Values(
        ShortRateCase{"HullWhite",
                      [](const YieldTermStructure<double>& curve, std::span<const double> t,
                         std::span<const double> z, std::span<double> out) {
                          HullWhite model(0.05, curve);
                          model.set_constant_sigma(0.01);
                          return model.simulate_path(t, z, out);
                      }},
        ShortRateCase{"Lgm",
                      [](const YieldTermStructure<double>& curve, std::span<const double> t,
                         std::span<const double> z, std::span<double> out) {
                          // The aliasing constructor with an empty owner gives a shared_ptr that
                          // points at the curve but never deletes it. The curve belongs to the
                          // test and must outlive the model, which holds here because the model
                          // dies within the call.
                          auto shared = std::shared_ptr<const YieldTermStructure<double>>(
                              std::shared_ptr<const YieldTermStructure<double>>{}, &curve);
                          // The second volatility node at 2.0 makes the 5 and 10 year checks cross
                          // a change of level.
                          const auto model = LgmRateModel<double>::create(0.05, shared, {{0.0, 0.01}, {2.0, 0.012}});
                          return model->generate(t, z, out);
                      }}),
    [](const auto& info) { return info.param.name; });

TEST(LgmMarketModelMartingale, NumeraireDeflatedBondsRepriceTheCurve) {
    const std::shared_ptr<const YieldTermStructure<DualFwd>> curve = sloped_curve<DualFwd>();
    const MarketIndex index(MarketIndex::Tag::SOFR);
    LgmModelDescription description(Currency::USD, index, reference, DayCounter::Actual365);
    description.add_rate_model(index,
                               LgmRateModel<DualFwd>::create(DualFwd(0.05), curve, {{0.0, DualFwd(0.01)}}).take());
    // The dates all fall before the 8Y maturity, so the requested bond is still outstanding at
    // each of them.
    const std::vector<Date> dates = {reference.advance(1, TimeUnit::Years), reference.advance(3, TimeUnit::Years),
                                     reference.advance(6, TimeUnit::Years)};
    LgmMarketModel model(std::move(description));
    model.set_simulation_dates(dates);
    const Date maturity = reference.advance(8, TimeUnit::Years);
    MarketModelRequest request;
    request.discount = DiscountRequest{index, maturity};
    model.set_requests({request});

    const std::size_t pairs = 4096;
    std::vector<std::vector<double>> bond_samples(dates.size()), numeraire_samples(dates.size());
    for (std::size_t k = 0; k < pairs; ++k) {
        std::vector<double> bond_pair(dates.size(), 0.0), numeraire_pair(dates.size(), 0.0);
        // Runs the same path index with both signs and averages the two results into one sample.
        // The two runs are not independent, so estimate must see the 4096 pair averages; feeding
        // it 8192 single paths would give a wrong standard error.
        for (const double sign : {1.0, -1.0}) {
            const PathResponses rows = model.evolve_path(static_cast<std::uint16_t>(k), 0, sign).take();
            for (std::size_t s = 0; s < dates.size(); ++s) {
                const double numeraire = rows[s][0].numeraire->v();
                bond_pair[s] += 0.5 * rows[s][0].discount->v() / numeraire;
                // One over the numeraire is the deflated value of 1 paid on the simulation date
                // itself.
                numeraire_pair[s] += 0.5 / numeraire;
            }
        }
        for (std::size_t s = 0; s < dates.size(); ++s) {
            bond_samples[s].push_back(bond_pair[s]);
            numeraire_samples[s].push_back(numeraire_pair[s]);
        }
    }
    for (std::size_t s = 0; s < dates.size(); ++s) {
        const Estimate bond = estimate(bond_samples[s]);
        const Estimate numeraire = estimate(numeraire_samples[s]);
        // The deflated bond has the same expected value, the 8Y factor, at every date, while the
        // deflated unit payment below targets each date's own factor. The added 1e-12 keeps the
        // bound above rounding when samples hardly vary.
        EXPECT_NEAR(bond.mean, curve->discount_factor(maturity)->v(), 3.0 * bond.standard_error + 1e-12) << s;
        EXPECT_NEAR(numeraire.mean, curve->discount_factor(dates[s])->v(), 3.0 * numeraire.standard_error + 1e-12)
            << s;
    }
}

}  // namespace
}  // namespace corvane
