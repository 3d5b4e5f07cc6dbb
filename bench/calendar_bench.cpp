// Calendar adjust, advance and business-day counts. Each call is served from the
// calendar's precomputed business-day table, so its cost does not grow with the
// number of business days stepped over or counted: the "long over short" ratios
// printed by the Ratio benchmarks stay near 1.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "time/calendar.hpp"

namespace corvane {
namespace {

const char* const calendar_names[] = {
    "WeekendsOnly", "TARGET", "UnitedStates(Sofr)", "UnitedKingdom(Settlement)", "Brazil(Settlement)",
    "Japan", "JointCalendar(JoinHolidays,TARGET,UnitedStates(Sofr),UnitedKingdom(Settlement))"};

Calendar calendar_at(std::int64_t i) { return Calendar::from_str(calendar_names[i]).value(); }

// A spread of start dates over 2000-2029, weekends and holidays included.
std::vector<Date> start_dates() {
    std::vector<Date> dates;
    Date date = Date::from_ymd(2000, 1, 1);
    for (int i = 0; i < 1024; ++i) dates.push_back(date = date.add_days(10 + i % 7));
    return dates;
}

void BM_Adjust(benchmark::State& state) {
    const Calendar calendar = calendar_at(state.range(0));
    const std::vector<Date> dates = start_dates();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            calendar.adjust(dates[i++ & 1023], BusinessDayConvention::ModifiedFollowing));
    }
    state.SetLabel(calendar_names[state.range(0)]);
}
BENCHMARK(BM_Adjust)->DenseRange(0, 6);

// advance by n business days, for n from 1 to 2500 (about ten years).
void BM_AdvanceDays(benchmark::State& state) {
    const Calendar calendar = calendar_at(state.range(0));
    const auto n = static_cast<std::int32_t>(state.range(1));
    const std::vector<Date> dates = start_dates();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(calendar.advance(dates[i++ & 1023], n, TimeUnit::Days,
                                                  BusinessDayConvention::Following, false));
    }
    state.SetLabel(calendar_names[state.range(0)]);
}
BENCHMARK(BM_AdvanceDays)->ArgsProduct({{1, 5, 6}, {1, 20, 2500}});

void BM_AdvanceMonths(benchmark::State& state) {
    const Calendar calendar = calendar_at(state.range(0));
    const std::vector<Date> dates = start_dates();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(calendar.advance(dates[i++ & 1023], 6, TimeUnit::Months,
                                                  BusinessDayConvention::ModifiedFollowing, true));
    }
    state.SetLabel(calendar_names[state.range(0)]);
}
BENCHMARK(BM_AdvanceMonths)->DenseRange(0, 6);

// business_days_between over a span of the given number of calendar days.
void BM_BusinessDaysBetween(benchmark::State& state) {
    const Calendar calendar = calendar_at(state.range(0));
    const std::int64_t span = state.range(1);
    const std::vector<Date> dates = start_dates();
    std::size_t i = 0;
    for (auto _ : state) {
        const Date from = dates[i++ & 1023];
        benchmark::DoNotOptimize(calendar.business_days_between(from, from.add_days(span), true, false));
    }
    state.SetLabel(calendar_names[state.range(0)]);
}
BENCHMARK(BM_BusinessDaysBetween)->ArgsProduct({{1, 4}, {7, 36500}});

// Parsing a joint calendar combines its members' tables once.
void BM_BuildJointCalendar(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(calendar_at(6));
}
BENCHMARK(BM_BuildJointCalendar);

// Times `calls` calls of f and returns nanoseconds per call.
template <class F>
double time_per_call(F&& f, int calls) {
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < calls; ++k) f(k);
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(stop - start).count() / calls;
}

// One run, two step lengths: the cost of advancing 2500 business days over the
// cost of advancing one, and of counting over a century over counting a week.
void BM_Ratio(benchmark::State& state) {
    const Calendar calendar = calendar_at(state.range(0));
    const std::vector<Date> dates = start_dates();
    double advance_ratio = 0.0, count_ratio = 0.0;
    for (auto _ : state) {
        auto advance = [&](std::int32_t n) {
            return time_per_call([&](int k) {
                benchmark::DoNotOptimize(calendar.advance(dates[k & 1023], n, TimeUnit::Days,
                                                          BusinessDayConvention::Following, false));
            }, 20000);
        };
        auto count = [&](std::int64_t span) {
            return time_per_call([&](int k) {
                const Date from = dates[k & 1023];
                benchmark::DoNotOptimize(calendar.business_days_between(from, from.add_days(span), true, false));
            }, 20000);
        };
        advance_ratio = advance(2500) / advance(1);
        count_ratio = count(36500) / count(7);
    }
    state.counters["advance_2500_over_1"] = advance_ratio;
    state.counters["count_100y_over_1w"] = count_ratio;
    state.SetLabel(calendar_names[state.range(0)]);
}
BENCHMARK(BM_Ratio)->DenseRange(1, 6)->Iterations(3);

}  // namespace
}  // namespace corvane
