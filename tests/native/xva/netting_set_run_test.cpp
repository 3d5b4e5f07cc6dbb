#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "models/lgm/lgm_rate_model.hpp"
#include "xva/exposure_evaluation.hpp"
#include "xva/exposure_profile.hpp"
#include "xva/netting_set_run.hpp"
#include "xva/set_asks.hpp"
#include "xva/visitors/claim_preprocessors.hpp"
#include "xva/worker_count.hpp"
#include "error_text.hpp"
#include "xva_fixture.hpp"

namespace corvane {
namespace {

using xva_test::CurveSpec;
using xva_test::fixed_model;
using xva_test::reference;

const MarketIndex sofr = MarketIndex::Tag::SOFR;
const MarketIndex term = MarketIndex::Tag::TermSOFR3m;

struct Case {
    std::vector<CurveSpec> curves{CurveSpec{sofr}, CurveSpec{term, 0.035}};
    std::vector<LgmModelConfig> models{fixed_model(sofr, 0.03, 0.01),
                                       LgmModelConfig{term, std::nullopt, std::nullopt, sofr}};
    std::uint64_t n_paths = 256;
    Frequency frequency = Frequency::Quarterly;
    CsaTerms terms = xva_test::plain_terms();
    std::function<std::map<std::string, NettingSet>(const CsaTerms&)> sets = [](const CsaTerms& terms) {
        std::map<std::string, NettingSet> sets;
        sets.emplace("clientA", NettingSet::with_csa_terms(xva_test::payer_swap("S1", 1e6, 0.03, 5, term), terms));
        return sets;
    };
    std::function<void(PricingEnvironment&)> adjust = [](PricingEnvironment&) {};
    std::vector<FxModelConfig> fx;

    // With the worker count the environment gives.
    Result<XvaRunResult> run_as_set(RunMonitor* monitor = nullptr) const {
        PricingEnvironment env = xva_test::environment(curves);
        adjust(env);
        Result<XvaEngine> engine = build_xva_engine(env, XvaEngineConfig{models, fx, n_paths, 11, frequency});
        if (!engine.ok()) return std::move(engine).error();
        std::map<std::string, NettingSet> netting_sets = sets(terms);
        return run_netting_sets(*engine, netting_sets, monitor);
    }

    Result<XvaRunResult> run(int workers = 4, RunMonitor* monitor = nullptr) const {
        // A run takes its worker count from the environment, capped by the usable CPUs.
        const char* saved = std::getenv(xva_workers_variable);
        const std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
        setenv(xva_workers_variable, std::to_string(workers).c_str(), 1);
        Result<XvaRunResult> result = run_as_set(monitor);
        if (restore) {
            setenv(xva_workers_variable, restore->c_str(), 1);
        } else {
            unsetenv(xva_workers_variable);
        }
        return result;
    }
};

double value_of(const XvaRunResult& result, const std::string& set, const std::string& measure) {
    for (const XvaValueRow& row : result.values) {
        if (row.netting_set == set && row.measure == measure) return row.value;
    }
    ADD_FAILURE() << "no value row " << set << " " << measure;
    return 0.0;
}

double sensitivity_of(const XvaRunResult& result, const std::string& label) {
    for (const auto& [name, value] : result.sensitivities) {
        if (name == label) return value;
    }
    ADD_FAILURE() << "no sensitivity " << label;
    return 0.0;
}

// On a quarterly grid the annual coupons fix between grid dates and are valued from
// their answer rows; on an annual grid each reads its own date's answers by index.
TEST(NettingSetRun, SwapExposureFollowsItsForwardValue) {
    for (const auto& [frequency, date_count] :
         {std::pair{Frequency::Quarterly, 21u}, std::pair{Frequency::Annual, 6u}}) {
        SCOPED_TRACE(static_cast<int>(frequency));
        Case c;
        c.n_paths = 2000;
        c.frequency = frequency;
        const XvaRunResult result = c.run().take();
        ASSERT_EQ(result.exposures.size(), 1u);
        const NettingSetExposures& exposures = result.exposures[0];
        ASSERT_EQ(exposures.sums.paths, 2000u);
        EXPECT_EQ(exposures.dates.front(), reference());
        EXPECT_EQ(exposures.dates.back(), reference().advance(5, TimeUnit::Years));
        EXPECT_EQ(exposures.dates.size(), date_count);

        // The expected value under the t-forward measure: every bond is lognormal in
        // the shared Gaussian state x ~ N(0, zeta(t)) of the model's measure, weighted
        // by N(0) / (N(t, x) P(0, t)) = exp(-H(t) x - H(t)^2 zeta(t) / 2), integrated by
        // Gauss-Hermite. Times P(0, t) it is today's value of the flows after t.
        auto plain_curve = [](double rate) {
            std::vector<Date> dates;
            std::vector<double> factors;
            for (int y = 0; y <= 10; ++y) {
                dates.push_back(reference().advance(y, TimeUnit::Years));
                factors.push_back(std::exp(-rate * year_fraction(DayCounter::Actual365, reference(), dates.back())));
            }
            return std::make_shared<DiscountTermStructure<double>>(
                DiscountTermStructure<double>::create(dates, factors, DayCounter::Actual365,
                                                      Interpolator::LogLinear, true)
                    .take());
        };
        const std::vector<SigmaNode<double>> schedule{{0.0, 0.01}};
        const auto sofr_model = LgmRateModel<double>::create(0.03, plain_curve(0.03), schedule).take();
        const auto term_model = LgmRateModel<double>::create(0.03, plain_curve(0.035), schedule).take();
        const double nodes[] = {0.0, 1.3556261799742659, -1.3556261799742659, 2.8569700138728056, -2.8569700138728056};
        const double weights[] = {8.0 / 15.0, 0.2220759220056126, 0.2220759220056126, 0.011257411327720691,
                                  0.011257411327720691};
        auto time_of = [](Date d) { return year_fraction(DayCounter::Actual365, reference(), d); };
        const ExposureProfileSeries profile = exposure_profile(exposures);
        for (std::size_t j = 0; j < exposures.dates.size(); ++j) {
            const Date d = exposures.dates[j];
            const double t = time_of(d);
            const double zeta_t = zeta(sofr_model, t);
            const double h_t = big_h(sofr_model, t);
            double expected = 0.0;
            double today = 0.0;
            for (int y = 1; y <= 5; ++y) {
                const Date start = reference().advance(y - 1, TimeUnit::Years);
                const Date end = reference().advance(y, TimeUnit::Years);
                if (!(d < end)) continue;
                const double growth = discount_bond(term_model, 0.0, time_of(start), 0.0).take() /
                                      discount_bond(term_model, 0.0, time_of(end), 0.0).take();
                today += 1e6 * (growth - 1.0 - 0.03 * (time_of(end) - time_of(start))) *
                         discount_bond(sofr_model, 0.0, time_of(end), 0.0).take();
                for (int q = 0; q < 5; ++q) {
                    const double x = nodes[q] * std::sqrt(zeta_t);
                    const double df = discount_bond(sofr_model, t, time_of(end), x).take();
                    const double path_growth = discount_bond(term_model, t, time_of(start), x).take() /
                                               discount_bond(term_model, t, time_of(end), x).take();
                    const double weight = std::exp(-h_t * x - 0.5 * h_t * h_t * zeta_t);
                    expected += weights[q] * weight * 1e6 *
                                (path_growth - 1.0 - 0.03 * (time_of(end) - time_of(start))) * df;
                }
            }
            const double tolerance = j == 0 ? 1e-6 : 300.0;
            EXPECT_NEAR(profile.ee[j], expected, tolerance) << d.to_string();
            const double df_t = discount_bond(sofr_model, 0.0, t, 0.0).take();
            EXPECT_NEAR(profile.ee[j] * df_t, today, tolerance) << d.to_string();
            EXPECT_GE(profile.epe[j], std::max(profile.ee[j], 0.0) - 1e-9);
        }
        EXPECT_GT(value_of(result, "clientA", "CVA"), 0.0);
    }
}

TEST(NettingSetRun, SameBitsForAnyWorkerCount) {
    Case c;
    c.n_paths = 299;  // 30 chunks of 10 paths, the last one odd; a worker runs several
    c.terms.variation_margin = true;
    c.terms.counterparty_threshold = 1e4;
    c.sets = [](const CsaTerms& terms) {
        std::map<std::string, NettingSet> sets;
        sets.emplace("B", NettingSet::with_csa_terms(xva_test::payer_swap("S1", 1e6, 0.03, 5, term), terms));
        sets.emplace("AB", NettingSet::with_csa_terms(xva_test::payer_swap("S2", -2e6, 0.02, 3, term), terms));
        return sets;
    };
    const XvaRunResult one = c.run(1).take();
    ASSERT_EQ(one.exposures.size(), 2u);
    EXPECT_EQ(one.exposures[0].name, "AB");
    ASSERT_EQ(one.values.size(), 4u);
    const char* order[][2] = {{"AB", "CVA"}, {"AB", "FVA"}, {"B", "CVA"}, {"B", "FVA"}};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(one.values[k].netting_set, order[k][0]);
        EXPECT_EQ(one.values[k].measure, order[k][1]);
    }
    for (const int workers : {3, 4, 7, 4}) {
        const XvaRunResult many = c.run(workers).take();
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(one.exposures[i].sums.positive, many.exposures[i].sums.positive);
            EXPECT_EQ(one.exposures[i].sums.total, many.exposures[i].sums.total);
        }
        ASSERT_EQ(one.values.size(), many.values.size());
        for (std::size_t k = 0; k < one.values.size(); ++k) EXPECT_EQ(one.values[k].value, many.values[k].value);
        EXPECT_EQ(one.sensitivities, many.sensitivities) << workers;
    }
}

// A netting set's figures are its own: the same to the bit whether it runs alone or
// beside netting sets that end earlier or later, in either order, with and without
// variation margin, for any worker count: its profile, its measures and the
// sensitivities of its measures' inputs. A label the sets share (a curve pillar, the
// model's sigma) sums each set's own sensitivity, set after set in name order. A
// minimum transfer amount keeps a balance until the last payment, where it is
// settled.
TEST(NettingSetRun, EachNettingSetsFiguresAreItsOwn) {
    const auto shifted = [](std::vector<CashflowClaim> claims, int days) {
        for (CashflowClaim& claim : claims) {
            claim.payment_date = claim.payment_date.add_days(days);
            for (std::optional<Date>* date : {&claim.fixing_date, &claim.accrual_start, &claim.accrual_end}) {
                if (*date) **date = (*date)->add_days(days);
            }
        }
        return claims;
    };
    const std::vector<std::vector<CashflowClaim>> trades{
        xva_test::payer_swap("S5", 1e6, 0.03, 5, term),
        xva_test::payer_swap("S10", -2e6, 0.034, 10, term),
        shifted(xva_test::payer_swap("S3", 3e6, 0.028, 3, term), 47),  // ends between grid dates
    };
    for (const bool margin : {false, true}) {
        Case c;
        c.n_paths = 64;
        c.frequency = Frequency::Monthly;
        c.terms.variation_margin = margin;
        if (margin) {  // the amounts apply only to variation margin
            c.terms.counterparty_threshold = 1e4;
            c.terms.minimum_transfer_amount = 2e4;
        }
        // Runs the chosen trades, one netting set each, named by their position.
        const auto run = [&](const std::vector<std::string>& names, int workers) {
            c.sets = [&](const CsaTerms& terms) {
                std::map<std::string, NettingSet> sets;
                for (std::size_t k = 0; k < names.size(); ++k) {
                    if (!names[k].empty()) sets.emplace(names[k], NettingSet::with_csa_terms(trades[k], terms));
                }
                return sets;
            };
            return c.run(workers).take();
        };
        std::vector<XvaRunResult> alone;
        for (std::size_t k = 0; k < trades.size(); ++k) {
            std::vector<std::string> names(trades.size());
            names[k] = "x";
            alone.push_back(run(names, 3));
            ASSERT_EQ(alone[k].exposures.size(), 1u);
            const NettingSetExposures& own = alone[k].exposures[0];
            // The grid steps from the reference date to the first date on or after the last payment.
            Date last_payment = trades[k].front().payment_date;
            for (const CashflowClaim& claim : trades[k]) last_payment = std::max(last_payment, claim.payment_date);
            EXPECT_EQ(own.dates.front(), reference());
            EXPECT_GE(own.dates.back(), last_payment);
            EXPECT_LT(own.dates[own.dates.size() - 2], last_payment);
            EXPECT_EQ(own.sums.positive.back(), 0.0);
            EXPECT_EQ(own.sums.negative.back(), 0.0);
        }
        const std::vector<std::vector<std::string>> together{{"a", "b", "c"}, {"c", "b", "a"}, {"b", "", "a"}};
        for (const std::vector<std::string>& order : together) {
            for (const int workers : {1, 5}) {
                const XvaRunResult joint = run(order, workers);
                std::map<std::string, double> shared;  // expected: each set's own, in name order
                std::map<std::string, std::size_t> by_name;
                for (std::size_t k = 0; k < order.size(); ++k) {
                    if (!order[k].empty()) by_name.emplace(order[k], k);
                }
                for (const auto& [name, k] : by_name) {
                    SCOPED_TRACE("margin " + std::to_string(margin) + ", trade " + std::to_string(k) + " as " + name);
                    const auto exposures =
                        std::find_if(joint.exposures.begin(), joint.exposures.end(),
                                     [&](const NettingSetExposures& e) { return e.name == name; });
                    ASSERT_NE(exposures, joint.exposures.end());
                    const NettingSetExposures& own = alone[k].exposures[0];
                    EXPECT_EQ(exposures->dates, own.dates);
                    EXPECT_EQ(exposures->sums.positive, own.sums.positive);
                    EXPECT_EQ(exposures->sums.negative, own.sums.negative);
                    EXPECT_EQ(exposures->sums.total, own.sums.total);
                    for (const char* measure : {"CVA", "FVA"}) {
                        EXPECT_EQ(value_of(joint, name, measure), value_of(alone[k], "x", measure)) << measure;
                    }
                    for (const auto& [label, value] : alone[k].sensitivities) {
                        if (label.rfind("x.", 0) == 0) {
                            EXPECT_EQ(sensitivity_of(joint, name + label.substr(1)), value) << label;
                        } else if (const auto [entry, fresh] = shared.try_emplace(label, value); !fresh) {
                            entry->second += value;
                        }
                    }
                }
                for (const auto& [label, value] : shared) EXPECT_EQ(sensitivity_of(joint, label), value) << label;
                EXPECT_EQ(joint.sensitivities.size(), shared.size() + 3 * by_name.size());
            }
        }
    }
}

// A netting set's value on a path is the sum of its claims' values, however they
// are read: claims that share their answers are summed before they are valued,
// claims fixed on the path or compounding overnight are valued one by one. So the
// expected value of a set of several trades is the sum of each trade's alone.
TEST(NettingSetRun, ASetsValueIsTheSumOfItsTrades) {
    // Quarterly coupons on a quarterly grid: every coupon reads its own date's answers.
    const auto quarterly_swap = [](const std::string& trade, double notional, double rate, int quarters) {
        std::vector<CashflowClaim> claims;
        for (int q = 1; q <= quarters; ++q) {
            const Date start = reference().advance(3 * (q - 1), TimeUnit::Months);
            const Date end = reference().advance(3 * q, TimeUnit::Months);
            const double tau = year_fraction(DayCounter::Actual365, start, end);
            CashflowClaim fixed = xva_test::claim(trade, end, notional, Side::PayShort, KnownAmount{rate * tau});
            CashflowClaim floating = xva_test::claim(trade, end, notional, Side::LongReceive,
                                                     FloatingRate{0.001, DayCounter::Actual360}, term);
            floating.fixing_date = start;
            for (CashflowClaim* c : {&fixed, &floating}) {
                c->accrual_start = start;
                c->accrual_end = end;
                claims.push_back(std::move(*c));
            }
        }
        return claims;
    };
    // A bond's flows, discounted at a spread: they ask what the swaps' fixed coupons
    // paid on the same dates ask, and read it from their answer rows.
    std::vector<CashflowClaim> bond;
    for (int q = 2; q <= 12; q += 2) {
        bond.push_back(xva_test::claim("B", reference().advance(3 * q, TimeUnit::Months), 8e5, Side::LongReceive,
                                       KnownAmount{0.02}));
        bond.back().spread_discount = SpreadDiscount{0.015, DayCounter::Actual365};
    }
    // Coupons paid on the swaps' dates, their rate periods ending one or two months
    // before: several forwards read times one discount that the swaps read too.
    const auto early_periods = [](const std::string& trade, double notional, int months) {
        std::vector<CashflowClaim> claims;
        for (int q = 2; q <= 8; ++q) {
            const Date pay = reference().advance(3 * q, TimeUnit::Months);
            CashflowClaim floating = xva_test::claim(trade, pay, notional, Side::LongReceive,
                                                     FloatingRate{0.0, DayCounter::Actual360}, term);
            floating.accrual_start = reference().advance(3 * q - 3 - months, TimeUnit::Months);
            floating.accrual_end = reference().advance(3 * q - months, TimeUnit::Months);
            floating.fixing_date = floating.accrual_start;
            claims.push_back(std::move(floating));
        }
        return claims;
    };
    const std::vector<std::vector<CashflowClaim>> trades{
        quarterly_swap("Q1", 1e6, 0.03, 12), quarterly_swap("Q2", -2e6, 0.025, 8), bond,
        early_periods("E1", 7e5, 1), early_periods("E2", -4e5, 2), early_periods("E3", 3e5, 1),
        xva_test::payer_swap("T", 1.5e6, 0.031, 3, term),  // annual coupons fixed on the path
        xva_test::payer_swap("O", -5e5, 0.02, 2),          // overnight coupons compounding on the path
    };
    Case c;
    c.n_paths = 64;
    const auto run = [&](const std::vector<CashflowClaim>& claims) {
        c.sets = [&](const CsaTerms& terms) {
            std::map<std::string, NettingSet> sets;
            sets.emplace("s", NettingSet::with_csa_terms(claims, terms));
            return sets;
        };
        XvaRunResult result = c.run(2).take();
        EXPECT_EQ(result.exposures.size(), 1u);
        return result.exposures.front();
    };
    std::vector<CashflowClaim> all;
    for (const auto& trade : trades) all.insert(all.end(), trade.begin(), trade.end());
    const NettingSetExposures joint = run(all);
    std::vector<double> sum(joint.dates.size(), 0.0);
    std::vector<double> scale(joint.dates.size(), 0.0);
    for (const auto& trade : trades) {
        const NettingSetExposures alone = run(trade);
        for (std::size_t j = 0; j < alone.dates.size(); ++j) {
            ASSERT_EQ(alone.dates[j], joint.dates[j]);
            sum[j] += alone.sums.total[j];
            scale[j] += std::fabs(alone.sums.total[j]);
        }
    }
    for (std::size_t j = 0; j + 1 < joint.dates.size(); ++j) {
        EXPECT_GT(scale[j], 0.0);
        EXPECT_NEAR(joint.sums.total[j], sum[j], 1e-12 * scale[j]) << joint.dates[j].to_string();
    }
}

TEST(NettingSetRun, AMonitorStopsTheRunOrSeesAllTheWorkDone) {
    // Enough paths that the run lasts well past the listener's second call.
    Case c;
    c.n_paths = 400000;
    int asked = 0;
    RunMonitor stopping([&asked](std::uint64_t, std::uint64_t) { return ++asked >= 2; });
    const Result<XvaRunResult> stopped = c.run(2, &stopping);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().to_string(), "Evaluation error: XVA run cancelled");
    EXPECT_EQ(asked, 2);
    // A monitor that never says stop leaves the result as without one and counts
    // every netting set done.
    c.n_paths = 64;
    c.sets = [](const CsaTerms& terms) {
        std::map<std::string, NettingSet> sets;
        for (const char* name : {"clientA", "clientB", "clientC"})
            sets.emplace(name, NettingSet::with_csa_terms(xva_test::payer_swap(name, 1e6, 0.03, 5, term), terms));
        return sets;
    };
    // The work of three like sets, each counted by its set-up and what its paths
    // answer, whatever the number of workers that set it up.
    for (const std::uint64_t workers : {1, 2, 3, 8}) {
        RunMonitor counting([](std::uint64_t, std::uint64_t) { return false; });
        EXPECT_EQ(c.run(workers, &counting).take().values[0].value, c.run(2).take().values[0].value);
        EXPECT_EQ(counting.done(), counting.total()) << workers;
        EXPECT_EQ(counting.total() % 3, 0u);
        EXPECT_GT(counting.total(), 3u);
    }
}

// A set whose working memory passes the bound is refused, named, before any path of
// the run: the small sets before it in name order are not run first.
TEST(NettingSetRun, ASetTooLargeIsRefusedBeforeAnyPath) {
    Case c;
    c.frequency = Frequency::Daily;
    c.sets = [](const CsaTerms& terms) {
        std::map<std::string, NettingSet> sets;
        for (const char* name : {"a", "b", "c", "d", "e", "f"})
            sets.emplace(name, NettingSet::with_csa_terms(xva_test::payer_swap(name, 1e6, 0.03, 5, term), terms));
        std::vector<CashflowClaim> large;
        for (int k = 0; k < 100; ++k) {
            const std::vector<CashflowClaim> swap = xva_test::payer_swap("L" + std::to_string(k), 1e6, 0.03, 30);
            large.insert(large.end(), swap.begin(), swap.end());
        }
        sets.emplace("z", NettingSet::with_csa_terms(std::move(large), terms));
        return sets;
    };
    RunMonitor monitor([](std::uint64_t, std::uint64_t) { return false; });
    const Result<XvaRunResult> refused = c.run(2, &monitor);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().to_string().rfind("Invalid value error: Netting set 'z' needs about ", 0), 0u)
        << refused.error().to_string();
    EXPECT_EQ(monitor.done(), 0u);
}

// Runs at once, each on a thread of its own or one started from another's monitor
// while that one's workers wait for work, each give the figures of a run alone: a
// run has workers of its own and never waits for another run's.
TEST(NettingSetRun, RunsAtOnceGiveTheFiguresOfEachAlone) {
    Case c;
    c.n_paths = 2000;
    c.sets = [](const CsaTerms& terms) {
        std::map<std::string, NettingSet> sets;
        for (const char* name : {"clientA", "clientB"})
            sets.emplace(name, NettingSet::with_csa_terms(xva_test::payer_swap(name, 1e6, 0.03, 5, term), terms));
        return sets;
    };
    for (const int workers : {1, 2}) {
        const XvaRunResult alone = c.run(workers).take();
        const auto same = [&alone](const Result<XvaRunResult>& run) {
            return run.ok() && run->values.size() == alone.values.size() &&
                   std::equal(alone.values.begin(), alone.values.end(), run->values.begin(),
                              [](const XvaValueRow& a, const XvaValueRow& b) { return a.value == b.value; }) &&
                   run->sensitivities == alone.sensitivities;
        };
        setenv(xva_workers_variable, std::to_string(workers).c_str(), 1);
        std::vector<Result<XvaRunResult>> beside(3, CoreError::unexpected("not run"));
        std::vector<std::thread> threads;
        for (Result<XvaRunResult>& result : beside) threads.emplace_back([&c, &result] { result = c.run_as_set(); });
        for (std::thread& thread : threads) thread.join();
        for (const Result<XvaRunResult>& result : beside) EXPECT_TRUE(same(result)) << workers;

        // The outer run lasts well past its monitor's first call, which runs the other
        // run and then stops it.
        Case longer = c;
        longer.n_paths = 400000;
        Result<XvaRunResult> nested = CoreError::unexpected("not run");
        RunMonitor outer([&](std::uint64_t, std::uint64_t) {
            nested = c.run_as_set();
            return true;
        });
        const Result<XvaRunResult> stopped = longer.run_as_set(&outer);
        ASSERT_FALSE(stopped.ok());
        EXPECT_EQ(stopped.error().to_string(), "Evaluation error: XVA run cancelled");
        EXPECT_TRUE(same(nested)) << workers;
        unsetenv(xva_workers_variable);
    }
}

TEST(NettingSetRun, SensitivitiesMatchFiniteDifferences) {
    struct Bump {
        std::string label;
        std::function<void(Case&, double)> apply;  // shifts the input by h
        double h;
    };
    const std::vector<Bump> bumps{
        {"clientA.CVA.credit_spread", [](Case& c, double h) { c.terms.credit_spread += h; }, 1e-6},
        {"clientA.CVA.recovery", [](Case& c, double h) { c.terms.recovery += h; }, 1e-6},
        {"clientA.FVA.funding_spread", [](Case& c, double h) { c.terms.funding_spread += h; }, 1e-6},
        {"TermSOFR3m.3Y",
         [](Case& c, double h) {
             const double df = std::exp(-0.035 * year_fraction(DayCounter::Actual365, reference(),
                                                               reference().advance(3, TimeUnit::Years)));
             c.curves[1].bumped_node = 3;
             c.curves[1].bump = h / df;
         },
         1e-7},
    };
    Case base;
    base.terms.variation_margin = true;
    base.terms.counterparty_threshold = 5e3;
    const XvaRunResult result = base.run().take();
    for (const Bump& bump : bumps) {
        Case up = base;
        Case down = base;
        bump.apply(up, bump.h);
        bump.apply(down, -bump.h);
        const XvaRunResult high = up.run().take();
        const XvaRunResult low = down.run().take();
        const double total_high = value_of(high, "clientA", "CVA") + value_of(high, "clientA", "FVA");
        const double total_low = value_of(low, "clientA", "CVA") + value_of(low, "clientA", "FVA");
        const double finite_difference = (total_high - total_low) / (2.0 * bump.h);
        const double adjoint = sensitivity_of(result, bump.label);
        EXPECT_NEAR(adjoint, finite_difference, 1e-4 * std::fabs(finite_difference) + 1e-6) << bump.label;
        EXPECT_NE(adjoint, 0.0) << bump.label;
    }
}

TEST(NettingSetRun, NoPathsAreRefusedAndNoClaimsGiveZeros) {
    Case c;
    c.n_paths = 0;
    EXPECT_EQ(c.run().error().to_string(), "Invalid value error: XvaConfig n_paths must be from 1 to 4294967296 (2**32), got 0");

    c.n_paths = 3;
    c.sets = [](const CsaTerms& terms) {
        std::map<std::string, NettingSet> sets;
        sets.emplace("empty", NettingSet::with_csa_terms(std::vector<CashflowClaim>{}, terms));
        return sets;
    };
    const XvaRunResult empty = c.run().take();
    EXPECT_EQ(empty.exposures[0].dates.back(), reference().advance(12, TimeUnit::Months));
    EXPECT_EQ(empty.exposures[0].sums.paths, 3u);
    EXPECT_EQ(empty.exposures[0].sums.total, std::vector<double>(5, 0.0));
}

const MarketIndex eur_collateral = MarketIndex::collateral(Currency::EUR, Currency::USD);

// A set "eur" of one EUR flow under a USD CSA, with ESTR, the EUR collateral curve
// driven by it and an FX model of EUR.
void euro_set(Case& c) {
    const MarketIndex estr = MarketIndex::Tag::ESTR;
    c.curves = {CurveSpec{sofr}, CurveSpec{estr, 0.02}, CurveSpec{eur_collateral, 0.02}};
    c.models = {fixed_model(sofr, 0.03, 0.01), fixed_model(estr, 0.03, 0.008),
                LgmModelConfig{eur_collateral, std::nullopt, std::nullopt, estr}};
    c.fx = {{Currency::EUR, 0.1, 0.2}};
    c.adjust = [](PricingEnvironment& env) { ASSERT_TRUE(env.fx.insert(Currency::EUR, Currency::USD, DualFwd(1.1)).ok()); };
    c.sets = [](const CsaTerms& terms) {
        std::map<std::string, NettingSet> sets;
        sets.emplace("eur", NettingSet::with_csa_terms({xva_test::claim("E", reference().advance(2, TimeUnit::Years),
                                                                        1e6, Side::LongReceive, KnownAmount{0.1},
                                                                        std::nullopt, Currency::EUR)},
                                                       terms));
        return sets;
    };
}

TEST(NettingSetRun, ReportsEveryCheck) {
    ZeroRateCurveData spread_data{reference(), {reference().advance(1, TimeUnit::Years)}, {0.01},
                                  RateDefinition{DayCounter::Actual365, Compounding::Continuous, Frequency::Annual},
                                  Interpolator::Linear, false, std::nullopt};
    struct Row {
        std::function<void(Case&)> adjust;
        std::string message;
    };
    const std::vector<Row> rows{
        {[](Case& c) {
             c.sets = [](const CsaTerms& terms) {
                 std::map<std::string, NettingSet> sets;
                 sets.emplace("a", NettingSet{"a", xva_test::payer_swap("S", 1.0, 0.03, 2), std::nullopt, nullptr});
                 CsaTerms negative = terms;
                 negative.own_threshold = -1.0;
                 sets.emplace("z", NettingSet::with_csa_terms(xva_test::payer_swap("T", 1.0, 0.03, 2), negative));
                 return sets;
             };
         },
         "Netting set 'z': Invalid value error: CSA own_threshold must be finite and non-negative"},
        // Terms made natively are checked by the run as the binding checks them when read.
        {[](Case& c) { c.terms.recovery = 1.0; },
         "Netting set 'clientA': Invalid value error: CSA recovery must be finite, at least 0 and below 1"},
        {[](Case& c) { c.terms.credit_spread = -1e-4; },
         "Netting set 'clientA': Invalid value error: CSA credit_spread must be within [0, 1] (a decimal rate: 0.01 "
         "is 100 bp)"},
        {[](Case& c) {
             c.sets = [](const CsaTerms& terms) {
                 std::map<std::string, NettingSet> sets;
                 sets.emplace("a", NettingSet{"a", xva_test::payer_swap("S", 1.0, 0.03, 2), std::nullopt, nullptr});
                 sets.emplace("b", NettingSet::with_csa_terms(xva_test::payer_swap("T", 1.0, 0.03, 2), terms));
                 return sets;
             };
         },
         "Invalid value error: Netting set 'a' has no CSA terms; build it with NettingSet::with_csa_terms"},
        {[](Case& c) {
             c.sets = [](const CsaTerms& terms) {
                 std::map<std::string, NettingSet> sets;
                 sets.emplace("eur", NettingSet::with_csa_terms(
                                         {xva_test::claim("E", reference().advance(1, TimeUnit::Years), 1.0,
                                                          Side::LongReceive, KnownAmount{1.0}, std::nullopt,
                                                          Currency::EUR)},
                                         terms));
                 return sets;
             };
         },
         "Netting set 'eur', trade 'E': Not found error: Discount curve COLL:EUR/USD resolved by a CSA discount "
         "policy is not configured in the XVA engine; build the curve in the pricing context and add an "
         "LgmModelConfig for it"},
        {[](Case& c) {
             c.terms.variation_margin = true;
             c.models = {fixed_model(term, 0.03, 0.01)};
             c.sets = [](const CsaTerms& terms) {
                 std::map<std::string, NettingSet> sets;
                 sets.emplace("v", NettingSet::with_csa_terms(std::vector<CashflowClaim>{}, terms));
                 return sets;
             };
         },
         "Not found error: Netting set 'v' requires simulated CSA remuneration curve SOFR"},
        // A set under another CSA than the context's is refused before anything else of
        // it is checked; terms remunerated at an index of another currency already are.
        {[](Case& c) {
             c.terms.variation_margin = true;
             c.terms.collateral_currency = Currency::EUR;
         },
         "Netting set 'clientA': Invalid value error: CsaTerms: collateral_index SOFR is a USD index, but "
         "collateral_currency is EUR; collateral is remunerated at an index of its own currency: give "
         "collateral_index ESTR for EUR collateral"},
        {[](Case& c) {
             c.terms.collateral_index = MarketIndex::Tag::ESTR;
             c.terms.collateral_currency = Currency::EUR;
             c.models = {fixed_model(term, 0.03, 0.01)};
         },
         "Invalid value error: Netting set 'clientA' has a CSA on ESTR in EUR, but the context's CSA policy is SOFR "
         "in USD; its flows would be discounted under one and its figures reported under the other: run it in a "
         "PricingContext whose csa_policy is its CSA's, ESTR in EUR (one context per CSA)"},
        // Every set's discount curves are checked before any set's collateral.
        {[](Case& c) {
             c.terms.variation_margin = true;
             c.models = {fixed_model(term, 0.03, 0.01)};
             c.sets = [](const CsaTerms& terms) {
                 std::map<std::string, NettingSet> sets;
                 sets.emplace("a", NettingSet::with_csa_terms(std::vector<CashflowClaim>{}, terms));
                 sets.emplace("b", NettingSet::with_csa_terms(
                                       {xva_test::claim("E", reference().advance(1, TimeUnit::Years), 1.0,
                                                        Side::LongReceive, KnownAmount{1.0}, std::nullopt,
                                                        Currency::EUR)},
                                       xva_test::plain_terms()));
                 return sets;
             };
         },
         "Netting set 'b', trade 'E': Not found error: Discount curve COLL:EUR/USD resolved by a CSA discount policy "
         "is not configured in the XVA engine; build the curve in the pricing context and add an LgmModelConfig for "
         "it"},
        {[](Case& c) { c.models = {fixed_model(term, 0.03, 0.01)}; },
         "Netting set 'clientA', trade 'S1': Not found error: Discount curve SOFR resolved by a CSA discount policy "
         "is not configured in the XVA engine; let SOFR, a curve every context of USD builds, carry the USD rate "
         "factor: add an LgmModelConfig for SOFR with its own `lambda` and `parameter_source`; give the "
         "LgmModelConfig for TermSOFR3m the `driver` SOFR"},
        {[](Case& c) {
             c.models = {fixed_model(term, 0.03, 0.01)};
             c.sets = [](const CsaTerms& terms) {
                 std::map<std::string, NettingSet> sets;
                 sets.emplace("clientA", NettingSet::with_csa_terms(std::vector<CashflowClaim>{}, terms));
                 return sets;
             };
         },
         "Not found error: System (base) discount curve SOFR not configured in the XVA engine; let SOFR, a curve "
         "every context of USD builds, carry the USD rate factor: add an LgmModelConfig for SOFR with its own "
         "`lambda` and `parameter_source`; give the LgmModelConfig for TermSOFR3m the `driver` SOFR"},
        {[](Case& c) { c.terms.credit_index = MarketIndex::Tag::SOFR; },
         "Not found error: Netting set 'clientA' references credit curve SOFR, but it was not bootstrapped in the "
         "pricing context"},
        {[](Case& c) { c.terms.funding_index = MarketIndex::Tag::SONIA; },
         "Not found error: Netting set 'clientA' references funding curve SONIA, but it was not bootstrapped in the "
         "pricing context"},
        {[spread_data](Case& c) {
             c.terms.funding_index = sofr;
             c.terms.funding_spread_curve = ZeroRateCurve<double>::from_curve_data(spread_data).take();
         },
         "Interpolation error: Zero curve extrapolation is disabled"},
        {[](Case& c) {
             // Finite pillar rates whose linear extrapolation overflows before the first quarter.
             ZeroRateCurveData steep{reference(), {reference().add_days(1), reference().add_days(2)}, {1e308, 1.7e308},
                                     RateDefinition{DayCounter::Actual365, Compounding::Continuous, Frequency::Annual},
                                     Interpolator::Linear, true, std::nullopt};
             c.terms.funding_spread_curve = ZeroRateCurve<double>::from_curve_data(steep).take();
         },
         "Invalid value error: Non-finite funding spread at 2025-04-15"},
        {[](Case& c) { c.frequency = Frequency::OtherFrequency; },
         "Invalid value error: Exposure grid frequency OtherFrequency has no step"},
        {[](Case& c) { c.frequency = Frequency::Once; }, "Invalid value error: Exposure grid frequency Once has no step"},
        {[](Case& c) { c.fx = {{Currency::EUR, std::numeric_limits<double>::quiet_NaN(), 0.0}}; },
         "Invalid value error: FX model for EUR: fx_vol must be finite and non-negative, got NaN"},
        {[](Case& c) { c.fx = {{Currency::EUR, 10.5, 0.0}}; },
         "Invalid value error: FX model for EUR: fx_vol of 10.5 looks off by a power of ten: a lognormal (Black) "
         "volatility is read as a decimal (0.2 is 20 % a year) and is at most 10"},
        {[](Case& c) { c.fx = {{Currency::EUR, 0.1, 1.5}}; },
         "Invalid value error: FX model for EUR: rho must be finite and within [-1, 1], got 1.5"},
        {[](Case& c) { c.fx = {{Currency::EUR, 0.1, 0.0}, {Currency::GBP, 0.1, 0.0}, {Currency::EUR, 0.2, 0.9}}; },
         "Invalid value error: FxModelConfig for EUR is given twice in fx_configs (fx_configs[0] and fx_configs[2]); keep one entry "
         "per currency"},
        {[](Case& c) { c.models.push_back(fixed_model(sofr, 0.05, 0.02)); },
         "Invalid value error: LgmModelConfig for SOFR is given twice in model_configs (model_configs[0] and model_configs[2]); keep one "
         "entry per curve"},
        // A configured curve the context has not built is asked only of the sets that read it.
        {[](Case& c) { c.curves = {CurveSpec{sofr}}; },
         "Netting set 'clientA', trade 'S1': Not found error: Discount curve not found for index TermSOFR3m; the "
         "LgmModelConfig for TermSOFR3m simulates it: build the curve in the pricing context"},
        // What a set converts is named with the set, the trade and the entry to add.
        {[](Case& c) {
             euro_set(c);
             c.fx.clear();
         },
         "Netting set 'eur', trade 'E': Not found error: No FX model converts EUR into USD: add an FxModelConfig for "
         "EUR to fx_configs"},
        {[](Case& c) {
             euro_set(c);
             c.adjust = [](PricingEnvironment&) {};
         },
         "Netting set 'eur', trade 'E': Not found error: FX spot not found for EUR/USD; add a EUR/USD rate (or a "
         "chain of rates) to the context's FxStore"},
        {[](Case& c) {
             euro_set(c);
             c.models = {fixed_model(sofr, 0.03, 0.01), LgmModelConfig{eur_collateral, std::nullopt, std::nullopt, sofr}};
         },
         "Invalid value error: LgmModelConfig for COLL:EUR/USD: its `driver` SOFR is a USD curve, but COLL:EUR/USD "
         "is a EUR curve, read on the EUR rate factor; let ESTR, a curve every context of EUR builds, carry the EUR "
         "rate factor: add an LgmModelConfig for ESTR with its own `lambda` and `parameter_source`; give the "
         "LgmModelConfig for COLL:EUR/USD the `driver` ESTR"},
    };
    for (const Row& row : rows) {
        Case c;
        c.n_paths = 2;
        row.adjust(c);
        const Result<XvaRunResult> result = c.run();
        ASSERT_FALSE(result.ok()) << row.message;
        EXPECT_EQ(result.error().to_string(), row.message);
    }
}

TEST(NettingSetRun, FundingCurveOverTheDomesticCurveAndCreditCurve) {
    Case c;
    c.n_paths = 8;
    c.terms.funding_index = sofr;  // identical to the domestic curve: zero spreads
    c.terms.credit_index = MarketIndex::credit("ACME");
    c.adjust = [](PricingEnvironment& env) {
        env.element_maps.credit_curves.insert_or_assign(
            MarketIndex::credit("ACME"),
            CreditCurveElement{MarketIndex::credit("ACME"),
                               xva_test::flat_curve(CurveSpec{MarketIndex::credit("ACME"), 0.02, 6, false}), 0.4});
    };
    const XvaRunResult result = c.run().take();
    EXPECT_NEAR(value_of(result, "clientA", "FVA"), 0.0, 1e-12);
    EXPECT_NE(sensitivity_of(result, "clientA.FVA.SOFR.1Y"), 0.0);
    EXPECT_NE(sensitivity_of(result, "clientA.CVA.CREDIT:ACME.pillar_0"), 0.0);
    Case flat = c;
    flat.terms.credit_spread = 0.5;  // unused next to a credit curve
    EXPECT_EQ(value_of(flat.run().take(), "clientA", "CVA"), value_of(result, "clientA", "CVA"));
}

TEST(NettingSetRun, ForeignClaimsTakeTheSimulatedFxRate) {
    const MarketIndex estr = MarketIndex::Tag::ESTR;
    const MarketIndex eur_collateral = MarketIndex::collateral(Currency::EUR, Currency::USD);
    Case base;
    base.curves = {CurveSpec{sofr}, CurveSpec{estr, 0.02}, CurveSpec{eur_collateral, 0.02}};
    base.models = {fixed_model(sofr, 0.03, 0.01), fixed_model(estr, 0.03, 0.008),
                   LgmModelConfig{eur_collateral, std::nullopt, std::nullopt, estr}};
    base.fx = {{Currency::EUR, 0.1, 0.2}};
    base.adjust = [](PricingEnvironment& env) { ASSERT_TRUE(env.fx.insert(Currency::EUR, Currency::USD, DualFwd(1.1)).ok()); };
    const Date pay = reference().advance(2, TimeUnit::Years);
    base.sets = [pay](const CsaTerms& terms) {
        std::map<std::string, NettingSet> sets;
        sets.emplace("fx", NettingSet::with_csa_terms({xva_test::claim("E", pay, 1e6, Side::LongReceive,
                                                                       KnownAmount{0.1}, std::nullopt, Currency::EUR)},
                                                      terms));
        return sets;
    };
    const XvaRunResult result = base.run().take();
    const double discount = std::exp(-0.02 * year_fraction(DayCounter::Actual365, reference(), pay));
    EXPECT_NEAR(exposure_profile(result.exposures[0]).ee[0], 1e5 * discount * 1.1, 1e-6);

    Case up = base;
    Case down = base;
    up.adjust = [](PricingEnvironment& env) { ASSERT_TRUE(env.fx.insert(Currency::EUR, Currency::USD, DualFwd(1.1 + 1e-6)).ok()); };
    down.adjust = [](PricingEnvironment& env) { ASSERT_TRUE(env.fx.insert(Currency::EUR, Currency::USD, DualFwd(1.1 - 1e-6)).ok()); };
    auto total = [](const XvaRunResult& r) { return value_of(r, "fx", "CVA") + value_of(r, "fx", "FVA"); };
    const double finite_difference = (total(up.run().take()) - total(down.run().take())) / 2e-6;
    EXPECT_GT(finite_difference, 0.0);
    EXPECT_NEAR(sensitivity_of(result, "EUR/USD"), finite_difference, 1e-4 * std::fabs(finite_difference));
}

// A set's figures (values, exposures, sensitivities) are the same to the bit under
// any configuration that adds models, FX models or correlations only of currencies
// its trades do not read: the whole configuration's correlation not positive
// semi-definite, or a currency without spot or rate model, refuses no other set. A
// set whose own factors' correlation is not is refused, named, with what to lower.
TEST(NettingSetRun, ASetDependsOnlyOnTheFactorsItSimulates) {
    const MarketIndex estr = MarketIndex::Tag::ESTR;
    const MarketIndex sonia = MarketIndex::Tag::SONIA;
    const MarketIndex tonar = MarketIndex::Tag::TONAR;
    const auto collateral = [](Currency c) { return MarketIndex::collateral(c, Currency::USD); };
    const auto driven = [&](Currency c, const MarketIndex& driver) {
        return LgmModelConfig{collateral(c), std::nullopt, std::nullopt, driver};
    };
    const auto flow = [](const std::string& trade, Currency c) {
        return xva_test::claim(trade, reference().advance(2, TimeUnit::Years), 1e6, Side::LongReceive,
                               KnownAmount{0.1}, std::nullopt, c);
    };
    const std::map<std::string, std::vector<CashflowClaim>> books{
        {"usd", xva_test::payer_swap("S", 1e6, 0.03, 3, term)},
        {"eur", {flow("E", Currency::EUR)}},
        {"mix", {flow("M1", Currency::EUR), flow("M2", Currency::GBP), flow("M3", Currency::JPY)}}};
    Case base;
    base.n_paths = 64;
    base.curves = {CurveSpec{sofr},          CurveSpec{term, 0.035},   CurveSpec{estr, 0.02},
                   CurveSpec{sonia, 0.04},   CurveSpec{tonar, 0.005},  CurveSpec{collateral(Currency::EUR), 0.021},
                   CurveSpec{collateral(Currency::GBP), 0.041}, CurveSpec{collateral(Currency::JPY), 0.006}};
    base.adjust = [](PricingEnvironment& env) {
        ASSERT_TRUE(env.fx.insert(Currency::EUR, Currency::USD, DualFwd(1.1)).ok());
        ASSERT_TRUE(env.fx.insert(Currency::GBP, Currency::USD, DualFwd(1.27)).ok());
        ASSERT_TRUE(env.fx.insert(Currency::JPY, Currency::USD, DualFwd(0.0067)).ok());
        ASSERT_TRUE(env.fx.insert(Currency::USD, Currency::CAD, DualFwd(1.35)).ok());
    };
    const std::vector<LgmModelConfig> usd{fixed_model(sofr, 0.03, 0.01), LgmModelConfig{term, std::nullopt,
                                                                                        std::nullopt, sofr}};
    const std::vector<LgmModelConfig> eur{fixed_model(estr, 0.03, 0.008), driven(Currency::EUR, estr)};
    const std::vector<LgmModelConfig> gbp{fixed_model(sonia, 0.02, 0.009), driven(Currency::GBP, sonia)};
    const std::vector<LgmModelConfig> jpy{fixed_model(tonar, 0.01, 0.004), driven(Currency::JPY, tonar)};
    const auto join = [](std::initializer_list<std::vector<LgmModelConfig>> parts) {
        std::vector<LgmModelConfig> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const FxModelConfig eur_fx{Currency::EUR, 0.1, 0.6};
    struct Row {
        const char* configuration;
        std::vector<LgmModelConfig> models;
        std::vector<FxModelConfig> fx;
        std::vector<std::string> sets;  // the sets run alone under it
    };
    const Row rows[] = {
        {"SOFR alone", usd, {}, {"usd"}},
        {"EUR added", join({usd, eur}), {eur_fx}, {"usd", "eur"}},
        {"GBP added, models first", join({gbp, usd, eur}), {{Currency::GBP, 0.12, 0.6}, eur_fx}, {"usd", "eur"}},
        // The squares of the rho add up to 1.08: not positive semi-definite as a whole.
        {"EUR, GBP and JPY at 0.6", join({usd, eur, gbp, jpy}),
         {eur_fx, {Currency::GBP, 0.12, 0.6}, {Currency::JPY, 0.09, 0.6}}, {"usd", "eur"}},
        // CHF has neither a spot nor a built curve for its model, CAD no rate model.
        {"CHF and CAD without their data", join({usd, eur, {fixed_model(MarketIndex::Tag::SARON, 0.02, 0.005)}}),
         {{Currency::CHF, 0.08, 0.1}, eur_fx, {Currency::CAD, 0.07, 0.2}}, {"usd", "eur"}},
    };
    std::map<std::string, XvaRunResult> first;  // each set's figures under its first configuration
    for (const Row& row : rows) {
        for (const std::string& name : row.sets) {
            SCOPED_TRACE(std::string(row.configuration) + ", set " + name);
            Case c = base;
            c.models = row.models;
            c.fx = row.fx;
            c.sets = [&books, name](const CsaTerms& terms) {
                std::map<std::string, NettingSet> sets;
                sets.emplace(name, NettingSet::with_csa_terms(books.at(name), terms));
                return sets;
            };
            const Result<XvaRunResult> run = c.run(3);
            ASSERT_TRUE(run.ok()) << run.error().to_string();
            const auto [reference_run, fresh] = first.try_emplace(name, *run);
            if (fresh) continue;
            const XvaRunResult& expected = reference_run->second;
            ASSERT_EQ(run->values.size(), expected.values.size());
            for (std::size_t k = 0; k < expected.values.size(); ++k) {
                EXPECT_EQ(run->values[k].value, expected.values[k].value) << expected.values[k].measure;
            }
            ASSERT_EQ(run->exposures.size(), 1u);
            EXPECT_EQ(run->exposures[0].dates, expected.exposures[0].dates);
            EXPECT_EQ(run->exposures[0].sums.positive, expected.exposures[0].sums.positive);
            EXPECT_EQ(run->exposures[0].sums.total, expected.exposures[0].sums.total);
            // Its own inputs' rows to the bit; another currency's inputs move nothing.
            const std::map<std::string, double> own(expected.sensitivities.begin(), expected.sensitivities.end());
            std::size_t matched = 0;
            for (const auto& [label, value] : run->sensitivities) {
                const auto it = own.find(label);
                if (it == own.end()) {
                    EXPECT_EQ(value, 0.0) << label;
                } else {
                    EXPECT_EQ(value, it->second) << label;
                    ++matched;
                }
            }
            EXPECT_EQ(matched, own.size());
        }
    }

    // The set that holds EUR, GBP and JPY simulates their three FX rates: refused,
    // named alone, though the USD set beside it would run.
    Case mixed = base;
    mixed.models = join({usd, eur, gbp, jpy});
    mixed.fx = rows[3].fx;
    mixed.sets = [&books](const CsaTerms& terms) {
        std::map<std::string, NettingSet> sets;
        for (const std::string name : {"usd", "mix"}) sets.emplace(name, NettingSet::with_csa_terms(books.at(name), terms));
        return sets;
    };
    const Result<XvaRunResult> refused = mixed.run(3);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().to_string(),
              "Netting set 'mix': Invalid value error: Factor correlation is not positive "
              "semi-definite at the pair SOFR and FX GBPUSD; lower the rho of the fx_configs entries of EUR, JPY, "
              "GBP (the FX rates it simulates) until their squares add up to at most 1");
}


// The run's checks and a set's plan take its FX factors from one list of what it
// asks: the plan simulates the factors the run accepted the set for, and refuses a
// set the run refuses in the same words.
TEST(NettingSetRun, TheChecksAndThePlanTakeOneListOfFxFactors) {
    const MarketIndex estr = MarketIndex::Tag::ESTR;
    const MarketIndex euribor = MarketIndex::Tag::EURIBOR6m;
    PricingEnvironment env = xva_test::environment({CurveSpec{sofr}, CurveSpec{term, 0.035}, CurveSpec{estr, 0.02},
                                                    CurveSpec{euribor, 0.025}, CurveSpec{eur_collateral, 0.021}});
    ASSERT_TRUE(env.fx.insert(Currency::EUR, Currency::USD, DualFwd(1.1)).ok());
    const std::vector<LgmModelConfig> models{fixed_model(sofr, 0.03, 0.01),
                                             LgmModelConfig{term, std::nullopt, std::nullopt, sofr},
                                             fixed_model(estr, 0.02, 0.008), fixed_model(euribor, 0.02, 0.009),
                                             LgmModelConfig{eur_collateral, std::nullopt, std::nullopt, estr}};
    const XvaEngine engine =
        build_xva_engine(env, XvaEngineConfig{models, {{Currency::EUR, 0.1, 0.3}}, 4, 7, Frequency::Quarterly}).take();
    const auto in_euros = [](std::vector<CashflowClaim> claims) {
        for (CashflowClaim& claim : claims) claim.currency = Currency::EUR;
        return claims;
    };
    const struct {
        const char* set;
        std::vector<CashflowClaim> claims;
        std::vector<Currency> factors;
        std::string refusal;
    } rows[] = {
        {"dollars", xva_test::payer_swap("U", 1e6, 0.03, 2, term), {}, ""},
        {"euros on ESTR", in_euros(xva_test::payer_swap("E", 1e6, 0.02, 2, estr)), {Currency::EUR}, ""},
        {"euros on EURIBOR6m", in_euros(xva_test::payer_swap("E6", 1e6, 0.02, 2, euribor)), {},
         "Netting set 'euros on EURIBOR6m', trade 'E6': Invalid value error: EURIBOR6m has a model of its own beside "
         "ESTR; give the LgmModelConfig for EURIBOR6m the `driver` ESTR, the curve that carries the EUR rate factor"},
    };
    for (const auto& row : rows) {
        const auto set = [&] {
            NettingSet made = NettingSet::with_csa_terms(row.claims, xva_test::plain_terms());
            made.name = row.set;
            return made;
        };
        std::map<std::string, NettingSet> sets;
        sets.emplace(row.set, set());
        const Result<XvaRunResult> run = run_netting_sets(engine, sets);
        NettingSet planned = set();
        const Result<NettingSetPlan> plan = plan_netting_set(engine, planned, 1);
        if (row.refusal.empty()) {
            ASSERT_TRUE(run.ok() && plan.ok()) << row.set;
            EXPECT_EQ(plan->fx_factors, row.factors) << row.set;
        } else {
            EXPECT_EQ(testing::error_text(run), row.refusal);
            EXPECT_EQ(testing::error_text(plan), row.refusal);
        }
    }
}

// A set is prepared once, and its count and its plan read that preparation: the
// plan's grid is the prepared one, its requests what the set asks (its claims' own,
// the discounts its overnight coupons roll by, its collateral's), and the working
// memory counted before any plan is made is that of the plan's own requests and claims.
TEST(NettingSetRun, TheCountAndThePlanReadOnePreparationOfASet) {
    const XvaEngine engine = xva_test::usd_eur_engine(16);
    std::vector<CashflowClaim> euros = xva_test::payer_swap("E", 1e6, 0.02, 3, MarketIndex::Tag::ESTR);
    for (CashflowClaim& claim : euros) claim.currency = Currency::EUR;
    CsaTerms margined = xva_test::plain_terms();
    margined.variation_margin = true;
    const struct {
        const char* set;
        std::vector<CashflowClaim> claims;
        CsaTerms terms;
        bool rolls;
        bool collateral;
        std::vector<Currency> factors;
    } rows[] = {
        {"term rates", xva_test::payer_swap("T", 1e6, 0.03, 3, term), xva_test::plain_terms(), false, false, {}},
        {"overnight rolls", xva_test::payer_swap("O", 1e6, 0.03, 3), xva_test::plain_terms(), true, false, {}},
        {"euros with margin", euros, margined, true, true, {Currency::EUR}},
    };
    for (const auto& row : rows) {
        NettingSet set = NettingSet::with_csa_terms(row.claims, row.terms);
        set.name = row.set;
        const PreparedSet prepared =
            prepare_set(engine, row.set, set, grid_step(engine.frequency).take(), [] { return false; });
        const std::uint64_t counted = prepared.counts.working_memory(1);
        const SetAsks asks = set_asks(set, prepared.dates, [] { return false; });
        const NettingSetPlan plan = plan_claims(prepared, set).take();
        EXPECT_EQ(plan.dates, prepared.dates) << row.set;
        EXPECT_EQ(plan.requests, asks.requests) << row.set;
        EXPECT_EQ(!asks.rolls.empty(), row.rolls) << row.set;
        EXPECT_EQ(asks.first_collateral < asks.requests.size(), row.collateral) << row.set;
        EXPECT_EQ(plan.fx_factors, row.factors) << row.set;
        const auto first_at_or_after = [&](Date d) {
            return static_cast<std::uint64_t>(std::lower_bound(plan.dates.begin(), plan.dates.end(), d) -
                                              plan.dates.begin());
        };
        std::uint64_t answers = 0;
        for (const MarketRequest& request : plan.requests) {
            const std::uint64_t begin = request.first_date.is_null() ? 0 : first_at_or_after(request.first_date);
            const std::uint64_t end =
                request.cutoff_date.is_null() ? plan.dates.size() : first_at_or_after(request.cutoff_date);
            answers += begin < end ? end - begin : 0;
        }
        std::uint64_t alive = 0;
        for (const CashflowClaim& claim : set.claims) alive += first_at_or_after(claim.payment_date);
        EXPECT_EQ(counted, xva_working_memory(answers, alive, 1)) << row.set;
    }
}

// The CSA's discount policy, counting the claims it is asked about: each walk of a
// set's claims (its fixings, its checks, its preparation, its plan) asks once per claim.
class CountingPolicy final : public DiscountPolicy {
public:
    CountingPolicy(const CsaTerms& terms, std::atomic<int>& asked)
        : policy_(terms.collateral_index, terms.collateral_currency), asked_(asked) {}
    Result<MarketIndex> discount_index(const InstrumentDescriptor& instrument) const override {
        ++asked_;
        return policy_.discount_index(instrument);
    }
    std::vector<MarketIndex> required_indices() const override { return policy_.required_indices(); }

private:
    SingleCurveCSADiscountPolicy policy_;
    std::atomic<int>& asked_;
};

// Each set is prepared once in a run, whichever of the run's windows takes it up: its
// claims are walked as often in a book of seven sets, on one worker (windows of two
// sets) or three (of six), as in a run of that set alone.
TEST(NettingSetRun, ASetIsWalkedAsOftenInABookAsAlone) {
    const std::vector<std::string> names{"a", "b", "c", "d", "e", "f", "g"};
    // Per set, the times its claims were asked about per claim in one run of `names`.
    const auto walks = [](const std::vector<std::string>& names, int workers) {
        std::map<std::string, std::atomic<int>> asked;
        std::map<std::string, int> claims;
        Case c;
        c.n_paths = 16;
        c.sets = [&](const CsaTerms& terms) {
            std::map<std::string, NettingSet> sets;
            for (const std::string& name : names) {
                const int years = 1 + static_cast<int>(name[0] - 'a') % 4;
                NettingSet set = NettingSet::with_csa_terms(xva_test::payer_swap(name, 1e6, 0.03, years, term), terms);
                set.discount_policy = std::make_unique<CountingPolicy>(terms, asked[name]);
                claims[name] = static_cast<int>(set.claims.size());
                sets.emplace(name, std::move(set));
            }
            return sets;
        };
        EXPECT_TRUE(c.run(workers).ok());
        std::map<std::string, int> per_claim;
        for (const std::string& name : names) {
            EXPECT_EQ(asked[name] % claims[name], 0) << name;
            per_claim[name] = asked[name] / claims[name];
        }
        return per_claim;
    };
    for (const int workers : {1, 3}) {
        const std::map<std::string, int> book = walks(names, workers);
        for (const std::string& name : names) EXPECT_EQ(book.at(name), walks({name}, workers).at(name)) << name;
    }
}

// A job made by hand from the plan of the set `name` (no measures).
std::unique_ptr<ExposureJob> planned_job(const XvaEngine& engine, const std::string& name, NettingSet& set,
                                         const std::vector<double>& factors = {}) {
    NettingSetPlan plan = plan_netting_set(engine, set, 1).take();
    ExposureInputs inputs;
    inputs.name = name;
    inputs.discount_factors = factors.empty() ? std::vector<double>(plan.dates.size(), 1.0) : factors;
    inputs.claims = set.claims;
    const std::uint64_t working_memory = plan.working_memory;
    hand_over_plan(std::move(plan), inputs);
    return make_exposure_job(std::move(inputs), engine, working_memory).take();
}

// A chunk's error is the job's result, in an arena of the calling thread too; a run
// without netting sets gives empty lists.
TEST(ExposureEvaluation, AChunkErrorIsTheResult) {
    PricingEnvironment env = xva_test::environment({CurveSpec{sofr}});
    const XvaEngine engine =
        build_xva_engine(env, XvaEngineConfig{{fixed_model(sofr, 0.03, 0.01)}, {}, 10, 1, Frequency::Annual}).take();
    ExposureInputs inputs;
    inputs.name = "a";
    inputs.dates = {reference(), reference().advance(1, TimeUnit::Years)};
    inputs.claims = xva_test::payer_swap("unindexed", 1.0, 0.03, 2);
    inputs.discount_factors.assign(inputs.dates.size(), 1.0);
    tbb::task_arena arena(5);
    Result<XvaRunResult> result = CoreError::unexpected("not run");
    arena.execute([&] {
        ExposureTeam team(engine, 4);
        team.submit(make_exposure_job(std::move(inputs), engine, 0).take());
        team.close();
        result = team.take();
    });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().to_string(), "Evaluation error: contingent claim 'unindexed' has not been indexed");

    std::map<std::string, NettingSet> none;
    const XvaRunResult empty = run_netting_sets(engine, none).take();
    EXPECT_TRUE(empty.exposures.empty() && empty.values.empty() && empty.sensitivities.empty());
}

// A team runs the jobs handed to it in order, each as the run gives it: a job's
// error is its own and leaves the jobs before it whole. While paths are held the
// workers run none, and a team that ends then leaves its jobs unrun.
TEST(ExposureEvaluation, ATeamRunsItsJobsInOrder) {
    PricingEnvironment env = xva_test::environment({CurveSpec{sofr}});
    const XvaEngine engine =
        build_xva_engine(env, XvaEngineConfig{{fixed_model(sofr, 0.03, 0.01)}, {}, 40, 1, Frequency::Annual}).take();
    const auto sets_of = [] {
        std::map<std::string, NettingSet> sets;
        sets.emplace("a", NettingSet::with_csa_terms(xva_test::payer_swap("S", 1e6, 0.03, 2), xva_test::plain_terms()));
        return sets;
    };
    std::map<std::string, NettingSet> run_sets = sets_of();
    const XvaRunResult alone = run_netting_sets(engine, run_sets).take();
    ASSERT_EQ(alone.exposures.size(), 1u);
    std::map<std::string, NettingSet> sets = sets_of();
    NettingSet& set = sets.at("a");
    const DiscountTermStructure<double> domestic = engine.curve_snapshots.at(sofr).term_structure().take();
    std::vector<double> factors;
    for (const Date date : alone.exposures[0].dates) factors.push_back(domestic.discount_factor(date).take());
    const auto unindexed = [&] {
        ExposureInputs inputs;
        inputs.name = "a";
        inputs.dates = alone.exposures[0].dates;
        inputs.claims = xva_test::payer_swap("U", 1.0, 0.03, 2);
        inputs.discount_factors = factors;
        return make_exposure_job(std::move(inputs), engine, 0).take();
    };

    RunMonitor monitor;
    monitor.start(3);
    {
        ExposureTeam team(engine, 3, &monitor);
        team.hold_paths();
        team.submit(planned_job(engine, "a", set, factors));
        team.submit(unindexed());
        team.submit(planned_job(engine, "a", set, factors));
        team.close();
        EXPECT_EQ(monitor.done(), 0u);
        team.release_paths();
        const XvaRunResult first = team.take().take();
        ASSERT_EQ(first.exposures.size(), 1u);
        EXPECT_EQ(first.exposures[0].sums.total, alone.exposures[0].sums.total);
        const Result<XvaRunResult> second = team.take();
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.error().to_string(), "Evaluation error: contingent claim 'U' has not been indexed");
        EXPECT_EQ(team.take().take().exposures[0].sums.total, alone.exposures[0].sums.total);
    }

    RunMonitor held;
    held.start(1);
    {
        ExposureTeam team(engine, 3, &held);
        team.hold_paths();
        team.submit(planned_job(engine, "a", set, factors));
    }
    EXPECT_EQ(held.done(), 0u);
}

// With one worker a job is done, set-up and paths, before the next one is made: the
// work counted when the second is made is the first's in all, its making and its
// preparation included, and every job's work is counted at the end.
TEST(ExposureEvaluation, ATeamCountsASetUpAsWork) {
    PricingEnvironment env = xva_test::environment({CurveSpec{sofr}});
    const XvaEngine engine =
        build_xva_engine(env, XvaEngineConfig{{fixed_model(sofr, 0.03, 0.01)}, {}, 40, 1, Frequency::Annual}).take();
    NettingSet set = NettingSet::with_csa_terms(xva_test::payer_swap("S", 1e6, 0.03, 2), xva_test::plain_terms());
    RunMonitor monitor;
    monitor.start(0);
    std::vector<std::uint64_t> done_when_made;
    const JobWork work{3, 5, 7};
    const auto job = [&] {
        ExposureInputs inputs;
        inputs.name = "a";
        std::unique_ptr<ExposureJob> deferred = deferred_exposure_job(
            engine, std::move(inputs), [&](ExposureInputs& in, const std::atomic<bool>&) -> Result<std::uint64_t> {
                done_when_made.push_back(monitor.done());
                NettingSetPlan plan = CORVANE_TRY(plan_netting_set(engine, set, 1));
                in.discount_factors.assign(plan.dates.size(), 1.0);
                in.claims = set.claims;
                const std::uint64_t working_memory = plan.working_memory;
                hand_over_plan(std::move(plan), in);
                return working_memory;
            });
        deferred->work = work;
        return deferred;
    };
    ExposureTeam team(engine, 1, &monitor);
    team.submit(job());
    team.submit(job());
    team.close();
    ASSERT_TRUE(team.take().ok());
    ASSERT_TRUE(team.take().ok());
    EXPECT_EQ(done_when_made, (std::vector<std::uint64_t>{0, work.total(1)}));
    EXPECT_EQ(monitor.done(), 2 * work.total(1));
}

// A preparation tells how far it is date by date as it walks the claims, so that a
// long one moves the count while it runs, in small steps, up to the whole at its
// end. One that takes the plain part another worker left passes those walks whole.
TEST(ExposureEvaluation, APreparationTellsItsProgressAsItGoes) {
    PricingEnvironment env = xva_test::environment({CurveSpec{sofr}});
    const XvaEngine engine =
        build_xva_engine(env, XvaEngineConfig{{fixed_model(sofr, 0.03, 0.01)}, {}, 8, 1, Frequency::Monthly}).take();
    std::vector<CashflowClaim> claims;
    for (int k = 0; k < 8; ++k) {
        const std::vector<CashflowClaim> swap = xva_test::payer_swap("S" + std::to_string(k), 1e6, 0.03, 10);
        claims.insert(claims.end(), swap.begin(), swap.end());
    }
    NettingSet set = NettingSet::with_csa_terms(std::move(claims), xva_test::plain_terms());
    const std::unique_ptr<ExposureJob> job = planned_job(engine, "a", set);
    const std::size_t dates = job->context.dates.size();
    SharedPreparation shared;
    const auto told_by = [&](ChunkSimulation& simulation) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> told;
        const Result<void> prepared = simulation.prepare(
            job->context, job->inputs.integrated_rates, &shared,
            [&](std::uint64_t done, std::uint64_t all) { told.emplace_back(done, all); });
        EXPECT_TRUE(prepared.ok());
        return told;
    };
    const auto walked = [](const std::vector<std::pair<std::uint64_t, std::uint64_t>>& told) {
        std::vector<std::uint64_t> done;
        for (const auto& [d, all] : told) done.push_back(d);
        return done;
    };

    const std::unique_ptr<ChunkSimulation> first = ChunkSimulation::create(engine).take();
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> told = told_by(*first);
    ASSERT_GE(told.size(), 2 * dates);
    const std::uint64_t all = told.back().second;
    const std::vector<std::uint64_t> done = walked(told);
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_EQ(done.back(), all);
    std::uint64_t largest_step = done.front();
    for (std::size_t k = 1; k < done.size(); ++k) largest_step = std::max(largest_step, done[k] - done[k - 1]);
    EXPECT_LE(20 * largest_step, all);
    // The claims alive thin out with the dates: the first half of a walk's dates
    // carries more than half of its weight.
    EXPECT_GT(done[dates / 2 - 1], all / 4);
    for (const auto& entry : told) EXPECT_EQ(entry.second, all);

    const std::unique_ptr<ChunkSimulation> second = ChunkSimulation::create(engine).take();
    EXPECT_EQ(walked(told_by(*second)), (std::vector<std::uint64_t>{all / 2, all}));
}

// A set's plan lists its claims' distinct requests, then the SOFR discounts by which
// its floating coupons roll their realised growth, then its remuneration requests,
// each with the dates it is answered on; a set is planned the same in any company.
TEST(NettingSetRun, PlansEachSetAsAlone) {
    PricingEnvironment env = xva_test::environment({CurveSpec{sofr}});
    const XvaEngine engine =
        build_xva_engine(env, XvaEngineConfig{{fixed_model(sofr, 0.03, 0.01)}, {}, 2, 1, Frequency::Quarterly}).take();
    CsaTerms terms = xva_test::plain_terms();
    terms.variation_margin = true;
    const auto sets_of = [&](bool with_n) {
        std::map<std::string, NettingSet> sets;
        if (with_n) {
            sets.emplace("n", NettingSet::with_csa_terms(xva_test::payer_swap("T", 1.0, 0.03, 1),
                                                         xva_test::plain_terms()));
        }
        sets.emplace("p", NettingSet::with_csa_terms(xva_test::payer_swap("S", 1.0, 0.03, 2), terms));
        return sets;
    };
    std::map<std::string, NettingSet> sets = sets_of(true);
    const NettingSetPlan n = plan_netting_set(engine, sets.at("n"), 1).take();
    const NettingSetPlan p = plan_netting_set(engine, sets.at("p"), 1).take();
    EXPECT_EQ(n.dates.size(), 5u);
    EXPECT_FALSE(n.csa_record);
    for (const char* name : {"n", "p"}) {
        EXPECT_EQ(sets.at(name).claims[0].request_slot, 0u);
        EXPECT_EQ(sets.at(name).claims[1].request_slot, 1u);
    }

    // One remuneration discount per date after the first, up to the date before the
    // end, where the balance is settled with the last payment; each read on the date
    // before its own.
    ASSERT_EQ(p.dates.size(), 9u);
    const std::size_t remuneration = p.dates.size() - 2;
    ASSERT_TRUE(p.csa_record);
    EXPECT_FALSE(p.csa_record->fx_request);
    ASSERT_EQ(p.csa_record->remuneration_requests.size(), remuneration);
    ASSERT_GT(p.requests.size(), 4u + remuneration);
    const std::size_t first_remuneration = p.requests.size() - remuneration;
    for (std::size_t j = 0; j < remuneration; ++j) {
        EXPECT_EQ(p.csa_record->remuneration_requests[j], first_remuneration + j);
        const MarketRequest& request = p.requests[first_remuneration + j];
        ASSERT_TRUE(request.discount);
        EXPECT_EQ(request.discount->maturity, p.dates[j + 1]);
        EXPECT_EQ(request.first_date, p.dates[j]);
        EXPECT_EQ(request.cutoff_date, p.dates[j + 1]);
        EXPECT_FALSE(request.fx_currency);
    }
    for (std::size_t k = 0; k < 4; ++k) EXPECT_TRUE(p.requests[k].first_date.is_null());
    for (std::size_t k = 4; k < first_remuneration; ++k) {
        const MarketRequest& rolling = p.requests[k];
        ASSERT_TRUE(rolling.discount);
        EXPECT_EQ(rolling.discount->market_index, sofr);
        EXPECT_FALSE(rolling.first_date.is_null());
        EXPECT_EQ(rolling.cutoff_date, rolling.discount->maturity);
    }
    ASSERT_EQ(p.integrated_rates.size(), 1u);
    EXPECT_EQ(p.integrated_rates[0].index, sofr);

    std::map<std::string, NettingSet> alone = sets_of(false);
    const NettingSetPlan p_alone = plan_netting_set(engine, alone.at("p"), 1).take();
    EXPECT_EQ(p_alone.dates, p.dates);
    EXPECT_EQ(p_alone.requests, p.requests);
    EXPECT_EQ(p_alone.working_memory, p.working_memory);
    EXPECT_GT(p.working_memory, 0u);
    // The working memory, counted without the lists, is that of the lists the job makes.
    for (const char* name : {"n", "p"}) {
        const std::unique_ptr<ExposureJob> job = planned_job(engine, name, sets.at(name));
        std::uint64_t answers = 0;
        std::uint64_t alive = 0;
        for (const auto& answered : job->context.answers) answers += answered.size();
        for (const auto& claims : job->context.claim_schedule) alive += claims.size();
        EXPECT_EQ(job->working_memory, xva_working_memory(answers, alive, 1)) << name;
        EXPECT_EQ(netting_set_working_memory(engine, sets.at(name), 3).take(), xva_working_memory(answers, alive, 3));
    }
}

}  // namespace
}  // namespace corvane
