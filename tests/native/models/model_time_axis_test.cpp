// The model's time axis: curves read by the dates their times stand for, and the
// market model's bonds at the reference date on such an axis.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "models/lgm/lgm_market_model.hpp"
#include "models/lgm/model_time_axis.hpp"
#include "models/lgm_test_models.hpp"
#include "rates/yieldtermstructure/discount_term_structure.hpp"

namespace corvane {
namespace {

using testing::reference;
using Tag = MarketIndex::Tag;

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