// The FX state of the LGM market model against its continuous-time law: the factor
// correlation made of pairs (any subset's Cholesky factor, refusals naming the pair),
// converted and deflated foreign bonds that reprice their curve for any correlation,
// and the variance of ln X and its covariance with the domestic state, exact on a
// coarse grid as on a fine one; FX steps planned for every path move as unplanned
// ones, and the rate integrals the paths carry make bank accounts that are martingales.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "models/lgm/lgm_market_model.hpp"
#include "models/model_test_support.hpp"
#include "rates/yieldtermstructure/discount_term_structure.hpp"

namespace corvane {
namespace {

using testing::error_text;
using testing::plan_model;
using testing::plan_responses;
using testing::plan_steps;
using Tag = MarketIndex::Tag;

const Date reference = Date::from_ymd(2025, 1, 2);

std::shared_ptr<DiscountTermStructure<DualFwd>> zero_curve(double short_rate, double long_rate) {
    std::vector<Date> dates{reference};
    std::vector<DualFwd> factors{DualFwd(1.0)};
    for (int years : {1, 2, 3, 5, 7, 10}) {
        dates.push_back(reference.advance(years, TimeUnit::Years));
        const double rate = short_rate + (long_rate - short_rate) * (years - 1) / 9.0;
        factors.emplace_back(std::exp(-rate * year_fraction(DayCounter::Actual365, reference, dates.back())));
    }
    return std::make_shared<DiscountTermStructure<DualFwd>>(
        DiscountTermStructure<DualFwd>::create(dates, factors, DayCounter::Actual365, Interpolator::LogLinear, true)
            .take());
}

struct PairsCase {
    std::string name;
    std::vector<FactorCorrelation> pairs;
    std::string error;  // empty: accepted
};

TEST(LgmFxLaw, CorrelationIsMadeOfPairs) {
    const std::vector<FactorName> factors{MarketIndex(Tag::SOFR), MarketIndex(Tag::ESTR), Currency::EUR,
                                          Currency::GBP};
    const std::string refused = "Invalid value error: Factor correlation is not positive semi-definite at the pair ";
    const PairsCase cases[] = {
        {"two FX factors", {{Tag::SOFR, Currency::EUR, 0.6}, {Currency::GBP, Tag::SOFR, 0.6}}, ""},
        {"perfect", {{Tag::SOFR, Currency::EUR, 1.0}}, ""},
        {"a factor not simulated", {{Tag::SOFR, Currency::JPY, 0.99}, {Tag::SOFR, Currency::EUR, 0.2}}, ""},
        {"too much in all", {{Tag::SOFR, Currency::EUR, 0.8}, {Tag::SOFR, Currency::GBP, 0.8}},
         refused + "SOFR and FX GBPUSD"},
        {"a pair on its own", {{Tag::SOFR, Currency::EUR, 1.5}}, refused + "SOFR and FX EURUSD"},
        {"through a perfect pair", {{Tag::SOFR, Currency::EUR, 1.0}, {Tag::ESTR, Currency::EUR, 0.3}},
         refused + "ESTR and FX EURUSD"},
    };
    for (const PairsCase& c : cases) {
        const auto loadings = correlation_factor(factors, c.pairs, Currency::USD);
        if (!c.error.empty()) {
            EXPECT_EQ(error_text(loadings), c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(loadings.ok()) << c.name << ": " << loadings.error().to_string();
        // L L^T is the matrix of the pairs on the factors simulated.
        for (std::size_t i = 0; i < factors.size(); ++i) {
            for (std::size_t k = 0; k < factors.size(); ++k) {
                double expected = i == k ? 1.0 : 0.0;
                for (const FactorCorrelation& pair : c.pairs) {
                    if ((pair.first == factors[i] && pair.second == factors[k]) ||
                        (pair.first == factors[k] && pair.second == factors[i])) {
                        expected = pair.rho.v();
                    }
                }
                double product = 0.0;
                for (std::size_t m = 0; m < factors.size(); ++m) product += (*loadings)[i][m].v() * (*loadings)[k][m].v();
                EXPECT_NEAR(product, expected, 1e-15) << c.name << " " << i << " " << k;
            }
        }
    }
    // A subset of the factors takes its own block of the pairs.
    const auto subset = correlation_factor({MarketIndex(Tag::SOFR), Currency::GBP},
                                           {{Tag::SOFR, Currency::EUR, 0.6}, {Tag::SOFR, Currency::GBP, 0.6}},
                                           Currency::USD)
                            .take();
    EXPECT_EQ(subset[1][0].v(), 0.6);
    EXPECT_NEAR(subset[1][1].v(), 0.8, 1e-15);
}

// A SOFR domestic and an ESTR foreign model, EUR with an FX model correlated `rho`
// with the SOFR factor, simulated on `dates`. Each rate model's volatility steps up
// once, inside a step of the grids below; `shift` moves both mean reversions and
// both steps' times.
LgmModelDescription fx_description(double rho, double fx_vol, const std::vector<Date>& dates, double shift = 0.0) {
    LgmModelDescription m(Currency::USD, Tag::SOFR, reference, DayCounter::Actual365);
    m.add_rate_model(Tag::SOFR, LgmRateModel<DualFwd>::create(DualFwd(0.03 + shift), zero_curve(0.035, 0.04),
                                                              {{0.0, DualFwd(0.02)}, {1.6 + shift, DualFwd(0.025)}})
                                    .take());
    m.add_rate_model(Tag::ESTR, LgmRateModel<DualFwd>::create(DualFwd(0.05 + shift), zero_curve(0.02, 0.028),
                                                              {{0.0, DualFwd(0.012)}, {2.3 + shift, DualFwd(0.016)}})
                                    .take());
    m.add_fx_model(Currency::EUR, LgmFxModel{Tag::SOFR, Tag::ESTR,
                                            DualFwd(fx_vol), DualFwd(1.1), DualFwd(rho)});
    m.correlate_factors({{Tag::SOFR, Currency::EUR, DualFwd(rho)}});
    m.set_simulation_dates(dates);
    return m;
}

// The model of fx_description; its FX model reads the rate models it takes over.
LgmMarketModel fx_model(double rho, double fx_vol, const std::vector<Date>& dates, double shift = 0.0) {
    return LgmMarketModel(fx_description(rho, fx_vol, dates, shift));
}

struct Estimate {
    double mean = 0.0;
    double standard_error = 0.0;
};

Estimate estimate(const std::vector<double>& samples) {
    double sum = 0.0, squares = 0.0;
    for (double x : samples) sum += x;
    const double mean = sum / samples.size();
    for (double x : samples) squares += (x - mean) * (x - mean);
    return {mean, std::sqrt(squares / (samples.size() - 1) / samples.size())};
}

class ForeignFlowMartingale : public ::testing::TestWithParam<double> {};

// X(t) P_f(t, M) / N(t) averages to X(0) P_f(0, M) whatever the correlation: the
// drift's correlation term is cancelled by the shocks', and the foreign state's
// drift is integrated over each step (steps of two and three years here).
TEST_P(ForeignFlowMartingale, ConvertedDeflatedForeignBondsRepriceTheirCurve) {
    const std::vector<Date> dates{reference.advance(1, TimeUnit::Years), reference.advance(3, TimeUnit::Years),
                                  reference.advance(6, TimeUnit::Years)};
    LgmMarketModel m = fx_model(GetParam(), 0.15, dates);
    const Date maturity = reference.advance(8, TimeUnit::Years);
    MarketModelRequest request;
    request.fx_currency = Currency::EUR;
    request.discount = DiscountRequest{Tag::ESTR, maturity};
    m.set_requests({request});
    ASSERT_TRUE(plan_steps(m).ok());
    const std::size_t pairs = 4096;
    std::vector<std::vector<double>> samples(dates.size());
    for (std::size_t k = 0; k < pairs; ++k) {
        std::vector<double> pair(dates.size(), 0.0);
        for (const double sign : {1.0, -1.0}) {
            const PathResponses rows = m.evolve_path(static_cast<std::uint16_t>(k), 0, sign).take();
            for (std::size_t s = 0; s < dates.size(); ++s) {
                const MarketModelResponse& r = rows[s][0];
                pair[s] += 0.5 * r.fx_state->v() * r.discount->v() / r.numeraire->v();
            }
        }
        for (std::size_t s = 0; s < dates.size(); ++s) samples[s].push_back(pair[s]);
    }
    const double expected = 1.1 * m.rate_model_at(Tag::ESTR).curve().discount_factor(maturity)->v();
    for (std::size_t s = 0; s < dates.size(); ++s) {
        const Estimate e = estimate(samples[s]);
        EXPECT_NEAR(e.mean, expected, 3.0 * e.standard_error) << "rho " << GetParam() << " at " << s;
    }
}

INSTANTIATE_TEST_SUITE_P(Correlations, ForeignFlowMartingale, ::testing::Values(-0.5, 0.0, 0.5));

// The integrals the paths carry are those of each curve's short rate: its bank
// account over the numeraire, converted for the foreign curve, averages to its value
// today, also with points inside the steps.
TEST(LgmRateIntegralPlan, BankAccountsOverTheNumeraireAreMartingales) {
    const std::vector<Date> dates{reference.advance(1, TimeUnit::Years), reference.advance(3, TimeUnit::Years),
                                  reference.advance(6, TimeUnit::Years)};
    LgmMarketModel m = fx_model(0.3, 0.1, dates);
    const std::vector<IntegratedRate> rates{IntegratedRate{Tag::SOFR, {reference.advance(2, TimeUnit::Years)}},
                                           IntegratedRate{Tag::ESTR, {reference.advance(4, TimeUnit::Years)}}};
    MarketModelRequest request;
    request.fx_currency = Currency::EUR;
    request.discount = DiscountRequest{Tag::ESTR, reference.advance(8, TimeUnit::Years)};
    MarketModelRequest bond;  // reads the domestic curve, and so its integral, up to the last date
    bond.discount = DiscountRequest{Tag::SOFR, reference.advance(8, TimeUnit::Years)};
    m.set_requests({request, bond});
    ASSERT_TRUE(plan_steps(m, rates).ok());
    const std::size_t pairs = 4096;
    std::vector<std::vector<double>> domestic(dates.size()), foreign(dates.size());
    PathResponses rows;
    RateIntegrals integrals;
    for (std::size_t k = 0; k < pairs; ++k) {
        std::vector<double> d(dates.size(), 0.0), f(dates.size(), 0.0);
        for (const double sign : {1.0, -1.0}) {
            ASSERT_TRUE(m.stepper().evolve_path_into(static_cast<std::uint16_t>(k), 0, sign, rows, nullptr, nullptr, &integrals)
                            .ok());
            for (std::size_t s = 0; s < dates.size(); ++s) {
                const MarketModelResponse& r = rows[s][0];
                d[s] += 0.5 * std::exp(integrals.at_dates[0][s].v()) / r.numeraire->v();
                f[s] += 0.5 * std::exp(integrals.at_dates[1][s].v()) * r.fx_state->v() / r.numeraire->v();
            }
        }
        for (std::size_t s = 0; s < dates.size(); ++s) {
            domestic[s].push_back(d[s]);
            foreign[s].push_back(f[s]);
        }
    }
    for (std::size_t s = 0; s < dates.size(); ++s) {
        const Estimate dom = estimate(domestic[s]), fgn = estimate(foreign[s]);
        EXPECT_NEAR(dom.mean, 1.0, 3.0 * dom.standard_error) << s;
        EXPECT_NEAR(fgn.mean, 1.1, 3.0 * fgn.standard_error) << s;
        EXPECT_GT(dom.standard_error, 0.0);
    }
}

// A path whose integral steps keep their partials towards the plan's inputs apart
// (a planned path, recorded) forms each integral as the recorded steps of a path
// without a plan do, to the bit.
TEST(LgmRateIntegralPlan, DeferredStepsFormTheRecordedIntegrals) {
    const std::vector<Date> dates{reference.advance(1, TimeUnit::Years), reference.advance(3, TimeUnit::Years),
                                  reference.advance(6, TimeUnit::Years)};
    LgmMarketModel m = fx_model(0.3, 0.1, dates);
    MarketModelRequest request;
    request.fx_currency = Currency::EUR;
    request.discount = DiscountRequest{Tag::ESTR, reference.advance(8, TimeUnit::Years)};
    MarketModelRequest bond;
    bond.discount = DiscountRequest{Tag::SOFR, reference.advance(8, TimeUnit::Years)};
    m.set_requests({request, bond});
    const std::vector<IntegratedRate> rates{
        IntegratedRate{Tag::SOFR, {reference.advance(2, TimeUnit::Years), reference.advance(5, TimeUnit::Years)}},
        IntegratedRate{Tag::ESTR, {reference.advance(4, TimeUnit::Years)}}};
    ASSERT_TRUE(plan_model(m, LgmIndexReads{}, rates).ok());
    start_recording();
    for (const double sign : {1.0, -1.0}) {
        PathResponses rows;
        RateIntegrals recorded, deferred;
        LgmPlannedValues planned;
        planned.defer_step_partials = true;
        ASSERT_TRUE(m.stepper().evolve_path_into(9, 0, sign, rows, nullptr, nullptr, &recorded).ok());
        ASSERT_TRUE(m.stepper().evolve_path_into(9, 0, sign, rows, nullptr, &planned, &deferred).ok());
        EXPECT_FALSE(planned.step_nodes.empty());
        for (std::size_t r = 0; r < rates.size(); ++r) {
            for (std::size_t s = 0; s < dates.size(); ++s) {
                EXPECT_EQ(deferred.at_dates[r][s].v(), recorded.at_dates[r][s].v()) << sign << " " << r << " " << s;
            }
            ASSERT_EQ(deferred.at_points[r].size(), rates[r].points.size());
            for (std::size_t p = 0; p < rates[r].points.size(); ++p) {
                EXPECT_EQ(deferred.at_points[r][p].v(), recorded.at_points[r][p].v()) << sign << " " << r << " " << p;
            }
        }
    }
    stop_recording();
}

// The FX steps planned once for every path move the FX rate as a path that works out
// each step itself does, to the bit, with the foreign state stepped alongside.
TEST(LgmFxStepPlan, PlannedStepsMoveAsUnplannedOnes) {
    const std::vector<Date> dates{reference.advance(7, TimeUnit::Months), reference.advance(2, TimeUnit::Years),
                                  reference.advance(5, TimeUnit::Years)};
    const auto fx_path = [&](bool planned) {
        LgmMarketModel m = fx_model(0.4, 0.12, dates);
        MarketModelRequest request;
        request.fx_currency = Currency::EUR;
        request.discount = DiscountRequest{Tag::ESTR, reference.advance(8, TimeUnit::Years)};
        m.set_requests({request});
        if (planned) EXPECT_TRUE(plan_steps(m).ok());
        return m.evolve_path(5, 0, -1.0).take();
    };
    const PathResponses planned = fx_path(true), unplanned = fx_path(false);
    for (std::size_t s = 0; s < dates.size(); ++s) {
        EXPECT_EQ(planned[s][0].fx_state->v(), unplanned[s][0].fx_state->v()) << s;
        EXPECT_EQ(planned[s][0].discount->v(), unplanned[s][0].discount->v()) << s;
    }
    EXPECT_NE(planned[0][0].fx_state->v(), planned[2][0].fx_state->v());
}

// A request's FX rate is its factor's own state only as observed on its date and
// quoted in the model's currency; a planned path keeps those states per date, the
// numbers and nodes that the written responses carry.
TEST(LgmFxStatePlan, KeepsTheStatesThatRequestsReadAsTheyStand) {
    const std::vector<Date> dates{reference.advance(7, TimeUnit::Months), reference.advance(2, TimeUnit::Years)};
    LgmModelDescription description = fx_description(0.4, 0.12, dates);
    description.share_date_numeraires(true);
    LgmMarketModel m(std::move(description));
    const auto fx_request = [](Currency base, std::optional<Currency> quote, Date observed) {
        MarketModelRequest request;
        request.fx_currency = base;
        request.fx_quote_currency = quote;
        request.fx_date = observed;
        return request;
    };
    struct Case {
        MarketModelRequest request;
        bool state;
    };
    const std::vector<Case> cases{
        {fx_request(Currency::EUR, std::nullopt, Date()), true},
        {fx_request(Currency::EUR, Currency::USD, Date()), true},
        {fx_request(Currency::EUR, Currency::GBP, Date()), false},
        {fx_request(Currency::GBP, std::nullopt, Date()), false},
        {fx_request(Currency::EUR, std::nullopt, reference.advance(1, TimeUnit::Months)), false},
        {MarketModelRequest{}, false},
    };
    std::vector<MarketModelRequest> requests;
    for (const Case& c : cases) requests.push_back(c.request);
    m.set_requests(requests);
    for (std::size_t s = 0; s < dates.size(); ++s) {
        ASSERT_EQ(m.active_requests()[s].size(), cases.size());
        for (std::size_t r = 0; r < cases.size(); ++r) {
            const std::optional<std::uint32_t> factor = m.fx_state_factor(s, r);
            EXPECT_EQ(factor.has_value(), cases[m.active_requests()[s][r]].state) << s << " " << r;
            if (factor) EXPECT_EQ(m.fx_factors()[*factor], Currency::EUR);
        }
    }

    // The first request's responses are written; the others' are left to readers of
    // the planned answers, the second's rate to readers of the path's states.
    start_recording();
    std::vector<std::vector<bool>> flags;
    for (const auto& active : m.active_requests()) {
        flags.emplace_back(active.size(), true);
        flags.back()[0] = false;
    }
    ASSERT_TRUE(plan_responses(m, {{}, std::move(flags), {}}).ok());
    PathResponses rows;
    LgmPlannedValues planned;
    ASSERT_TRUE(m.stepper().evolve_path_into(5, 0, -1.0, rows, nullptr, &planned).ok());
    for (std::size_t s = 0; s < dates.size(); ++s) {
        const DualFwd& kept = planned.fx_states_at(s).at(*m.fx_state_factor(s, 1));
        ASSERT_TRUE(rows[s][0].fx_state.has_value());
        EXPECT_EQ(kept.v(), rows[s][0].fx_state->v()) << s;
        EXPECT_EQ(kept.node(), rows[s][0].fx_state->node()) << s;
        EXPECT_TRUE(kept.has_node());
    }
    EXPECT_NE(planned.fx_states_at(0)[0].v(), planned.fx_states_at(1)[0].v());
    stop_recording();
}

// Quadratures kept by one model's plan and read back by the next: on another grid
// (some steps alike, others its own, integral points elsewhere) and of other models
// (other mean reversions and volatility steps), a plan moves the paths as one that
// keeps none does, to the bit.
TEST(LgmRateIntegralPlan, KeptQuadraturesPlanAsFreshOnes) {
    const auto years = [](int n) { return reference.advance(n, TimeUnit::Years); };
    const auto path_numbers = [&](LgmMarketModel m, int point_year, LgmQuadratures* kept) {
        MarketModelRequest request;
        request.fx_currency = Currency::EUR;
        request.discount = DiscountRequest{Tag::ESTR, years(8)};
        MarketModelRequest bond;
        bond.discount = DiscountRequest{Tag::SOFR, years(8)};
        m.set_requests({request, bond});
        EXPECT_TRUE(plan_steps(m, {IntegratedRate{Tag::SOFR, {years(point_year)}},
                                             IntegratedRate{Tag::ESTR, {years(point_year), years(4)}}},
                               kept)
                        .ok());
        std::vector<double> numbers;
        PathResponses rows;
        RateIntegrals integrals;
        for (const double sign : {1.0, -1.0}) {
            EXPECT_TRUE(m.stepper().evolve_path_into(3, 0, sign, rows, nullptr, nullptr, &integrals).ok());
            for (std::size_t s = 0; s < rows.size(); ++s) {
                numbers.insert(numbers.end(), {rows[s][0].fx_state->v(), rows[s][0].discount->v(),
                                               rows[s][1].discount->v(), integrals.at_dates[0][s].v(),
                                               integrals.at_dates[1][s].v()});
            }
            for (const auto& points : integrals.at_points) {
                for (const DualFwd& point : points) numbers.push_back(point.v());
            }
        }
        return numbers;
    };
    const std::vector<Date> grid{years(1), years(3), years(6)};
    const std::vector<Date> other_grid{years(1), years(2), years(3), years(5), years(6)};
    LgmQuadratures kept;
    path_numbers(LgmMarketModel(fx_description(0.3, 0.1, grid)), 2, &kept);
    struct Case {
        std::string name;
        LgmModelDescription description;
        int point_year;
    };
    const Case cases[] = {
        {"the same plan", fx_description(0.3, 0.1, grid), 2},
        {"another grid", fx_description(0.3, 0.1, other_grid), 2},
        {"other points", fx_description(0.3, 0.1, grid), 5},
        {"other models", fx_description(-0.2, 0.15, other_grid, 0.01), 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(path_numbers(LgmMarketModel(c.description), c.point_year, &kept),
                  path_numbers(LgmMarketModel(c.description), c.point_year, nullptr))
            << c.name;
    }
}

// The continuous-time moments at T of S = ln X(T) - E ln X(T) and of the domestic
// state: S = int alpha_d (H_d(T) - H_d) dW_d - int alpha_f (H_f(T) - H_f) dW_f +
// sigma W_X(T), by a fine midpoint rule.
struct Moments {
    double variance = 0.0;
    double covariance = 0.0;  // with x_d(T)
};

Moments exact_moments(double horizon, double rho, double sigma) {
    const auto h = [](double lambda, double u) { return (1.0 - std::exp(-lambda * u)) / lambda; };
    const auto alpha_f = [](double u) { return (u < 2.3 ? 0.012 : 0.016) * std::exp(0.05 * u); };
    Moments m{sigma * sigma * horizon, 0.0};
    const int n = 200000;
    const double du = horizon / n;
    for (int i = 0; i < n; ++i) {
        const double u = (i + 0.5) * du;
        const double a_d = (u < 1.6 ? 0.02 : 0.025) * std::exp(0.03 * u), k_d = h(0.03, horizon) - h(0.03, u);
        const double a_f = alpha_f(u), k_f = h(0.05, horizon) - h(0.05, u);
        m.variance += (a_d * a_d * k_d * k_d + a_f * a_f * k_f * k_f + 2.0 * rho * sigma * a_d * k_d) * du;
        m.covariance += (a_d * a_d * k_d + rho * sigma * a_d) * du;
    }
    return m;
}

struct GridCase {
    std::string name;
    int months;  // the step
};

class FxLawOnAGrid : public ::testing::TestWithParam<GridCase> {};

// The FX step integrates the short rates exactly: ln X's variance and its covariance
// with the domestic state are those of the model on any grid.
TEST_P(FxLawOnAGrid, LogFxMomentsAreExact) {
    const double rho = 0.5, sigma = 0.03;
    std::vector<Date> dates;
    for (int m = GetParam().months; m <= 48; m += GetParam().months) dates.push_back(reference.advance(m, TimeUnit::Months));
    LgmMarketModel m = fx_model(rho, sigma, dates);
    MarketModelRequest request;
    request.fx_currency = Currency::EUR;
    m.set_requests({request});
    ASSERT_TRUE(plan_steps(m).ok());
    const LgmRateModel<DualFwd>& domestic = m.rate_model_at(Tag::SOFR);
    const double horizon = m.times().back();
    const double h = big_h(domestic, horizon).v(), z = zeta(domestic, horizon).v();
    const double df = domestic.curve().discount_factor_from_time(horizon)->v();
    // Per pair, (S, x) of its first path: the second's are their negatives, and each
    // pair's mean is the deterministic part.
    const std::size_t pairs = 16384;
    std::vector<double> log_fx(2 * pairs), state(2 * pairs);
    for (std::size_t k = 0; k < pairs; ++k) {
        for (const double sign : {1.0, -1.0}) {
            const PathResponses rows = m.evolve_path(static_cast<std::uint16_t>(k), 0, sign).take();
            const MarketModelResponse& r = rows.back()[0];
            const std::size_t p = 2 * k + (sign > 0.0 ? 0 : 1);
            log_fx[p] = std::log(r.fx_state->v());
            state[p] = (std::log(r.numeraire->v() * df) - 0.5 * h * h * z) / h;
        }
    }
    std::vector<double> variances, covariances;
    for (std::size_t k = 0; k < pairs; ++k) {
        const double centre = 0.5 * (log_fx[2 * k] + log_fx[2 * k + 1]);
        EXPECT_NEAR(0.5 * (state[2 * k] + state[2 * k + 1]), 0.0, 1e-12);
        const double s = log_fx[2 * k] - centre;
        variances.push_back(s * s);
        covariances.push_back(s * state[2 * k]);
    }
    // The pairs' centres agree: the deterministic part is one number.
    EXPECT_NEAR(0.5 * (log_fx[0] + log_fx[1]), 0.5 * (log_fx[2] + log_fx[3]), 1e-12);
    const Moments exact = exact_moments(horizon, rho, sigma);
    const Estimate variance = estimate(variances), covariance = estimate(covariances);
    EXPECT_NEAR(variance.mean, exact.variance, 3.0 * variance.standard_error) << GetParam().name;
    EXPECT_NEAR(covariance.mean, exact.covariance, 3.0 * covariance.standard_error) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Grids, FxLawOnAGrid,
                         ::testing::Values(GridCase{"Annual", 12}, GridCase{"Quarterly", 3}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace corvane
