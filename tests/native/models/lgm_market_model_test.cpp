// LGM market model: preparation of factors, loadings and active requests; one
// path's states and responses; antithetic pairs; the martingale property of
// discounted bonds; and the MarketModel look-ups with their refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "models/lgm/lgm_market_model.hpp"
#include "models/lgm_test_models.hpp"
#include "models/model_test_support.hpp"

namespace corvane {
namespace {

using testing::discount_request;
using testing::error_text;
using testing::rate_model;
using testing::reference;
using testing::usd_description;
using testing::usd_model;
using Tag = MarketIndex::Tag;

TEST(LgmMarketModelPrepare, FactorsAndLoadings) {
    LgmModelDescription d(Currency::USD, Tag::SOFR, reference, DayCounter::Actual365);
    LgmMarketModel m(d);
    EXPECT_EQ(m.n_paths(), 1000u);
    EXPECT_EQ(m.seed(), 42u);

    d.add_rate_model(Tag::ESTR, rate_model(0.02));
    m = LgmMarketModel(d);
    EXPECT_EQ(m.times(), std::vector<double>{0.0});
    EXPECT_EQ(m.rate_factors(), std::vector<MarketIndex>{Tag::SOFR});
    EXPECT_EQ(m.factor_loadings(), (std::vector<std::vector<double>>{{1.0}}));
    d.add_rate_model(Tag::SOFR, rate_model(0.03));
    m = LgmMarketModel(d);
    EXPECT_EQ(m.rate_factors().size(), 1u);
    d.add_rate_model(Tag::EURIBOR3m, rate_model(0.025));
    d.add_rate_model(MarketIndex::equity("ACME"), rate_model(0.02));
    m = LgmMarketModel(d);
    for (const MarketIndex& index : {MarketIndex(Tag::ESTR), MarketIndex(Tag::SOFR), MarketIndex(Tag::EURIBOR3m),
                                    MarketIndex::equity("ACME")}) {
        EXPECT_NO_THROW(m.rate_model_at(index));
    }

    // An FX currency's rate factor is its factor curve (ESTR, the overnight one of two
    // EUR curves of their own, whatever the order of registration); factors sort by currency.
    // (The states' dynamics are not read here: their curves only need rate models.)
    d.add_fx_model(Currency::GBP, LgmFxModel{Tag::SOFR, Tag::SOFR});
    d.add_fx_model(Currency::EUR, LgmFxModel{Tag::SOFR, Tag::ESTR});
    d.add_equity_model("B", LgmEquityModel{Tag::SOFR});
    d.add_equity_model("A", LgmEquityModel{Tag::SOFR});
    d.set_simulation_dates({Date::from_ymd(2026, 1, 2)});
    m = LgmMarketModel(d);
    EXPECT_EQ(m.rate_factors(), (std::vector<MarketIndex>{Tag::SOFR, Tag::ESTR}));
    EXPECT_EQ(m.fx_factors(), (std::vector<Currency>{Currency::EUR, Currency::GBP}));
    EXPECT_EQ(m.equity_factors(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(m.factor_count(), 6u);
    EXPECT_EQ(m.times(), (std::vector<double>{0.0, 1.0}));

    // A correlation matrix whose second pivot vanishes gives zeros below it.
    d.set_correlation(std::vector<std::vector<double>>(6, std::vector<double>(6, 1.0)));
    m = LgmMarketModel(d);
    EXPECT_EQ(m.factor_loadings()[1][1], 0.0);
    EXPECT_EQ(m.factor_loadings()[2][1], 0.0);
    EXPECT_EQ(m.factor_loadings()[5][0], 1.0);
}

TEST(LgmMarketModelPrepare, ActiveRequests) {
    LgmMarketModel m = usd_model();
    const Date d1 = Date::from_ymd(2025, 6, 2), d2 = Date::from_ymd(2026, 1, 2), between = Date::from_ymd(2025, 9, 1);
    m.set_simulation_dates({d1, d2});
    m.set_requests({discount_request(Tag::SOFR, d2), discount_request(Tag::SOFR, d2), discount_request(Tag::SOFR, d2)});
    using Active = std::vector<std::vector<std::uint32_t>>;
    EXPECT_EQ(m.active_requests(), (Active{{0, 1, 2}, {0, 1, 2}}));
    m.set_request_dates({Date(), d2});  // one date too few: ignored
    EXPECT_FALSE(m.is_prepared());
    EXPECT_EQ(m.active_requests(), (Active{{0, 1, 2}, {0, 1, 2}}));
    m.set_request_dates({Date(), d2, between});
    EXPECT_TRUE(m.is_prepared());
    EXPECT_EQ(m.active_requests(), (Active{{0}, {0, 1}}));
    m.set_requests({discount_request(Tag::SOFR, d2)});
    EXPECT_FALSE(m.is_prepared());
    EXPECT_EQ(m.request_dates(), std::vector<Date>{Date()});
    EXPECT_EQ(m.active_requests(), (Active{{0}, {0}}));
    // Dates of answering: from `first_date` on, before `cutoff_date`.
    std::vector<MarketModelRequest> bounded(3, discount_request(Tag::SOFR, d2));
    bounded[0].cutoff_date = d2;
    bounded[1].first_date = between;
    bounded[2].first_date = d1;
    bounded[2].cutoff_date = d1;
    m.set_requests(bounded);
    EXPECT_EQ(m.active_requests(), (Active{{0}, {1}}));
}

// A description's answered lists stand for its own dates and requests: the model
// built from it takes them (here lists told apart from the worked-out ones), and
// works them out again once its dates, requests or request dates change, as does a
// description whose dates or requests are set again.
TEST(LgmMarketModelPrepare, AnsweredListsOfTheDescription) {
    using Active = std::vector<std::vector<std::uint32_t>>;
    const Date d1 = Date::from_ymd(2025, 6, 2), d2 = Date::from_ymd(2026, 1, 2);
    MarketModelRequest cut = discount_request(Tag::SOFR, d2);
    cut.cutoff_date = d2;
    const std::vector<MarketModelRequest> requests{cut, discount_request(Tag::SOFR, d2)};
    const Active worked_out{{0, 1}, {1}};
    const Active given{{1}, {1}};
    LgmModelDescription d = usd_description();
    d.set_simulation_dates({d1, d2});
    d.set_requests(requests);
    d.set_answered_requests(given);
    LgmMarketModel m(d);
    EXPECT_EQ(m.active_requests(), given);
    m.set_simulation_dates({d1, d2});
    EXPECT_EQ(m.active_requests(), given);  // the same dates and requests
    m.set_simulation_dates({d1});
    EXPECT_EQ(m.active_requests(), (Active{{0, 1}}));
    m = LgmMarketModel(d);
    m.set_requests(requests);
    EXPECT_EQ(m.active_requests(), worked_out);
    m = LgmMarketModel(d);
    m.set_request_dates({Date(), Date()});
    EXPECT_EQ(m.active_requests(), worked_out);
    for (const bool dates_again : {true, false}) {
        LgmModelDescription again = d;
        if (dates_again) {
            again.set_simulation_dates({d1, d2});
        } else {
            again.set_requests(requests);
        }
        EXPECT_FALSE(again.answered_requests().has_value());
        EXPECT_EQ(LgmMarketModel(again).active_requests(), worked_out);
    }
}

TEST(LgmMarketModelPath, StatesAndResponses) {
    LgmModelDescription d = usd_description();
    d.add_rate_model(Tag::ESTR, rate_model(0.02, 0.02));  // a model but no factor of its own
    LgmMarketModel m(d);
    const Date d1 = Date::from_ymd(2025, 7, 2), d2 = Date::from_ymd(2026, 1, 2), d3 = Date::from_ymd(2027, 1, 2);
    m.set_simulation_dates({d1, d1, d2});
    std::vector<MarketModelRequest> requests = {
        discount_request(Tag::SOFR, d3),
        discount_request(Tag::SOFR, d1),  // matured: 1.0
        discount_request(Tag::ESTR, d3),
        discount_request(Tag::TONAR, d3),  // no model: absent
    };
    MarketModelRequest forward;
    forward.forward = ForwardRequest{Tag::SOFR, d3, Date(), Date()};
    forward.fx_currency = Currency::USD;
    requests.push_back(forward);
    MarketModelRequest cut = discount_request(Tag::SOFR, d3);
    cut.cutoff_date = d2;
    requests.push_back(cut);
    MarketModelRequest late = discount_request(Tag::SOFR, d3);
    late.first_date = d2;
    requests.push_back(late);
    m.set_requests(requests);

    const Result<PathResponses> path = m.simulate_path(6);
    ASSERT_TRUE(path.ok()) << path.error().to_string();
    ASSERT_EQ(path->size(), 3u);

    // Replay the domestic state from the same normals.
    const LgmRateModel<DualFwd>& sofr = m.rate_model_at(Tag::SOFR);
    const LgmRateModel<DualFwd>& estr = m.rate_model_at(Tag::ESTR);
    DualFwd x(0.0);
    for (std::size_t s = 0; s < 3; ++s) {
        const double t = m.times()[s], t_d = m.times()[s + 1];
        const std::vector<double> dw = m.stepper().factor_increments(m.stepper().step_normals(s, 3, 0, 1.0), t_d - t);
        if (t_d - t > 1e-14) x = step_state(sofr, t, x, t_d - t, DualFwd(0.0), dw[0]);
        const std::vector<MarketModelResponse>& r = (*path)[s];
        // A request has a place only on the dates it is answered on: the cut-off one
        // before d2, the late one from d2 on; either way the last place.
        ASSERT_EQ(r.size(), requests.size() - 1);
        EXPECT_EQ(m.active_requests()[s].back(), s < 2 ? 5u : 6u);
        EXPECT_TRUE(r[5].discount.has_value() && r[5].numeraire.has_value());
        EXPECT_NEAR(r[0].discount->v(), discount_bond(sofr, t_d, m.times().back() + 1.0, x)->v(), 1e-15);
        EXPECT_EQ(r[1].discount->v(), 1.0);
        EXPECT_NEAR(r[2].discount->v(), discount_bond(estr, t_d, m.times().back() + 1.0, x)->v(), 1e-15);
        EXPECT_FALSE(r[3].discount.has_value());
        EXPECT_NEAR(r[4].forward->v(), instantaneous_forward(sofr, t_d, m.times().back() + 1.0, x)->v(), 1e-15);
        EXPECT_EQ(r[4].fx_state->v(), 1.0);
        EXPECT_NEAR(r[0].numeraire->v(), numeraire(sofr, t_d, x)->v(), 1e-15);
    }
    // The zero-length step leaves the state: the first two dates answer alike.
    EXPECT_EQ((*path)[0][0].discount->v(), (*path)[1][0].discount->v());

    // Antithetic partners mirror the normals; the same index repeats exactly.
    const std::vector<double> even = m.stepper().step_normals(2, 5, 7, 1.0), odd = m.stepper().step_normals(2, 5, 7, -1.0);
    EXPECT_EQ(even[0], -odd[0]);
    EXPECT_EQ(m.simulate_path(6)->at(2)[0].discount->v(), (*path)[2][0].discount->v());
    EXPECT_NE(m.simulate_path(7)->at(2)[0].discount->v(), (*path)[2][0].discount->v());
    EXPECT_NE(m.simulate_path(6 + (1u << 17))->at(2)[0].discount->v(), (*path)[2][0].discount->v());

    m.set_simulation_dates({});
    EXPECT_TRUE(m.simulate_path(0)->empty());
}

// A date's shared numeraire and response lists reused from another path give the
// same bits as a fresh path with one numeraire per request.
TEST(LgmMarketModelPath, SharedNumeraireAndReusedListsAnswerAlike) {
    LgmModelDescription d = usd_description();
    d.add_rate_model(Tag::ESTR, rate_model(0.02, 0.02));
    LgmMarketModel m(d);
    const Date d1 = Date::from_ymd(2025, 7, 2), d2 = Date::from_ymd(2026, 1, 2), d3 = Date::from_ymd(2027, 1, 2);
    m.set_simulation_dates({d1, d2, d3});
    MarketModelRequest forward;
    forward.forward = ForwardRequest{Tag::ESTR, d2, d2, d3};
    MarketModelRequest cut = discount_request(Tag::SOFR, d3);
    cut.cutoff_date = d2;
    m.set_requests({cut, discount_request(Tag::ESTR, d3), forward});
    const PathResponses fresh = m.simulate_path(6).take();

    d.share_date_numeraires(true);
    d.set_simulation_dates({d1, d2, d3});
    d.set_requests({cut, discount_request(Tag::ESTR, d3), forward});
    m = LgmMarketModel(d);
    PathResponses reused = m.simulate_path(9).take();
    reused.emplace_back();  // a longer list from an earlier run
    ASSERT_TRUE(m.stepper().evolve_path_into(3, 0, 1.0, reused).ok());
    ASSERT_EQ(reused.size(), fresh.size());
    auto same = [](const std::optional<DualFwd>& a, const std::optional<DualFwd>& b) {
        return a.has_value() == b.has_value() && (!a || a->v() == b->v());
    };
    for (std::size_t s = 0; s < fresh.size(); ++s) {
        ASSERT_EQ(reused[s].size(), fresh[s].size());
        for (std::size_t r = 0; r < fresh[s].size(); ++r) {
            EXPECT_TRUE(same(reused[s][r].discount, fresh[s][r].discount)) << s << " " << r;
            EXPECT_TRUE(same(reused[s][r].forward, fresh[s][r].forward)) << s << " " << r;
            EXPECT_TRUE(same(reused[s][r].numeraire, fresh[s][r].numeraire)) << s << " " << r;
        }
    }
    // The cut-off request has no place after d1.
    EXPECT_EQ(reused[0].size(), 3u);
    EXPECT_EQ(reused[1].size(), 2u);
}

TEST(LgmMarketModelPath, DiscountedBondsAreMartingales) {
    // Each step carries the state's exact variance, so E[P(t, T) / N(t)] = DF(T)
    // holds without discretisation bias, also for one long step under mean
    // reversion where alpha grows far along the step (a bond maturing on the date
    // reads 1, leaving E[1 / N(t)]).
    struct Case {
        double sigma, lambda;
        std::vector<Date> dates;
        Date maturity;
        double tolerance;
    };
    const Case cases[] = {
        {0.015, 0.0, {Date::from_ymd(2026, 1, 2), Date::from_ymd(2027, 1, 2)}, Date::from_ymd(2030, 1, 2), 5e-5},
        {0.005, 0.03, {Date::from_ymd(2060, 1, 2)}, Date::from_ymd(2060, 1, 2), 2e-2},
    };
    for (const Case& c : cases) {
        LgmModelDescription d = usd_description();
        d.add_rate_model(Tag::SOFR, rate_model(0.03, c.sigma, c.lambda));
        LgmMarketModel m(d);
        m.set_simulation_dates(c.dates);
        m.set_requests({discount_request(Tag::SOFR, c.maturity)});
        stop_recording();
        double sum = 0.0;
        const int n = 4096;
        for (int p = 0; p < n; ++p) {
            const Result<PathResponses> path = m.simulate_path(p);
            const MarketModelResponse& r = path->at(c.dates.size() - 1)[0];
            sum += r.discount->v() / r.numeraire->v();
        }
        const double df = std::exp(-0.03 * year_fraction(DayCounter::Actual365, reference, c.maturity));
        EXPECT_NEAR(sum / n, df, c.tolerance * df) << c.lambda;
    }
}

TEST(LgmMarketModelPath, ExpectedDeflatedAnswersAreThePathAverages) {
    // A second curve with its own mean reversion and volatility on the domestic
    // state: its deflated bond and its forward times the domestic bond average to the
    // closed forms, convexity included; on the discount curve the bond's is DF(T).
    const Date observed = Date::from_ymd(2027, 1, 4);
    const Date start = observed;
    const Date end = Date::from_ymd(2027, 4, 5);
    struct Case {
        MarketIndex curve;
        double sigma, lambda;
        Date maturity;
    };
    const Case cases[] = {
        {Tag::TermSOFR3m, 0.02, 0.1, Date::from_ymd(2032, 1, 5)},
        {Tag::TermSOFR3m, 0.01, 0.03, Date::from_ymd(2029, 1, 4)},
        {Tag::SOFR, 0.01, 0.03, Date::from_ymd(2032, 1, 5)},
    };
    for (const Case& c : cases) {
        LgmModelDescription d = usd_description();
        if (c.curve != MarketIndex(Tag::SOFR)) d.add_rate_model(c.curve, rate_model(0.035, c.sigma, c.lambda));
        LgmMarketModel m(d);
        const DiscountRequest bond{c.curve, c.maturity};
        const ForwardRequest forward{c.curve, start, start, end};
        const DiscountRequest payment{Tag::SOFR, end};
        MarketModelRequest rate;
        rate.forward = forward;
        m.set_simulation_dates({observed});
        m.set_requests({discount_request(c.curve, c.maturity), rate, discount_request(Tag::SOFR, end)});
        stop_recording();
        double bonds = 0.0;
        double forwards = 0.0;
        const int n = 8192;
        for (int p = 0; p < n; ++p) {
            const std::vector<MarketModelResponse> answers = m.simulate_path(p)->at(0);
            const double numeraire = answers[0].numeraire->v();
            bonds += answers[0].discount->v() / numeraire;
            forwards += answers[1].forward->v() * answers[2].discount->v() / numeraire;
        }
        const double expected_bond = m.expected_deflated_discount(observed, bond)->v();
        const double expected_forward = m.expected_deflated_forward(observed, forward, payment)->v();
        EXPECT_NEAR(bonds / n, expected_bond, 2e-4 * expected_bond) << c.sigma;
        EXPECT_NEAR(forwards / n, expected_forward, 2e-3 * expected_forward) << c.sigma;
        if (c.curve == MarketIndex(Tag::SOFR)) {
            EXPECT_NEAR(expected_bond, std::exp(-0.03 * year_fraction(DayCounter::Actual365, reference, c.maturity)),
                        1e-14);
        }
    }
    // A curve without model is refused as the look-ups refuse it.
    const LgmMarketModel m = usd_model();
    EXPECT_EQ(error_text(m.expected_deflated_discount(observed, DiscountRequest{Tag::ESTR, end})),
              "Not found error: Curve model for ESTR");
}

TEST(LgmMarketModelPath, ForeignCurrencyStates) {
    LgmModelDescription d = usd_description();
    d.add_rate_model(Tag::ESTR, rate_model(0.02));
    const Date d1 = Date::from_ymd(2025, 7, 2), d2 = Date::from_ymd(2026, 1, 2);
    d.add_fx_model(Currency::EUR, LgmFxModel{Tag::SOFR, Tag::ESTR, DualFwd(0.1),
                                            DualFwd(1.1), DualFwd(0.0)});
    d.set_fx_index(MarketIndex::fx_pair(*FxPair::validate(Currency::EUR, Currency::USD)), Currency::EUR);
    d.set_simulation_dates({d1, d2});
    MarketModelRequest fx;
    fx.fx_currency = Currency::EUR;
    MarketModelRequest early_spot;
    early_spot.spot = SpotRequest{MarketIndex::fx_pair(*FxPair::validate(Currency::EUR, Currency::USD)),
                                  Date::from_ymd(2025, 2, 1)};
    MarketModelRequest late_spot = early_spot;
    late_spot.spot->date = Date::from_ymd(2030, 1, 1);
    d.set_requests({fx, early_spot, late_spot});
    LgmMarketModel m(d);
    const Result<PathResponses> path = m.simulate_path(3);
    ASSERT_TRUE(path.ok()) << path.error().to_string();
    for (std::size_t s = 0; s < 2; ++s) {
        const auto& r = (*path)[s];
        EXPECT_GT(r[0].fx_state->v(), 0.0);
        EXPECT_NE(r[0].fx_state->v(), 1.1);
        // A spot dated before every date reads its own date's state; a later one the last date's.
        EXPECT_EQ(r[1].spot->v(), r[0].fx_state->v());
        EXPECT_EQ(r[2].spot->v(), (*path)[1][0].fx_state->v());
    }
    EXPECT_EQ(m.rate_factors(), (std::vector<MarketIndex>{Tag::SOFR, Tag::ESTR}));

    // Without a EUR curve of its own dynamics the FX rate has no rate factor.
    d.set_driver(Tag::ESTR, Tag::SOFR);
    m = LgmMarketModel(d);
    EXPECT_EQ(error_text(m.simulate_path(0)), "Not found error: Rate index for currency EUR");
}

// An FX rate is the price of its base currency in its quote currency, from the
// states of the two currencies (the model's own currency worth 1); a dated one
// reads the states of the last date on or before its date, today's spots before
// the first; a currency without FX model is refused, never taken as 1.
TEST(LgmMarketModelPath, FxRatesOfPairsAndDates) {
    LgmModelDescription d = usd_description();
    d.add_rate_model(Tag::ESTR, rate_model(0.02));
    d.add_rate_model(Tag::SONIA, rate_model(0.04));
    d.add_fx_model(Currency::EUR, LgmFxModel{Tag::SOFR, Tag::ESTR, DualFwd(0.1),
                                            DualFwd(1.1), DualFwd(0.0)});
    d.add_fx_model(Currency::GBP, LgmFxModel{Tag::SOFR, Tag::SONIA,
                                            DualFwd(0.08), DualFwd(1.3), DualFwd(0.0)});
    LgmMarketModel m(d);
    const Date d1 = Date::from_ymd(2025, 7, 2), d2 = Date::from_ymd(2026, 1, 2);
    m.set_simulation_dates({d1, d2});
    const auto fx = [](Currency base, std::optional<Currency> quote, Date date = Date()) {
        MarketModelRequest request;
        request.fx_currency = base;
        request.fx_quote_currency = quote;
        request.fx_date = date;
        return request;
    };
    m.set_requests({fx(Currency::EUR, std::nullopt), fx(Currency::GBP, Currency::USD), fx(Currency::USD, Currency::EUR),
                    fx(Currency::EUR, Currency::GBP), fx(Currency::EUR, Currency::EUR),
                    fx(Currency::EUR, std::nullopt, Date::from_ymd(2025, 2, 1)),
                    fx(Currency::EUR, Currency::GBP, Date::from_ymd(2030, 1, 1))});
    const Result<PathResponses> path = m.simulate_path(5);
    ASSERT_TRUE(path.ok()) << path.error().to_string();
    for (std::size_t s = 0; s < 2; ++s) {
        const auto& r = (*path)[s];
        const double eur = r[0].fx_state->v(), gbp = r[1].fx_state->v();
        EXPECT_NE(eur, 1.1);
        EXPECT_NE(gbp, 1.3);
        EXPECT_DOUBLE_EQ(r[2].fx_state->v(), 1.0 / eur);
        EXPECT_DOUBLE_EQ(r[3].fx_state->v(), eur / gbp);
        EXPECT_EQ(r[4].fx_state->v(), 1.0);
        EXPECT_EQ(r[5].fx_state->v(), 1.1);
        EXPECT_DOUBLE_EQ(r[6].fx_state->v(), (*path)[1][0].fx_state->v() / (*path)[1][1].fx_state->v());
    }

    const std::pair<MarketModelRequest, std::string> refused[] = {
        {fx(Currency::JPY, std::nullopt), "Not found error: FX model for JPY against USD: no FX rate JPY/USD"},
        {fx(Currency::EUR, Currency::JPY), "Not found error: FX model for JPY against USD: no FX rate EUR/JPY"},
        {fx(Currency::JPY, Currency::EUR, d2), "Not found error: FX model for JPY against USD: no FX rate JPY/EUR"},
    };
    for (const auto& [request, message] : refused) {
        m.set_requests({request});
        EXPECT_EQ(error_text(m.simulate_path(0)), message);
    }
}

// A model that keeps some FX factors moves as a model made with those FX models
// alone (the same answers to the bit: a factor's normals are keyed by its place
// among the factors simulated), and its correlation is the block of the kept factors.
TEST(LgmMarketModelPath, KeptFactorsMoveAsAModelOfThemAlone) {
    const LgmModelDescription rates = [] {
        LgmModelDescription m = usd_description();
        m.add_rate_model(Tag::ESTR, rate_model(0.02));
        m.add_rate_model(Tag::SONIA, rate_model(0.04));
        m.set_simulation_dates({Date::from_ymd(2025, 7, 2), Date::from_ymd(2026, 1, 2), Date::from_ymd(2027, 1, 4)});
        return m;
    }();
    const auto with_fx = [](LgmModelDescription m, const std::vector<Currency>& currencies) {
        for (const Currency c : currencies) {
            const MarketIndex foreign = c == Currency::EUR ? Tag::ESTR : Tag::SONIA;
            m.add_fx_model(c, LgmFxModel{Tag::SOFR, foreign,
                                        DualFwd(c == Currency::EUR ? 0.1 : 0.08), DualFwd(1.1), DualFwd(0.0)});
        }
        return m;
    };
    const Date maturity = Date::from_ymd(2030, 1, 2);
    const auto fx = [](Currency c) {
        MarketModelRequest request;
        request.fx_currency = c;
        return request;
    };
    const LgmModelDescription full = with_fx(rates, {Currency::EUR, Currency::GBP});
    ASSERT_EQ(full.factor_lists().count(), 5u);  // SOFR, ESTR, SONIA, EUR, GBP
    // Each pair its own correlation.
    std::vector<std::vector<double>> correlation(5, std::vector<double>(5, 0.0));
    for (std::size_t i = 0; i < 5; ++i) {
        for (std::size_t k = 0; k < 5; ++k) correlation[i][k] = i == k ? 1.0 : 0.01 * static_cast<double>(i + k);
    }

    struct Row {
        std::vector<Currency> kept;
        std::vector<std::size_t> places;  // of the kept factors among the full model's
    };
    const Row rows[] = {
        {{Currency::GBP}, {0, 2, 4}},
        {{Currency::EUR}, {0, 1, 3}},
        {{}, {0}},
        {{Currency::GBP, Currency::EUR}, {0, 1, 2, 3, 4}},
    };
    for (const Row& row : rows) {
        std::vector<std::vector<double>> block(row.places.size(), std::vector<double>(row.places.size()));
        for (std::size_t i = 0; i < row.places.size(); ++i) {
            for (std::size_t k = 0; k < row.places.size(); ++k) block[i][k] = correlation[row.places[i]][row.places[k]];
        }
        for (const bool correlated : {false, true}) {
            LgmModelDescription kept_description = full;
            LgmModelDescription alone_description = with_fx(rates, row.kept);
            if (correlated) {
                kept_description.set_correlation(correlation);
                alone_description.set_correlation(block);
            }
            kept_description.keep_fx_factors(row.kept);
            LgmMarketModel kept(kept_description);
            LgmMarketModel alone(alone_description);
            ASSERT_EQ(kept.factor_count(), row.places.size());
            EXPECT_EQ(kept.step_keys(), row.places.size());
            if (correlated) {
                EXPECT_EQ(*kept.correlation(), block);
            }
            std::vector<MarketModelRequest> requests{discount_request(Tag::SOFR, maturity),
                                                     discount_request(Tag::ESTR, maturity),
                                                     discount_request(Tag::SONIA, maturity)};
            for (const Currency c : row.kept) requests.push_back(fx(c));
            kept.set_requests(requests);
            alone.set_requests(requests);
            for (const std::uint64_t path : {0u, 5u, 6u}) {
                const Result<PathResponses> ours = kept.simulate_path(path);
                const Result<PathResponses> theirs = alone.simulate_path(path);
                ASSERT_TRUE(ours.ok() && theirs.ok());
                for (std::size_t s = 0; s < full.simulation_dates().size(); ++s) {
                    for (std::size_t r = 0; r < requests.size(); ++r) {
                        const MarketModelResponse& a = (*ours)[s][r];
                        const MarketModelResponse& b = (*theirs)[s][r];
                        EXPECT_EQ(a.discount.has_value() ? a.discount->v() : a.fx_state->v(),
                                  b.discount.has_value() ? b.discount->v() : b.fx_state->v())
                            << "path " << path << ", date " << s << ", request " << r;
                    }
                }
            }
        }
    }
}

TEST(LgmMarketModelLookups, AnswersAndRefusals) {
    LgmModelDescription d = usd_description();
    LgmMarketModel m(d);
    const LgmRateModel<DualFwd>& sofr = d.rate_model_at(Tag::SOFR);
    const Date obs = Date::from_ymd(2026, 1, 2), past = Date::from_ymd(2025, 7, 2);
    const double half = year_fraction(DayCounter::Actual365, reference, past);
    // Past the maturity the bond formula still applies.
    const Result<DualFwd> late = m.discount(obs, {Tag::SOFR, past});
    EXPECT_NEAR(late->v(), discount_bond(sofr, 1.0, half, DualFwd(0.0))->v(), 1e-15);
    EXPECT_GT(late->v(), 1.0);
    const Result<DualFwd> fwd = m.forward(obs, {Tag::SOFR, Date::from_ymd(2027, 1, 2), Date(), Date()});
    EXPECT_NEAR(fwd->v(), instantaneous_forward(sofr, 1.0, 2.0, DualFwd(0.0))->v(), 1e-15);
    const Result<DualFwd> simple =
        m.forward(obs, {Tag::SOFR, Date(), Date::from_ymd(2027, 1, 2), Date::from_ymd(2028, 1, 2)});
    const double p1 = discount_bond(sofr, 1.0, 2.0, DualFwd(0.0))->v();
    const double p2 = discount_bond(sofr, 1.0, 3.0, DualFwd(0.0))->v();
    // The simple rate accrues in the index's own day counter (Actual360 for SOFR).
    const double accrual = year_fraction(DayCounter::Actual360, Date::from_ymd(2027, 1, 2), Date::from_ymd(2028, 1, 2));
    EXPECT_NEAR(simple->v(), (p1 / p2 - 1.0) / accrual, 1e-15);

    start_recording();
    const std::size_t nodes = tape_node_count();
    const Result<DualFwd> own = m.fx_state(obs, Currency::USD);
    EXPECT_EQ(own->v(), 1.0);
    EXPECT_FALSE(own->has_node());
    EXPECT_EQ(tape_node_count(), nodes);
    stop_recording();
    clear_tape();

    const MarketIndex pair = MarketIndex::fx_pair(*FxPair::validate(Currency::EUR, Currency::USD));
    MarketModelRequest both;
    both.forward = ForwardRequest{Tag::TONAR, obs, Date(), Date()};
    both.path_dependent = PathDependentRequest{{}, Tag::SOFR};
    MarketModelRequest path_dependent;
    path_dependent.path_dependent = PathDependentRequest{{}, Tag::SOFR};
    const std::pair<std::string, std::string> rows[] = {
        {error_text(m.discount(obs, {Tag::ESTR, obs})), "Not found error: Curve model for ESTR"},
        {error_text(m.forward(obs, {Tag::ESTR, obs, Date(), Date()})), "Not found error: Curve model for ESTR"},
        {error_text(m.fx_state(obs, Currency::EUR)), "Not found error: FX state for EUR at 2026-01-02"},
        {error_text(m.spot(obs, {pair, obs})), "Not implemented: Spot request not supported in LGM rate model"},
        {error_text(m.respond(obs, both)), "Not found error: Curve model for TONAR"},
        {error_text(m.respond(obs, path_dependent)),
         "Not implemented: Path-dependent request not supported in LGM rate model"},
    };
    for (const auto& [actual, expected] : rows) EXPECT_EQ(actual, expected);

    // Stored values answer once filled, as constants of the path even while the tape
    // records: nothing reads a derivative with respect to a simulated state.
    d.set_currency_date_value(Currency::EUR, obs, 1.08);
    d.set_fx_index(pair, Currency::EUR);
    m = LgmMarketModel(d);
    start_recording();
    const Result<DualFwd> stored_fx = m.fx_state(obs, Currency::EUR);
    const Result<DualFwd> stored_spot = m.spot(obs, {pair, past});
    stop_recording();
    clear_tape();
    EXPECT_EQ(stored_fx->v(), 1.08);
    EXPECT_EQ(stored_spot->v(), 1.08);
    EXPECT_FALSE(stored_fx->has_node() || stored_spot->has_node());
    EXPECT_EQ(error_text(m.spot(past, {pair, past})), "Not found error: FX state for EUR at 2025-07-02");
    d.set_index_date_value(Tag::SOFR, obs, 0.002);
    m = LgmMarketModel(d);
    EXPECT_NEAR(m.discount(obs, {Tag::SOFR, past})->v(), discount_bond(sofr, 1.0, half, DualFwd(0.002))->v(), 1e-15);
    MarketModelRequest fx_and_forward;
    fx_and_forward.fx_currency = Currency::EUR;
    fx_and_forward.forward = ForwardRequest{Tag::SOFR, obs, Date(), Date()};
    fx_and_forward.discount = DiscountRequest{Tag::SOFR, past};
    const Result<MarketModelResponse> answer = m.respond(obs, fx_and_forward);
    EXPECT_EQ(answer->fx_state->v(), 1.08);
    EXPECT_TRUE(answer->forward.has_value());
    EXPECT_FALSE(answer->discount.has_value());
    EXPECT_FALSE(answer->numeraire.has_value());
}

}  // namespace
}  // namespace corvane
