// What a netting-set run computes: exposures against their forward values, each
// set's figures its own, a set's value the sum of its trades', sensitivities against
// finite differences, funding and credit curves, foreign claims and the factors a set
// simulates.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "models/lgm/lgm_rate_model.hpp"
#include "netting_set_run_fixture.hpp"
#include "xva/exposure_profile.hpp"

namespace corvane {
namespace {

using namespace run_test;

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
    base.adjust = [](PricingEnvironment& env) { env.fx.insert(Currency::EUR, Currency::USD, DualFwd(1.1)); };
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
    up.adjust = [](PricingEnvironment& env) { env.fx.insert(Currency::EUR, Currency::USD, DualFwd(1.1 + 1e-6)); };
    down.adjust = [](PricingEnvironment& env) { env.fx.insert(Currency::EUR, Currency::USD, DualFwd(1.1 - 1e-6)); };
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
        env.fx.insert(Currency::EUR, Currency::USD, DualFwd(1.1));
        env.fx.insert(Currency::GBP, Currency::USD, DualFwd(1.27));
        env.fx.insert(Currency::JPY, Currency::USD, DualFwd(0.0067));
        env.fx.insert(Currency::USD, Currency::CAD, DualFwd(1.35));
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

}  // namespace
}  // namespace corvane
