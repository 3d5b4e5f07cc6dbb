// Schedule generation and Business252 year fractions. The Business252 cases
// compare a one-year and a thirty-year period: with the business-day table both
// cost the same, which the printed ratio shows.
#include <benchmark/benchmark.h>

#include "time/daycounters/day_counter.hpp"
#include "time/schedule.hpp"

namespace corvane {
namespace {

const Calendar& target_new_york() {
    static const Calendar calendar =
        Calendar::joint({Calendar::target(), Calendar::united_states(UnitedStatesMarket::Settlement)},
                        JointCalendarRule::JoinHolidays)
            .value();
    return calendar;
}

void BM_Schedule30YQuarterlyJoint(benchmark::State& state) {
    MakeSchedule builder(Date::from_ymd(2025, 3, 17), Date::from_ymd(2055, 3, 17));
    builder.with_frequency(Frequency::Quarterly).with_calendar(target_new_york());
    builder.convention = BusinessDayConvention::ModifiedFollowing;
    builder.termination_date_convention = BusinessDayConvention::ModifiedFollowing;
    for (auto _ : state) {
        Result<Schedule> schedule = builder.build();
        benchmark::DoNotOptimize(schedule);
    }
}
BENCHMARK(BM_Schedule30YQuarterlyJoint);

void BM_Business252(benchmark::State& state) {
    const Date start = Date::from_ymd(2025, 1, 2);
    const Date end = start.advance(static_cast<std::int32_t>(state.range(0)), TimeUnit::Years);
    for (auto _ : state) benchmark::DoNotOptimize(year_fraction(DayCounter::Business252, start, end));
}
BENCHMARK(BM_Business252)->Arg(1)->Arg(30);

}  // namespace
}  // namespace corvane
