// LGM market model: preparation of factors, loadings and active requests; one
// path's states and responses; antithetic pairs; the martingale property of
// discounted bonds; and the MarketModel look-ups with their refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "models/lgm/lgm_market_model.hpp"
#include "models/lgm/lgm_planned_sums.hpp"
#include "models/lgm/normal_keys.hpp"
#include "rates/yieldtermstructure/discount_term_structure.hpp"
#include "models/model_test_support.hpp"

namespace corvane {
namespace {

using testing::error_text;
using testing::plan_model;
using testing::plan_responses;
using testing::plan_steps;
using testing::FlatCurve;
using Tag = MarketIndex::Tag;

const Date reference = Date::from_ymd(2025, 1, 2);

LgmRateModel<DualFwd> rate_model(double rate, double sigma = 0.01, double lambda = 0.03) {
    auto curve = std::make_shared<FlatCurve<DualFwd>>(DualFwd(rate), reference);
    return *LgmRateModel<DualFwd>::create(DualFwd(lambda), curve, {{0.0, DualFwd(sigma)}});
}

LgmModelDescription usd_description() {
    LgmModelDescription d(Currency::USD, Tag::SOFR, reference, DayCounter::Actual365);
    d.add_rate_model(Tag::SOFR, rate_model(0.03));
    return d;
}

LgmMarketModel usd_model() { return LgmMarketModel(usd_description()); }

MarketModelRequest discount_request(MarketIndex index, Date maturity) {
    MarketModelRequest r;
    r.discount = DiscountRequest{std::move(index), maturity};
    return r;
}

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
            if (correlated) EXPECT_EQ(*kept.correlation(), block);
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

namespace corvane {
namespace {

TEST(LgmComponents, EquityStepAndForeignDriftFollowTheirDrifts) {
    const LgmRateModel<DualFwd> domestic = rate_model(0.03, 0.01, 0.04);
    const LgmRateModel<DualFwd> foreign = rate_model(0.01, 0.02, 0.02);
    const double t = 0.7, dt = 0.25, dw = 0.3;
    const DualFwd xd(0.002);
    const double rd = instantaneous_forward(domestic, t, t, xd)->v();
    // The drifts take the step's own volatility, as the diffusion does.
    const double carry = 0.3 * step_volatility(domestic, t, dt).v() * big_h(domestic, t).v();
    const LgmEquityModel equity{Tag::SOFR, DualFwd(0.2), DualFwd(50.0), DualFwd(0.01), DualFwd(0.3)};
    EXPECT_NEAR(step_equity(equity, domestic, t, DualFwd(40.0), xd, dt, dw)->v(),
                40.0 * std::exp((carry * 0.2 + rd - 0.01 - 0.02) * dt + 0.2 * dw), 1e-13);
    const double af = step_volatility(foreign, t, dt).v(), ad = step_volatility(domestic, t, dt).v();
    EXPECT_NEAR(foreign_drift(foreign, domestic, t, dt, 0.1, 0.4, 0.5).v(),
                0.5 * af * ad * big_h(domestic, t).v() - af * af * big_h(foreign, t).v() - 0.1 * 0.4 * af, 1e-18);
}

TEST(LgmMarketModelPath, FxStepKeepsTheCurvesForwardBetweenNodes) {
    // Without volatility the FX rate grows by the ratio of the curves' growths over
    // each step, also across a node where a linear interpolation turns the forward.
    const auto model = [](std::vector<double> factors) {
        const std::vector<Date> dates{reference, reference.add_days(365), reference.add_days(730)};
        std::vector<DualFwd> values(factors.begin(), factors.end());
        auto curve = std::make_shared<DiscountTermStructure<DualFwd>>(
            *DiscountTermStructure<DualFwd>::create(dates, values, DayCounter::Actual365, Interpolator::Linear, true));
        return *LgmRateModel<DualFwd>::create(DualFwd(0.03), curve, {{0.0, DualFwd(0.0)}});
    };
    LgmModelDescription d(Currency::USD, Tag::SOFR, reference, DayCounter::Actual365);
    d.add_rate_model(Tag::SOFR, model({1.0, 0.96, 0.93}));
    d.add_rate_model(Tag::ESTR, model({1.0, 0.975, 0.94}));
    d.add_fx_model(Currency::EUR, LgmFxModel{Tag::SOFR, Tag::ESTR,
                                            DualFwd(0.0), DualFwd(1.1), DualFwd(0.0)});
    LgmMarketModel m(d);
    const std::vector<Date> dates{reference.add_days(255), reference.add_days(474)};
    m.set_simulation_dates(dates);
    MarketModelRequest fx;
    fx.fx_currency = Currency::EUR;
    m.set_requests({fx});
    const auto df = [&](MarketIndex index, Date d) {
        return m.rate_model_at(index).curve().discount_factor_from_time(m.times()[d == dates[0] ? 1 : 2])->v();
    };
    const PathResponses path = m.simulate_path(1).take();
    for (std::size_t s = 0; s < dates.size(); ++s) {
        const double expected = 1.1 * df(Tag::ESTR, dates[s]) / df(Tag::SOFR, dates[s]);
        EXPECT_NEAR(path[s][0].fx_state->v(), expected, 1e-14) << s;
    }
}

// A foreign rate state and its FX rate are stepped only as far as a date reads
// them: a path whose FX request stops after the first of twelve dates records
// fewer nodes than one that reads the FX rate on every date, and answers the first
// date alike to the bit.
TEST(LgmMarketModelPath, ForeignFactorsStopAfterTheirLastRead) {
    const auto run = [](bool read_to_the_end) {
        LgmModelDescription d(Currency::USD, Tag::SOFR, reference, DayCounter::Actual365);
        d.add_rate_model(Tag::SOFR, rate_model(0.03));
        d.add_rate_model(Tag::ESTR, rate_model(0.02, 0.008));
        d.add_fx_model(Currency::EUR, LgmFxModel{Tag::SOFR, Tag::ESTR,
                                                DualFwd(0.1), DualFwd(1.1), DualFwd(0.0)});
        LgmMarketModel m(d);
        std::vector<Date> dates;
        for (int month = 1; month <= 12; ++month) dates.push_back(reference.add_days(30 * month));
        m.set_simulation_dates(dates);
        MarketModelRequest fx;
        fx.fx_currency = Currency::EUR;
        fx.discount = DiscountRequest{Tag::ESTR, Date::from_ymd(2027, 1, 4)};
        if (!read_to_the_end) fx.cutoff_date = dates[1];
        m.set_requests({fx, discount_request(Tag::SOFR, Date::from_ymd(2027, 1, 4))});
        EXPECT_TRUE(plan_steps(m).ok());
        start_recording();
        set_tape_mark();
        const Result<PathResponses> path = m.evolve_path(3, 0, 1.0);
        EXPECT_TRUE(path.ok());
        const std::size_t nodes = tape_node_count();
        stop_recording();
        return std::make_pair(nodes, (*path)[0]);
    };
    const auto [cut_nodes, cut] = run(false);
    const auto [full_nodes, full] = run(true);
    EXPECT_LT(cut_nodes, full_nodes);
    ASSERT_TRUE(cut[0].fx_state && full[0].fx_state && cut[0].discount && full[0].discount);
    EXPECT_EQ(cut[0].fx_state->v(), full[0].fx_state->v());
    EXPECT_EQ(cut[0].discount->v(), full[0].discount->v());
    EXPECT_EQ(cut[1].discount->v(), full[1].discount->v());
}

TEST(LgmMarketModelPath, DriversAndEquitySpots) {
    LgmModelDescription d = usd_description();
    d.add_rate_model(Tag::ESTR, rate_model(0.02));
    d.add_rate_model(Tag::EURIBOR3m, rate_model(0.025));
    d.add_fx_model(Currency::EUR, LgmFxModel{Tag::SOFR, Tag::ESTR,
                                            DualFwd(0.1), DualFwd(1.1), DualFwd(0.0)});
    d.set_driver(Tag::EURIBOR3m, Tag::ESTR);
    d.add_equity_model("ACME", LgmEquityModel{Tag::SOFR, DualFwd(0.25), DualFwd(40.0),
                                             DualFwd(0.0), DualFwd(0.0)});
    LgmMarketModel m(d);
    const Date d1 = Date::from_ymd(2026, 1, 2), far = Date::from_ymd(2030, 1, 2);
    m.set_simulation_dates({d1});
    MarketModelRequest driven = discount_request(Tag::EURIBOR3m, far);
    MarketModelRequest own = discount_request(Tag::ESTR, far);
    MarketModelRequest equity;
    equity.spot = SpotRequest{MarketIndex::equity("ACME"), d1};
    MarketModelRequest unknown;
    unknown.spot = SpotRequest{MarketIndex::equity("OTHER"), d1};
    m.set_requests({driven, own, equity, unknown});
    EXPECT_EQ(m.factor_count(), 4u);
    const Result<PathResponses> path = m.simulate_path(1);
    ASSERT_TRUE(path.ok()) << path.error().to_string();
    const auto& r = (*path)[0];
    // The driven curve takes the ESTR state: its bond moves exactly as ESTR's.
    const double t = m.times()[1], maturity = year_fraction(DayCounter::Actual365, reference, far);
    const double x_estr = -std::log(r[1].discount->v() / discount_bond(m.rate_model_at(Tag::ESTR), t, maturity,
                                                                       DualFwd(0.0))->v()) /
                          (big_h(m.rate_model_at(Tag::ESTR), maturity).v() - big_h(m.rate_model_at(Tag::ESTR), t).v());
    EXPECT_NEAR(r[0].discount->v(),
                discount_bond(m.rate_model_at(Tag::EURIBOR3m), t, maturity, DualFwd(x_estr))->v(), 1e-12);
    EXPECT_NE(r[2].spot->v(), 40.0);
    EXPECT_GT(r[2].spot->v(), 0.0);
    EXPECT_FALSE(r[3].spot.has_value());
}

// A curve of a currency with an FX factor reads that currency's rate factor or
// nothing: EURIBOR6m with parameters of its own beside ESTR, the EUR factor, is an
// internal fault, never the domestic state.
TEST(LgmMarketModelPath, AForeignCurveOffItsCurrencysFactorIsAFault) {
    LgmModelDescription d = usd_description();
    d.add_rate_model(Tag::EURIBOR6m, rate_model(0.025));
    d.add_rate_model(Tag::ESTR, rate_model(0.02));
    d.add_fx_model(Currency::EUR, LgmFxModel{Tag::SOFR, Tag::ESTR,
                                            DualFwd(0.1), DualFwd(1.1), DualFwd(0.0)});
    d.set_simulation_dates({Date::from_ymd(2026, 1, 2)});
    d.set_requests({discount_request(Tag::EURIBOR6m, Date::from_ymd(2030, 1, 2))});
    LgmMarketModel m(d);
    EXPECT_EQ(m.rate_factors(), (std::vector<MarketIndex>{Tag::SOFR, Tag::ESTR}));
    EXPECT_THROW((void)m.simulate_path(1), InternalFault);
    d.set_driver(Tag::EURIBOR6m, Tag::ESTR);
    m = LgmMarketModel(d);
    EXPECT_TRUE(m.simulate_path(1).ok());
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// The plan tests' common requests: a SOFR bond to `end`, the same bond again, an
// earlier bond, and a TermSOFR3m forward fixing on 2026-01-02 paid at `end`.
std::vector<MarketModelRequest> planned_requests(Date end) {
    std::vector<MarketModelRequest> requests;
    requests.push_back(discount_request(Tag::SOFR, end));
    requests.push_back(discount_request(Tag::SOFR, end));  // the same bond
    requests.push_back(discount_request(Tag::SOFR, Date::from_ymd(2025, 10, 2)));
    MarketModelRequest forward;
    forward.forward = ForwardRequest{Tag::TermSOFR3m, Date::from_ymd(2026, 1, 2), Date::from_ymd(2026, 1, 2), end};
    forward.discount = DiscountRequest{Tag::TermSOFR3m, end};
    requests.push_back(forward);
    return requests;
}

// A view of the plan reads the plan it was given for as long as it lives: after
// the model plans other dates, and after the model is gone.
TEST(LgmMarketModelPlan, AViewKeepsItsPlan) {
    const Date end = Date::from_ymd(2026, 4, 2);
    const auto planned_model = [&](std::vector<Date> dates) {
        LgmModelDescription d(Currency::USD, Tag::SOFR, reference, DayCounter::Actual365);
        auto sofr = std::make_shared<FlatCurve<DualFwd>>(DualFwd(0.03), reference);
        d.add_rate_model(Tag::SOFR, *LgmRateModel<DualFwd>::create(DualFwd(0.05), sofr, {{0.0, DualFwd(0.012)}}));
        d.add_rate_model(Tag::TermSOFR3m, *LgmRateModel<DualFwd>::create(DualFwd(0.05), sofr, {{0.0, DualFwd(0.012)}}));
        d.set_driver(Tag::TermSOFR3m, Tag::SOFR);
        d.share_date_numeraires(true);
        d.set_simulation_dates(std::move(dates));
        d.set_requests(planned_requests(end));
        auto m = std::make_unique<LgmMarketModel>(std::move(d));
        EXPECT_TRUE(plan_responses(*m).ok());
        return m;
    };
    const std::vector<Date> dates{Date::from_ymd(2025, 7, 2), Date::from_ymd(2026, 1, 2)};
    std::unique_ptr<LgmMarketModel> model = planned_model(dates);
    const LgmPlannedView view = model->planned();
    std::vector<std::size_t> counts;
    for (std::size_t s = 0; s < dates.size(); ++s) counts.push_back(view.answer_count(s));
    const LgmPlannedAnswer first = view.answer(0, 0);
    // Planned again on one date, then dropped: the view still reads the first plan;
    // a plan of the two dates is no plan for the one.
    Result<LgmResponsePlan> of_two_dates = model->plan_responses();
    ASSERT_TRUE(of_two_dates.ok());
    model->set_simulation_dates({Date::from_ymd(2025, 4, 2)});
    EXPECT_THROW(LgmMarketModel(*model, LgmModelPlans{std::move(of_two_dates).take(), {}}), InternalFault);
    EXPECT_TRUE(plan_responses(*model).ok());
    EXPECT_EQ(model->planned().answer_count(0), model->planned().factors(0).size());
    model.reset();
    for (std::size_t s = 0; s < dates.size(); ++s) EXPECT_EQ(view.answer_count(s), counts[s]) << s;
    EXPECT_EQ(view.answer(0, 0).discount, first.discount);
    EXPECT_EQ(view.answer(0, 0).answered, first.answered);
    EXPECT_GT(counts[0], 0u);
}

// Everything a view reads of its plan, date by date, in one list: each answer and
// how it is read, folded onto its start bond, the factors' scales and states, which
// bonds share their exponential, the bases. Counts the folds with a basis and the
// pairs that share an exponential, so that a test sees them read.
struct ViewReading {
    std::vector<double> read;
    int with_basis = 0;
    int sharing = 0;
};

ViewReading read_view(const LgmPlannedView& view, const std::vector<std::size_t>& active) {
    ViewReading reading;
    std::vector<double>& read = reading.read;
    for (std::size_t s = 0; s < active.size(); ++s) {
        read.push_back(static_cast<double>(view.answer_count(s)));
        read.push_back(view.on_one_state(s));
        for (std::uint32_t k = 0; k < view.answer_count(s); ++k) {
            read.push_back(view.scale(s, k));
            read.push_back(static_cast<double>(view.factors(s)[k].state));
            read.push_back(view.factors(s)[k].slope.v());
            for (std::uint32_t b = 0; b < view.answer_count(s); ++b) {
                const bool shared = view.bonds_share_exponential(s, k, b);
                read.push_back(shared);
                reading.sharing += shared && k != b ? 1 : 0;
            }
        }
        for (std::size_t r = 0; r < active[s]; ++r) {
            const LgmPlannedAnswer& answer = view.answer(s, r);
            for (const std::uint32_t place : {answer.forward, answer.discount, answer.start_bond, answer.start_basis,
                                              view.forward(s, r), view.discount(s, r), view.start_bond(s, r)}) {
                read.push_back(place);
            }
            read.push_back(view.from_answers(s, r));
            read.push_back(view.writes_response(s, r));
            if (answer.start_basis != LgmPlannedAnswer::none) read.push_back(view.basis(answer.start_basis));
            if (answer.start_bond == LgmPlannedAnswer::none) continue;
            double on_start_bond = 0.0;
            LgmFoldedBases bases;
            read.push_back(view.fold_forward_on_start_bond(s, r, 0.5, on_start_bond, bases));
            read.push_back(on_start_bond);
            reading.with_basis += bases.size() > 0 ? 1 : 0;
            for (std::size_t b = 0; b < bases.size(); ++b) read.push_back(bases.data()[b].per_exponential);
        }
    }
    return reading;
}

// A plan is a value: a view, and a copy of the planned model, read all of it after
// the model that made it is gone (the model's rate models with it).
TEST(LgmMarketModelPlan, AViewAndACopyOutliveTheirModel) {
    const Date end = Date::from_ymd(2026, 4, 2);
    LgmModelDescription d(Currency::USD, Tag::SOFR, reference, DayCounter::Actual365);
    d.add_rate_model(Tag::SOFR, rate_model(0.03, 0.012, 0.05));
    d.add_rate_model(Tag::TermSOFR3m, rate_model(0.034, 0.012, 0.05));  // the same dynamics
    d.add_rate_model(Tag::TermSOFR6m, rate_model(0.036, 0.012, 0.02));  // another lambda
    d.set_driver(Tag::TermSOFR3m, Tag::SOFR);
    d.set_driver(Tag::TermSOFR6m, Tag::SOFR);
    d.set_simulation_dates({Date::from_ymd(2025, 7, 2), Date::from_ymd(2025, 10, 2)});
    std::vector<MarketModelRequest> requests;
    for (const MarketIndex index : {MarketIndex(Tag::SOFR), MarketIndex(Tag::TermSOFR3m), MarketIndex(Tag::TermSOFR6m)}) {
        requests.push_back(discount_request(index, end));
        // Each forward read times a discount to its end on SOFR: the bond to its
        // start, on TermSOFR3m times the period's basis.
        MarketModelRequest forward;
        forward.forward = ForwardRequest{index, Date::from_ymd(2026, 1, 2), Date::from_ymd(2026, 1, 2), end};
        forward.discount = DiscountRequest{Tag::SOFR, end};
        requests.push_back(forward);
    }
    d.set_requests(requests);
    auto model = std::make_unique<LgmMarketModel>(std::move(d));
    LgmIndexReads reads;
    std::vector<std::size_t> active;
    for (const auto& requests_of_date : model->active_requests()) {
        active.push_back(requests_of_date.size());
        // Every other request read by index, the rest written.
        std::vector<bool> flags;
        for (std::size_t r = 0; r < requests_of_date.size(); ++r) flags.push_back(r % 2 == 1);
        reads.answers.push_back(flags);
        reads.forward_uses.emplace_back(requests_of_date.size(), LgmForwardUse::TimesDiscount);
    }
    ASSERT_TRUE(plan_responses(*model, std::move(reads)).ok());
    const LgmPlannedView view = model->planned();
    const ViewReading before = read_view(view, active);
    EXPECT_GT(before.with_basis, 0);
    EXPECT_GT(before.sharing, 0);
    auto copy = std::make_unique<LgmMarketModel>(*model);
    model.reset();
    EXPECT_EQ(read_view(view, active).read, before.read);
    EXPECT_EQ(read_view(copy->planned(), active).read, before.read);
    const LgmPlannedView of_copy = copy->planned();
    copy.reset();
    EXPECT_EQ(read_view(of_copy, active).read, before.read);
}

// A path answered from the response plan gives the numbers and the sensitivities
// of the path answered request by request: bonds on a driven curve, shared
// maturities, forwards over the index's own accrual and with start = end, bonds
// past their maturity, an FX state, requests cut off or not yet answered; also
// into lists it wrote before that were changed since.
TEST(LgmMarketModelPlan, AnswersAsThePathDoes) {
    const auto build = [] {
        LgmModelDescription d(Currency::USD, Tag::SOFR, reference, DayCounter::Actual365);
        start_recording();
        const DualFwd sigma = DualFwd::variable(0.012);
        auto sofr = std::make_shared<FlatCurve<DualFwd>>(DualFwd::variable(0.03), reference);
        auto term = std::make_shared<FlatCurve<DualFwd>>(DualFwd::variable(0.034), reference);
        d.add_rate_model(Tag::SOFR, *LgmRateModel<DualFwd>::create(DualFwd(0.03), sofr, {{0.0, sigma}}));
        d.add_rate_model(Tag::TermSOFR3m, *LgmRateModel<DualFwd>::create(DualFwd(0.03), term, {{0.0, sigma}}));
        d.set_driver(Tag::TermSOFR3m, Tag::SOFR);
        // A foreign rate state, stepped with its FX rate.
        auto estr = std::make_shared<FlatCurve<DualFwd>>(DualFwd::variable(0.02), reference);
        d.add_rate_model(Tag::ESTR, *LgmRateModel<DualFwd>::create(DualFwd(0.02), estr, {{0.0, sigma}}));
        // The FX model reads the rate models the built model takes over with the description.
        d.add_fx_model(Currency::EUR, LgmFxModel{Tag::SOFR, Tag::ESTR,
                                                DualFwd(0.1), DualFwd(1.1), DualFwd(0.0)});
        d.share_date_numeraires(true);
        d.set_simulation_dates({reference, Date::from_ymd(2025, 7, 2), Date::from_ymd(2026, 1, 2)});
        LgmMarketModel m(std::move(d));
        const Date end = Date::from_ymd(2026, 4, 2);
        std::vector<MarketModelRequest> requests = planned_requests(end);
        requests[3].fx_currency = Currency::USD;
        MarketModelRequest foreign = discount_request(Tag::ESTR, end);
        foreign.fx_currency = Currency::EUR;
        requests.push_back(foreign);
        MarketModelRequest instantaneous;
        instantaneous.forward = ForwardRequest{Tag::SOFR, end, end, end};
        requests.push_back(instantaneous);
        MarketModelRequest cut = discount_request(Tag::SOFR, end);
        cut.cutoff_date = Date::from_ymd(2025, 7, 2);
        requests.push_back(cut);
        MarketModelRequest late = discount_request(Tag::SOFR, end);
        late.first_date = Date::from_ymd(2026, 1, 2);
        requests.push_back(late);
        m.set_requests(requests);
        return std::tuple{std::move(m), sigma, sofr};
    };
    struct Path {
        std::vector<std::vector<std::optional<double>>> values;
        std::vector<double> numeraires;
        double sigma_adjoint = 0.0;
    };
    const auto run = [&](bool planned) {
        auto [m, sigma, sofr] = build();
        if (planned) {
            EXPECT_TRUE(plan_responses(m).ok());
        }
        EXPECT_EQ(m.has_response_plan(), planned);
        PathResponses rows;
        std::vector<DualFwd> numeraires;
        EXPECT_TRUE(m.stepper().evolve_path_into(5, 0, -1.0, rows, &numeraires).ok());
        for (auto& date_rows : rows)
            for (MarketModelResponse& row : date_rows) row.discount = DualFwd(99.0);
        EXPECT_TRUE(m.stepper().evolve_path_into(5, 0, -1.0, rows, &numeraires).ok());
        Path path;
        DualFwd total(0.0);
        for (const auto& date_rows : rows) {
            std::vector<std::optional<double>> values;
            for (const MarketModelResponse& row : date_rows) {
                for (const auto* part : {&row.discount, &row.forward, &row.fx_state, &row.numeraire}) {
                    values.push_back(*part ? std::optional<double>((*part)->v()) : std::nullopt);
                    if (*part) total = total + **part;
                }
            }
            path.values.push_back(values);
        }
        for (const DualFwd& n : numeraires) path.numeraires.push_back(n.v());
        EXPECT_TRUE(total.backward().ok());
        path.sigma_adjoint = sigma.adjoint().value();
        stop_recording();
        return path;
    };
    const Path plain = run(false);
    const Path planned = run(true);
    ASSERT_EQ(plain.values.size(), planned.values.size());
    for (std::size_t s = 0; s < plain.values.size(); ++s) {
        ASSERT_EQ(plain.values[s].size(), planned.values[s].size());
        for (std::size_t k = 0; k < plain.values[s].size(); ++k) {
            ASSERT_EQ(plain.values[s][k].has_value(), planned.values[s][k].has_value()) << s << " " << k;
            if (plain.values[s][k]) {
                EXPECT_NEAR(*planned.values[s][k], *plain.values[s][k], 1e-14) << s << " " << k;
            }
        }
        EXPECT_NEAR(planned.numeraires[s], plain.numeraires[s], 1e-14);
    }
    EXPECT_NEAR(planned.sigma_adjoint, plain.sigma_adjoint, 1e-10 * std::fabs(plain.sigma_adjoint));
    EXPECT_NE(plain.sigma_adjoint, 0.0);
}

// Sweeps back from `total` and stops recording; with answers read by index, the
// partials of each date's node are handed to the plan's shared factors first. The
// inputs' adjoints.
std::vector<double> swept_adjoints(const LgmMarketModel& m, const DualFwd& total, bool by_index,
                                   const LgmPlannedValues& planned,
                                   const std::vector<DualFwd>& date_values,
                                   const std::vector<std::vector<double>>& date_weights,
                                   const std::vector<DualFwd>& inputs) {
    EXPECT_TRUE(total.backward().ok());
    if (by_index) {
        LgmPlannedAdjoints sums = m.planned_partials().zero_sums();
        for (std::size_t s = 0; s < date_values.size(); ++s) {
            m.planned_partials().add_adjoints(s, planned, {date_weights[s], {}}, date_values[s].adjoint().value(), sums);
        }
        EXPECT_TRUE(m.planned_partials().hand_over(sums).ok());
    }
    propagate_adjoints_below_mark();
    std::vector<double> adjoints;
    for (const DualFwd& input : inputs) adjoints.push_back(input.adjoint().value());
    stop_recording();
    return adjoints;
}

// Requests read by index: their answers come as plain numbers, the same to the bit
// as the written responses, and the partials pushed by hand for a weighted sum of
// them give the adjoints the answers' own nodes give, whether lambda is an input
// (the slopes' sums reach it) or a constant (the paths sum no slopes); their
// responses stay unwritten while the others' are written.
TEST(LgmMarketModelPlan, IndexReadAnswersCarryTheirPartials) {
    const Date end = Date::from_ymd(2026, 4, 2);
    std::vector<MarketModelRequest> requests = planned_requests(end);
    requests.push_back(discount_request(Tag::SOFR, Date::from_ymd(2026, 1, 2)));  // written
    const std::vector<bool> index_read{true, true, true, true, false};
    const auto weight = [](std::size_t r, bool is_forward) { return (is_forward ? 1e3 : 1.0) * (1.0 + r); };
    struct Run {
        std::vector<double> answers;
        double total = 0.0;
        std::vector<double> adjoints;
    };
    const auto run = [&](bool by_index, bool lambda_input) {
        LgmModelDescription d(Currency::USD, Tag::SOFR, reference, DayCounter::Actual365);
        start_recording();
        std::vector<DualFwd> inputs{DualFwd::variable(0.012), DualFwd::variable(0.03), DualFwd::variable(0.034)};
        if (lambda_input) inputs.push_back(DualFwd::variable(0.05));
        const DualFwd lambda = lambda_input ? inputs[3] : DualFwd(0.05);
        auto sofr = std::make_shared<FlatCurve<DualFwd>>(inputs[1], reference);
        auto term = std::make_shared<FlatCurve<DualFwd>>(inputs[2], reference);
        d.add_rate_model(Tag::SOFR, *LgmRateModel<DualFwd>::create(lambda, sofr, {{0.0, inputs[0]}}));
        d.add_rate_model(Tag::TermSOFR3m, *LgmRateModel<DualFwd>::create(lambda, term, {{0.0, inputs[0]}}));
        d.set_driver(Tag::TermSOFR3m, Tag::SOFR);
        d.share_date_numeraires(true);
        LgmMarketModel m(d);
        m.set_simulation_dates({reference, Date::from_ymd(2025, 7, 2), Date::from_ymd(2026, 1, 2)});
        m.set_requests(requests);
        EXPECT_TRUE(plan_responses(m, by_index ? LgmIndexReads{index_read, {}, {}} : LgmIndexReads{}).ok());
        if (by_index) EXPECT_EQ(m.planned_partials().zero_sums().stride, lambda_input ? 2u : 1u);
        set_tape_mark();
        PathResponses rows;
        LgmPlannedValues planned;
        EXPECT_TRUE(m.stepper().evolve_path_into(7, 0, 1.0, rows, nullptr, &planned).ok());
        for (auto& date_rows : rows)
            for (MarketModelResponse& row : date_rows) row.discount = DualFwd(99.0);
        EXPECT_TRUE(m.stepper().evolve_path_into(7, 0, 1.0, rows, nullptr, &planned).ok());
        Run result;
        DualFwd total(0.0);
        std::vector<std::vector<double>> date_weights;
        std::vector<DualFwd> date_values;
        for (std::size_t s = 0; s < rows.size(); ++s) {
            std::vector<double> weights(m.planned().factors(s).size(), 0.0);
            double value = 0.0;
            for (std::size_t r = 0; r < rows[s].size(); ++r) {
                const std::size_t request = m.active_requests()[s][r];
                const MarketModelResponse& row = rows[s][r];
                if (!index_read[request]) {
                    EXPECT_NE(row.discount->v(), 99.0);  // written in both runs
                    continue;
                }
                const LgmPlannedAnswer& answer = m.planned().answer(s, r);
                for (const bool is_forward : {false, true}) {
                    const std::uint32_t k = is_forward ? answer.forward : answer.discount;
                    if (k == LgmPlannedAnswer::none) continue;
                    const double w = weight(request, is_forward);
                    result.answers.push_back(planned.values[s][k]);
                    if (!by_index) {
                        const DualFwd& part = is_forward ? *row.forward : *row.discount;
                        EXPECT_EQ(part.v(), planned.values[s][k]);
                        total = total + w * part;
                        continue;
                    }
                    EXPECT_EQ(row.discount->v(), 99.0);  // left unwritten
                    weights[k] += w;
                    value += w * planned.values[s][k];
                }
            }
            if (!by_index) continue;
            // Twice the date's sum: the shared factors' partials scale with the adjoint.
            NodeBuilder node(this_thread_tape());
            m.planned_partials().push_state_partials(s, planned, {weights, {}}, node);
            date_values.emplace_back(value, record_tape_node(node));
            total = total + 2.0 * date_values.back();
            date_weights.push_back(std::move(weights));
        }
        if (by_index) total = 0.5 * total;
        result.total = total.v();
        result.adjoints = swept_adjoints(m, total, by_index, planned, date_values, date_weights, inputs);
        return result;
    };
    for (const bool lambda_input : {true, false}) {
        SCOPED_TRACE(lambda_input ? "lambda an input" : "lambda a constant");
        const Run nodes = run(false, lambda_input);
        const Run by_hand = run(true, lambda_input);
        EXPECT_EQ(by_hand.answers, nodes.answers);
        EXPECT_EQ(nodes.answers.size(), 14u);  // bonds past their maturity are 1, no answer
        EXPECT_NEAR(by_hand.total, nodes.total, 1e-13 * std::fabs(nodes.total));
        ASSERT_EQ(by_hand.adjoints.size(), lambda_input ? 4u : 3u);
        for (std::size_t k = 0; k < nodes.adjoints.size(); ++k) {
            EXPECT_NE(nodes.adjoints[k], 0.0) << k;
            EXPECT_NEAR(by_hand.adjoints[k], nodes.adjoints[k], 1e-12 * std::fabs(nodes.adjoints[k])) << k;
        }
    }
}

// The second path of an antithetic pair, answered right after its partner into the
// same planned values, takes its bonds' exponentials from the partner's: the
// reciprocals on a state that does not drift, and on a foreign state (which drifts
// under the domestic measure, so that the pair mirrors it about its mean) the
// reciprocals times exp(-2 slope mean): its answers are those of the path answered
// on its own, to a few ulps.
TEST(LgmMarketModelPlan, AntitheticPathAfterItsPartnerAnswersAlike) {
    for (const bool foreign : {false, true}) {
        LgmModelDescription d = usd_description();
        d.share_date_numeraires(true);
        std::vector<MarketModelRequest> requests = planned_requests(Date::from_ymd(2026, 4, 2));
        if (foreign) {
            d.add_rate_model(Tag::ESTR, rate_model(0.02, 0.012, 0.05));
            d.add_fx_model(Currency::EUR, LgmFxModel{Tag::SOFR, Tag::ESTR,
                                                    DualFwd(0.1), DualFwd(1.1), DualFwd(0.0)});
            d.correlate_factors({{Tag::SOFR, Currency::EUR, DualFwd(0.3)}, {Tag::ESTR, Currency::EUR, DualFwd(-0.2)}});
            for (const int year : {2026, 2028, 2030}) {
                requests.push_back(discount_request(Tag::ESTR, Date::from_ymd(year, 1, 2)));
            }
        }
        LgmMarketModel m(d);
        m.set_simulation_dates({reference, Date::from_ymd(2025, 7, 2), Date::from_ymd(2026, 1, 2),
                                Date::from_ymd(2027, 1, 4)});
        m.set_requests(requests);
        ASSERT_TRUE(plan_model(m, LgmIndexReads{}, std::vector<IntegratedRate>{}).ok());
        PathResponses rows;
        LgmPlannedValues after_partner;
        LgmPlannedValues alone;
        ASSERT_TRUE(m.stepper().evolve_path_into(9, 0, 1.0, rows, nullptr, &after_partner).ok());
        ASSERT_TRUE(m.stepper().evolve_path_into(9, 0, -1.0, rows, nullptr, &after_partner).ok());
        ASSERT_TRUE(m.stepper().evolve_path_into(9, 0, -1.0, rows, nullptr, &alone).ok());
        ASSERT_EQ(after_partner.values.size(), alone.values.size());
        std::size_t answers = 0;
        for (std::size_t s = 0; s < alone.values.size(); ++s) {
            ASSERT_EQ(after_partner.values[s].size(), alone.values[s].size());
            for (std::size_t k = 0; k < alone.values[s].size(); ++k, ++answers) {
                const double ulps = foreign ? 1e-15 : 4e-16;
                EXPECT_NEAR(after_partner.values[s][k], alone.values[s][k], ulps * std::fabs(alone.values[s][k]))
                    << foreign << " " << s << " " << k;
                EXPECT_NEAR(after_partner.exponentials[s][k], alone.exponentials[s][k],
                            ulps * alone.exponentials[s][k]);
            }
        }
        EXPECT_GT(answers, foreign ? 12u : 0u);
    }
}

// A pair table keeps each pair's step and own normals in the places their keys give:
// paths read from one (made for more steps and factors than the model's, as when a
// longer or wider netting set made it) are the drawn paths to the bit, their FX
// rates and rate integrals too.
TEST(LgmMarketModelPlan, PathsReadFromAPairTableAreTheDrawnPaths) {
    LgmModelDescription d = usd_description();
    d.add_rate_model(Tag::ESTR, rate_model(0.02, 0.012, 0.05));
    d.add_fx_model(Currency::EUR, LgmFxModel{Tag::SOFR, Tag::ESTR, DualFwd(0.1),
                                            DualFwd(1.1), DualFwd(0.0)});
    d.correlate_factors({{Tag::SOFR, Currency::EUR, DualFwd(0.3)}, {Tag::ESTR, Currency::EUR, DualFwd(-0.2)}});
    d.set_simulation_dates({Date::from_ymd(2025, 7, 2), Date::from_ymd(2026, 1, 2), Date::from_ymd(2027, 1, 4)});
    const std::vector<IntegratedRate> rates{
        IntegratedRate{Tag::SOFR, {Date::from_ymd(2025, 4, 1), Date::from_ymd(2026, 6, 1)}},
        IntegratedRate{Tag::ESTR, {Date::from_ymd(2026, 3, 2)}}};
    MarketModelRequest fx;
    fx.fx_currency = Currency::EUR;
    d.set_requests({discount_request(Tag::ESTR, Date::from_ymd(2030, 1, 2)), fx});
    LgmMarketModel m(d);
    ASSERT_TRUE(plan_steps(m, rates).ok());
    const auto table = std::make_shared<PairNormalTable>(3, m.simulation_dates().size() + 2);
    ASSERT_TRUE(table->bind(m.step_keys() + 2));
    d.use_normal_table(table);
    LgmMarketModel kept(d);
    ASSERT_TRUE(plan_steps(kept, rates).ok());

    for (std::uint64_t path = 0; path < 6; ++path) {
        const std::uint64_t pair = lgm_normals::pair_of_path(path);
        const auto run = [&](const LgmMarketModel& model, PathResponses& rows, RateIntegrals& integrals) {
            ASSERT_TRUE(model
                            .stepper().evolve_path_into(lgm_normals::low_of_pair(pair), lgm_normals::high_of_pair(pair),
                                              lgm_normals::sign_of_path(path), rows, nullptr, nullptr, &integrals)
                            .ok());
        };
        PathResponses drawn_rows, read_rows;
        RateIntegrals drawn, read;
        run(m, drawn_rows, drawn);
        run(kept, read_rows, read);
        for (std::size_t s = 0; s < drawn_rows.size(); ++s) {
            EXPECT_EQ(read_rows[s][0].discount->v(), drawn_rows[s][0].discount->v()) << path << " " << s;
            EXPECT_EQ(read_rows[s][1].fx_state->v(), drawn_rows[s][1].fx_state->v()) << path << " " << s;
        }
        for (std::size_t r = 0; r < 2; ++r) {
            for (std::size_t s = 0; s < drawn.at_dates[r].size(); ++s) {
                EXPECT_EQ(read.at_dates[r][s].v(), drawn.at_dates[r][s].v()) << path << " " << r << " " << s;
            }
            for (std::size_t p = 0; p < drawn.at_points[r].size(); ++p) {
                EXPECT_EQ(read.at_points[r][p].v(), drawn.at_points[r][p].v()) << path << " " << r << " " << p;
            }
        }
    }
    // The rows were read: every pair's is filled.
    for (std::uint64_t pair = 0; pair < 3; ++pair) EXPECT_NE(table->row(pair, [](double*) { FAIL(); }), nullptr);
}

// A date inside a step keys its integral's normal by its day, below 2^20: a later one
// would take the key of another factor's date, and is refused.
TEST(LgmMarketModelPlan, IntegralDatesBeyondTheirKeysAreRefused) {
    LgmMarketModel m = usd_model();
    const Date last = reference.add_days(1048575);
    m.set_simulation_dates({Date::from_ymd(2026, 1, 2), last.add_days(10)});
    m.set_requests({discount_request(Tag::SOFR, Date::from_ymd(2030, 1, 2))});
    EXPECT_TRUE(plan_steps(m, {IntegratedRate{Tag::SOFR, {last}}}).ok());
    const IntegratedRate too_late{Tag::SOFR, {Date::from_ymd(2025, 6, 2), last.add_days(1)}};
    EXPECT_EQ(error_text(m.plan_integrated_rates({too_late})),
              "Invalid value error: Rate integral date 4895-11-28 lies 2^20 days or more after the reference date "
              "2025-01-02");
}

// A forward read only times its own discount, up to the discount's maturity, is
// answered as the bond to its start while that start is ahead, F D = (P(t, start) -
// D) / accrual, and as a forward from then on: the sum and its adjoints are those of
// the written forward times the written discount. So too with the discount on
// another curve driven by the forward's state under the same dynamics, the bond
// then times the curves' basis; under other dynamics (a sigma of its own, of the
// same value) the forward stays a forward.
enum class DiscountCurve { Same, Driven, OwnSigma };

class ForwardTimesDiscount : public ::testing::TestWithParam<DiscountCurve> {};

TEST_P(ForwardTimesDiscount, IsTheBondToItsStartUnderOneDynamics) {
    const DiscountCurve discount_curve = GetParam();
    const MarketIndex collateral = MarketIndex::collateral(Currency::EUR, Currency::USD);
    const MarketIndex discount_index = discount_curve == DiscountCurve::Same ? MarketIndex(Tag::SOFR) : collateral;
    const Date start = Date::from_ymd(2025, 10, 2);
    const Date end = Date::from_ymd(2026, 4, 2);
    MarketModelRequest request;
    request.forward = ForwardRequest{Tag::SOFR, start, start, end};
    request.discount = DiscountRequest{discount_index, end};
    const double weight = 1e4;
    struct Run {
        double total = 0.0;
        std::vector<double> adjoints;
        std::size_t as_bonds = 0;
        std::size_t with_basis = 0;
    };
    const auto run = [&](bool by_index) {
        LgmModelDescription description(Currency::USD, Tag::SOFR, reference, DayCounter::Actual365);
        start_recording();
        std::vector<DualFwd> inputs{DualFwd::variable(0.012), DualFwd::variable(0.03), DualFwd::variable(0.05)};
        auto curve = std::make_shared<FlatCurve<DualFwd>>(inputs[1], reference);
        description.add_rate_model(Tag::SOFR, *LgmRateModel<DualFwd>::create(inputs[2], curve, {{0.0, inputs[0]}}));
        if (discount_curve != DiscountCurve::Same) {
            inputs.push_back(DualFwd::variable(0.026));
            const DualFwd sigma = discount_curve == DiscountCurve::Driven ? inputs[0] : DualFwd::variable(0.012);
            auto second = std::make_shared<FlatCurve<DualFwd>>(inputs.back(), reference);
            description.add_rate_model(collateral, *LgmRateModel<DualFwd>::create(inputs[2], second, {{0.0, sigma}}));
            description.set_driver(collateral, MarketIndex(Tag::SOFR));
        }
        description.share_date_numeraires(true);
        LgmMarketModel m(description);
        m.set_simulation_dates({reference, Date::from_ymd(2025, 4, 2), Date::from_ymd(2025, 10, 2),
                                Date::from_ymd(2026, 1, 2)});
        m.set_requests({request});
        LgmIndexReads reads;
        if (by_index) {
            for (const auto& active : m.active_requests()) {
                reads.answers.emplace_back(active.size(), true);
                reads.forward_uses.emplace_back(active.size(), LgmForwardUse::TimesDiscount);
            }
        }
        EXPECT_TRUE(plan_responses(m, std::move(reads)).ok());
        set_tape_mark();
        PathResponses rows;
        // Read by index, each date's F D is one of the sums' values, the forward
        // folded onto the start bond as the model folds it.
        LgmPlannedSums sums;
        sums.start(m.planned_partials());
        EXPECT_TRUE(m.stepper().evolve_path_into(3, 0, -1.0, rows, nullptr, sums.path()).ok());
        Run result;
        DualFwd total(0.0);
        std::vector<std::vector<double>> date_weights(rows.size());
        std::vector<LgmFoldedBases> date_bases(rows.size());
        for (std::size_t s = 0; s < rows.size(); ++s) {
            if (!by_index) {
                if (!rows[s].empty() && rows[s][0].forward && rows[s][0].discount) {
                    total = total + weight * (*rows[s][0].forward * *rows[s][0].discount);
                }
                continue;
            }
            std::vector<double>& weights = date_weights[s];
            weights.assign(m.planned().answer_count(s), 0.0);
            LgmFoldedBases& bases = date_bases[s];
            double value = 0.0;
            if (!m.active_requests()[s].empty()) {
                const std::vector<double>& v = sums.values(s);
                const std::uint32_t discount = m.planned().discount(s, 0);
                const std::uint32_t forward = m.planned().forward(s, 0);
                const std::uint32_t start_bond = m.planned().start_bond(s, 0);
                if (start_bond != LgmPlannedView::no_answer) {
                    ++result.as_bonds;
                    EXPECT_EQ(forward, LgmPlannedView::no_answer);
                    double on_start_bond = 0.0;
                    const double per_bond = m.planned().fold_forward_on_start_bond(s, 0, weight, on_start_bond, bases);
                    if (bases.size() > 0) {
                        ++result.with_basis;
                        // On another curve the start bond is the discount curve's own.
                        EXPECT_EQ(m.planned().factors(s)[start_bond].state, m.planned().factors(s)[discount].state);
                    }
                    weights[start_bond] += on_start_bond;
                    weights[discount] -= per_bond;
                    value = on_start_bond * v[start_bond] - per_bond * v[discount];
                } else if (forward != LgmPlannedView::no_answer) {
                    weights[forward] += weight * v[discount];
                    weights[discount] += weight * v[forward];
                    value = weight * (v[forward] * v[discount]);
                }
            }
            NodeBuilder node(this_thread_tape());
            sums.begin(s);
            // Weights of the path's answers: its own.
            sums.set_dense(weights, LgmSumWeights::PathOwn);
            if (bases.size() > 0) sums.add_bases(bases, 0, bases.size(), 1.0, LgmSumWeights::PathOwn);
            total = total + sums.finish(value, node);
        }
        result.total = total.v();
        if (!by_index) {
            result.adjoints = swept_adjoints(m, total, false, *sums.path(), {}, {}, inputs);
            return result;
        }
        EXPECT_TRUE(total.backward().ok());
        EXPECT_TRUE(sums.add_adjoints().ok());
        LgmPlannedAdjoints summed;
        sums.hand_over(summed);
        EXPECT_TRUE(m.planned_partials().hand_over(summed).ok());
        propagate_adjoints_below_mark();
        for (const DualFwd& input : inputs) result.adjoints.push_back(input.adjoint().value());
        stop_recording();
        return result;
    };
    const Run written = run(false);
    const Run by_index = run(true);
    // The reference date and the first date; a forward from its start on.
    EXPECT_EQ(by_index.as_bonds, discount_curve == DiscountCurve::OwnSigma ? 0u : 2u);
    EXPECT_EQ(by_index.with_basis, discount_curve == DiscountCurve::Driven ? 2u : 0u);
    EXPECT_NE(written.total, 0.0);
    EXPECT_NEAR(by_index.total, written.total, 1e-12 * std::fabs(written.total));
    for (std::size_t k = 0; k < written.adjoints.size(); ++k) {
        EXPECT_NE(written.adjoints[k], 0.0) << k;
        EXPECT_NEAR(by_index.adjoints[k], written.adjoints[k], 1e-10 * std::fabs(written.adjoints[k])) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(LgmMarketModelPlan, ForwardTimesDiscount,
                         ::testing::Values(DiscountCurve::Same, DiscountCurve::Driven, DiscountCurve::OwnSigma));

// Two curves' bonds to one date on one state share their exponential only when their
// models share lambda itself: an equal number on another input moves apart under a bump.
TEST(LgmMarketModelPlan, BondsShareAnExponentialOnlyUnderOneLambda) {
    const MarketIndex collateral = MarketIndex::collateral(Currency::EUR, Currency::USD);
    const Date end = Date::from_ymd(2026, 4, 2);
    for (const bool one_lambda : {true, false}) {
        LgmModelDescription description(Currency::USD, Tag::SOFR, reference, DayCounter::Actual365);
        start_recording();
        const DualFwd sigma = DualFwd::variable(0.012);
        const DualFwd lambda = DualFwd::variable(0.05);
        const DualFwd other_lambda = one_lambda ? lambda : DualFwd::variable(0.05);
        auto curve = std::make_shared<FlatCurve<DualFwd>>(DualFwd::variable(0.03), reference);
        auto second = std::make_shared<FlatCurve<DualFwd>>(DualFwd::variable(0.026), reference);
        description.add_rate_model(Tag::SOFR, *LgmRateModel<DualFwd>::create(lambda, curve, {{0.0, sigma}}));
        description.add_rate_model(collateral, *LgmRateModel<DualFwd>::create(other_lambda, second, {{0.0, sigma}}));
        description.set_driver(collateral, MarketIndex(Tag::SOFR));
        description.share_date_numeraires(true);
        LgmMarketModel m(description);
        m.set_simulation_dates({reference, Date::from_ymd(2025, 4, 2)});
        MarketModelRequest on_sofr;
        on_sofr.discount = DiscountRequest{Tag::SOFR, end};
        MarketModelRequest on_collateral;
        on_collateral.discount = DiscountRequest{collateral, end};
        m.set_requests({on_sofr, on_collateral});
        std::vector<std::vector<bool>> flags;
        for (const auto& active : m.active_requests()) flags.emplace_back(active.size(), true);
        ASSERT_TRUE(plan_responses(m, {{}, std::move(flags), {}}).ok());
        const std::uint32_t a = m.planned().answer(0, 0).discount;
        const std::uint32_t b = m.planned().answer(0, 1).discount;
        ASSERT_NE(a, b);
        EXPECT_EQ(m.planned().factors(0)[a].slope.v(), m.planned().factors(0)[b].slope.v());
        EXPECT_EQ(m.planned().bonds_share_exponential(0, a, b), one_lambda) << one_lambda;
    }
}

}  // namespace
}  // namespace corvane

#include "models/lgm/model_time_axis.hpp"
#include "rates/yieldtermstructure/discount_term_structure.hpp"

namespace corvane {
namespace {

// A model on an axis that counts days reads every curve at the dates its times
// stand for, whatever the curve's day counter.
TEST(ModelTimeAxis, CurvesAreReadByDate) {
    const std::vector<Date> pillars = {reference, Date::from_ymd(2026, 3, 31), Date::from_ymd(2028, 2, 29),
                                       Date::from_ymd(2035, 1, 2)};
    const std::vector<Date> dates = {reference, Date::from_ymd(2025, 8, 31), Date::from_ymd(2027, 1, 31),
                                     Date::from_ymd(2028, 2, 29), Date::from_ymd(2031, 12, 31)};
    for (const DayCounter curve_counter :
         {DayCounter::Actual360, DayCounter::Actual365, DayCounter::Thirty360, DayCounter::ActualActual}) {
        auto curve = std::make_shared<const DiscountTermStructure<double>>(
            DiscountTermStructure<double>::create(pillars, {1.0, 0.97, 0.9, 0.7}, curve_counter,
                                                  Interpolator::LogLinear, true)
                .take());
        for (const DayCounter model_counter : {DayCounter::Actual365, DayCounter::Actual360}) {
            const CurveOnModelAxis<double> view(curve, reference, model_counter);
            for (const Date d : dates) {
                const double t = year_fraction(model_counter, reference, d);
                EXPECT_NEAR(*view.discount_factor_from_time(t), *curve->discount_factor(d), 1e-15)
                    << static_cast<int>(curve_counter) << " " << static_cast<int>(model_counter) << " " << d.to_string();
            }
        }
        // The market model's bonds at the reference date are the curve's discount factors.
        LgmModelDescription description(Currency::USD, Tag::SOFR, reference, DayCounter::Actual365);
        auto active = std::make_shared<const DiscountTermStructure<DualFwd>>(
            DiscountTermStructure<DualFwd>::create(pillars, {DualFwd(1.0), DualFwd(0.97), DualFwd(0.9), DualFwd(0.7)},
                                                   curve_counter, Interpolator::LogLinear, true)
                .take());
        description.add_rate_model(Tag::SOFR,
                                   *LgmRateModel<DualFwd>::create(DualFwd(0.03), active, {{0.0, DualFwd(0.01)}}));
        for (const Date d : dates) {
        LgmMarketModel m(description);
            EXPECT_NEAR(m.discount(reference, DiscountRequest{Tag::SOFR, d})->v(), *curve->discount_factor(d), 1e-15)
                << static_cast<int>(curve_counter) << " " << d.to_string();
        }
    }
}

}  // namespace
}  // namespace corvane
