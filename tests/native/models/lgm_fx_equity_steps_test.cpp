// The LGM market model's FX, equity and driven curves: the components' drifts, FX
// steps between nodes, foreign factors stopping after their last read, drivers and
// spots, and a foreign curve off its currency's factor.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "models/lgm/lgm_market_model.hpp"
#include "models/lgm_test_models.hpp"
#include "models/model_test_support.hpp"
#include "rates/yieldtermstructure/discount_term_structure.hpp"

namespace corvane {
namespace {

using testing::discount_request;
using testing::plan_steps;
using testing::rate_model;
using testing::reference;
using testing::usd_description;
using Tag = MarketIndex::Tag;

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
