// Copies of one LGM market model planned and run on two threads at once: each plans
// with quadratures of its own over one shared normal table, and moves its paths as
// one thread alone does, to the bit; plans recorded on one thread's tape are refused
// on another's. Built into the ThreadSanitizer suite too.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "ad/tape.hpp"
#include "models/lgm/lgm_market_model.hpp"
#include "rates/yieldtermstructure/discount_term_structure.hpp"

namespace corvane {
namespace {

using Tag = MarketIndex::Tag;

const Date reference = Date::from_ymd(2025, 1, 2);

std::shared_ptr<DiscountTermStructure<DualFwd>> flat_curve(double rate) {
    std::vector<Date> dates{reference};
    std::vector<DualFwd> factors{DualFwd(1.0)};
    for (int years : {1, 3, 10}) {
        dates.push_back(reference.advance(years, TimeUnit::Years));
        factors.emplace_back(std::exp(-rate * year_fraction(DayCounter::Actual365, reference, dates.back())));
    }
    return std::make_shared<DiscountTermStructure<DualFwd>>(
        DiscountTermStructure<DualFwd>::create(dates, factors, DayCounter::Actual365, Interpolator::LogLinear, true)
            .take());
}

Date years(int n) { return reference.advance(n, TimeUnit::Years); }

// A USD model with a EUR FX factor, stepping volatilities inside its steps, reading
// the normals of `table`.
LgmMarketModel fx_model(std::shared_ptr<const PairNormalTable> table) {
    LgmModelDescription d(Currency::USD, Tag::SOFR, reference, DayCounter::Actual365);
    d.add_rate_model(Tag::SOFR, LgmRateModel<DualFwd>::create(DualFwd(0.03), flat_curve(0.035),
                                                              {{0.0, DualFwd(0.02)}, {1.6, DualFwd(0.025)}})
                                    .take());
    d.add_rate_model(Tag::ESTR, LgmRateModel<DualFwd>::create(DualFwd(0.05), flat_curve(0.02),
                                                              {{0.0, DualFwd(0.012)}, {2.3, DualFwd(0.016)}})
                                    .take());
    d.add_fx_model(Currency::EUR, LgmFxModel{Tag::SOFR, Tag::ESTR, DualFwd(0.1), DualFwd(1.1), DualFwd(0.3)});
    d.correlate_factors({{Tag::SOFR, Currency::EUR, DualFwd(0.3)}});
    d.set_simulation_dates({years(1), years(2), years(4)});
    MarketModelRequest fx;
    fx.fx_currency = Currency::EUR;
    fx.discount = DiscountRequest{Tag::ESTR, years(6)};
    MarketModelRequest bond;
    bond.discount = DiscountRequest{Tag::SOFR, years(6)};
    d.set_requests({fx, bond});
    d.use_normal_table(std::move(table));
    return LgmMarketModel(std::move(d));
}

// A copy of `model` planned twice with one cache (the second plan reads what the
// first kept), then its paths' numbers: FX rates, bonds and integrals.
std::vector<double> planned_numbers(const LgmMarketModel& model) {
    LgmMarketModel copy = model;
    LgmQuadratures kept;
    const std::vector<IntegratedRate> rates{IntegratedRate{Tag::SOFR, {years(3)}},
                                            IntegratedRate{Tag::ESTR, {years(3)}}};
    EXPECT_TRUE(copy.plan_integrated_rates(rates, kept).ok());
    LgmModelPlans plans;
    plans.responses = copy.plan_responses().take();
    plans.steps = copy.plan_integrated_rates(rates, kept).take();
    const LgmMarketModel planned(std::move(copy), std::move(plans));
    std::vector<double> numbers;
    PathResponses rows;
    RateIntegrals integrals;
    for (std::uint16_t pair = 0; pair < 4; ++pair) {
        for (const double sign : {1.0, -1.0}) {
            EXPECT_TRUE(planned.stepper().evolve_path_into(pair, 0, sign, rows, nullptr, nullptr, &integrals).ok());
            for (std::size_t s = 0; s < rows.size(); ++s) {
                numbers.insert(numbers.end(), {rows[s][0].fx_state->v(), rows[s][0].discount->v(),
                                               rows[s][1].discount->v(), integrals.at_dates[0][s].v(),
                                               integrals.at_dates[1][s].v()});
            }
        }
    }
    return numbers;
}

TEST(LgmPlanningThreads, CopiesOfOneModelPlanAsOneThreadAlone) {
    const auto table = std::make_shared<PairNormalTable>(4, 5);
    const LgmMarketModel alone_model = fx_model(nullptr);
    ASSERT_TRUE(table->bind(alone_model.step_keys()));
    const std::vector<double> alone = planned_numbers(alone_model);
    ASSERT_FALSE(alone.empty());

    const LgmMarketModel shared = fx_model(table);
    std::vector<double> first;
    std::vector<double> second;
    std::thread one([&] { first = planned_numbers(shared); });
    std::thread other([&] { second = planned_numbers(shared); });
    one.join();
    other.join();
    EXPECT_EQ(first, alone);
    EXPECT_EQ(second, alone);
}

// A stepper reads the core of the model it is taken from: a temporary's is refused
// when compiled.
template <class Model>
concept gives_stepper = requires(Model&& model) { std::forward<Model>(model).stepper(); };
static_assert(gives_stepper<const LgmMarketModel&>);
static_assert(!gives_stepper<LgmMarketModel>);

// Plans recorded on one thread's tape hold its nodes: a stepper or the plan
// partials taken on another thread are refused, not read as constants.
TEST(LgmPlanningThreads, PlansRecordedOnOneTapeAreRefusedOnAnother) {
    start_recording();
    LgmMarketModel model = fx_model(nullptr);
    LgmModelPlans plans;
    plans.responses = model.plan_responses().take();
    plans.steps = model.plan_integrated_rates().take();
    const LgmMarketModel planned(std::move(model), std::move(plans));
    EXPECT_NO_THROW((void)planned.stepper());
    bool stepper_refused = false;
    bool partials_refused = false;
    std::thread other([&] {
        try {
            (void)planned.stepper();
        } catch (const InternalFault&) {
            stepper_refused = true;
        }
        try {
            (void)planned.planned_partials();
        } catch (const InternalFault&) {
            partials_refused = true;
        }
    });
    other.join();
    stop_recording();
    EXPECT_TRUE(stepper_refused);
    EXPECT_TRUE(partials_refused);
}

}  // namespace
}  // namespace corvane
