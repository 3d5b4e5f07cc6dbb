// The FX and equity states of the LGM market model name their curves and read the
// rate models the model's own description holds for them: a model made from a copy
// of a description that is gone, a copy of a model that is gone, or a copy whose
// curve was registered again moves as one built the ordinary way, to the bit;
// a state whose curve has no rate model is refused when the model is built.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "models/lgm/lgm_market_model.hpp"
#include "models/model_test_support.hpp"

namespace corvane {
namespace {

using testing::FlatCurve;
using testing::plan_steps;
using Tag = MarketIndex::Tag;

const Date reference = Date::from_ymd(2025, 1, 2);

LgmRateModel<DualFwd> rate_model(double rate, double sigma, double lambda) {
    auto curve = std::make_shared<FlatCurve<DualFwd>>(DualFwd(rate), reference);
    return *LgmRateModel<DualFwd>::create(DualFwd(lambda), curve, {{0.0, DualFwd(sigma)}});
}

// SOFR domestic, ESTR foreign (at `estr_rate`); a EUR FX state and an ACME equity
// state, both correlated with SOFR, read with an ESTR bond on three dates.
LgmModelDescription states_description(double estr_rate = 0.02) {
    LgmModelDescription d(Currency::USD, Tag::SOFR, reference, DayCounter::Actual365);
    d.add_rate_model(Tag::SOFR, rate_model(0.03, 0.01, 0.03));
    d.add_rate_model(Tag::ESTR, rate_model(estr_rate, 0.008, 0.05));
    d.add_fx_model(Currency::EUR, LgmFxModel{Tag::SOFR, Tag::ESTR, DualFwd(0.1), DualFwd(1.1), DualFwd(0.3)});
    d.add_equity_model("ACME",
                       LgmEquityModel{Tag::SOFR, DualFwd(0.25), DualFwd(40.0), DualFwd(0.01), DualFwd(0.2)});
    d.correlate_factors({{Tag::SOFR, Currency::EUR, DualFwd(0.3)}, {Tag::SOFR, std::string("ACME"), DualFwd(0.2)}});
    d.set_simulation_dates({Date::from_ymd(2025, 7, 2), Date::from_ymd(2026, 1, 2), Date::from_ymd(2027, 1, 4)});
    MarketModelRequest fx;
    fx.fx_currency = Currency::EUR;
    MarketModelRequest equity;
    equity.spot = SpotRequest{MarketIndex::equity("ACME"), Date::from_ymd(2025, 7, 2)};
    MarketModelRequest bond;
    bond.discount = DiscountRequest{Tag::ESTR, Date::from_ymd(2030, 1, 2)};
    d.set_requests({fx, equity, bond});
    return d;
}

// Every answer of a few paths, first each FX step worked out on the path, then planned.
std::vector<double> path_answers(LgmMarketModel m) {
    std::vector<double> answers;
    const auto simulate = [&] {
        for (std::uint64_t p = 0; p < 4; ++p) {
            const Result<PathResponses> path = m.simulate_path(p);
            EXPECT_TRUE(path.ok()) << path.error().to_string();
            if (!path.ok()) return;
            for (const auto& date : *path) {
                for (const MarketModelResponse& r : date) {
                    for (const auto* part : {&r.fx_state, &r.spot, &r.discount}) {
                        if (*part) answers.push_back((*part)->v());
                    }
                }
            }
        }
    };
    simulate();
    EXPECT_TRUE(plan_steps(m).ok());
    simulate();
    return answers;
}

TEST(LgmStateCurves, ModelsMadeAwayFromTheirSourceMoveAsTheOrdinaryOne) {
    struct Case {
        const char* name;
        std::function<LgmMarketModel()> made;
        std::function<LgmMarketModel()> ordinary;
    };
    const Case cases[] = {
        {"a copy of a description gone",
         [] {
             const auto source = std::make_unique<LgmModelDescription>(states_description());
             LgmModelDescription copy = *source;
             return LgmMarketModel(std::move(copy));
         },
         [] { return LgmMarketModel(states_description()); }},
        {"a copy of a model gone",
         [] {
             auto first = std::make_unique<LgmMarketModel>(states_description());
             LgmMarketModel copy = *first;
             first.reset();
             return copy;
         },
         [] { return LgmMarketModel(states_description()); }},
        // The states follow the curve's model the copy holds, never the one its
        // source (still there) held when they were added.
        {"a copy with a curve registered again",
         [source = std::make_shared<const LgmModelDescription>(states_description())] {
             LgmModelDescription copy = *source;
             copy.add_rate_model(Tag::ESTR, rate_model(0.024, 0.008, 0.05));
             return LgmMarketModel(std::move(copy));
         },
         [] { return LgmMarketModel(states_description(0.024)); }},
    };
    for (const Case& c : cases) {
        const std::vector<double> expected = path_answers(c.ordinary());
        ASSERT_EQ(expected.size(), 2u * 4u * 3u * 3u) << c.name;
        EXPECT_EQ(path_answers(c.made()), expected) << c.name;
    }
    // The ESTR registered again moves the answers: the case above reads the new one.
    EXPECT_NE(path_answers(LgmMarketModel(states_description(0.024))),
              path_answers(LgmMarketModel(states_description())));
}

TEST(LgmStateCurves, AStateWhoseCurveHasNoRateModelIsRefused) {
    struct Case {
        std::function<void(LgmModelDescription&)> change;
        std::string message;
    };
    const Case cases[] = {
        {[](LgmModelDescription& d) {
             d.add_fx_model(Currency::EUR, LgmFxModel{Tag::SONIA, Tag::ESTR, DualFwd(0.1), DualFwd(1.1)});
         },
         "Not found error: Domestic rate model not found for FX EUR/USD: no rate model of curve SONIA"},
        {[](LgmModelDescription& d) {
             d.add_fx_model(Currency::EUR, LgmFxModel{Tag::SOFR, Tag::SONIA, DualFwd(0.1), DualFwd(1.1)});
         },
         "Not found error: Foreign rate model not found for FX EUR/USD: no rate model of curve SONIA"},
        {[](LgmModelDescription& d) {
             d.add_equity_model("ACME", LgmEquityModel{Tag::SONIA, DualFwd(0.25), DualFwd(40.0)});
         },
         "Not found error: Domestic rate model not found for equity ACME: no rate model of curve SONIA"},
    };
    for (const Case& c : cases) {
        LgmModelDescription d = states_description();
        c.change(d);
        std::string fault = "no fault";
        try {
            const LgmMarketModel m(d);
        } catch (const InternalFault& raised) {
            fault = raised.what();
        }
        EXPECT_EQ(fault, c.message);
        EXPECT_EQ(d.check_state_curves().error().to_string(), c.message);
    }
    EXPECT_TRUE(states_description().check_state_curves().ok());
}

}  // namespace
}  // namespace corvane
