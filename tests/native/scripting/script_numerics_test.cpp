// The slopes that `mean`, `std` and `fif` record, against central finite
// differences, and the statistics reading an array without allocating.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "script_evaluation/script_numerics.hpp"

namespace {
// Allocations made on this thread while `counting` is set.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
}  // namespace

// Replaced for the whole program, matching malloc with free; the compiler cannot
// see that the pair matches.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (counting) ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace corvane {
namespace {

enum class Function { Mean, Std, Fif };

// An element of an array: a number, or none for a text (passed over by the
// statistics). fif takes four numbers: x, a, b, w.
using Operand = std::optional<double>;

struct SlopeCase {
    const char* name;
    Function function;
    std::vector<Operand> operands;
};

void PrintTo(const SlopeCase& c, std::ostream* out) { *out << c.name; }

DualFwd statistic_or_band(Function function, const std::vector<ScriptValue>& values) {
    switch (function) {
        case Function::Mean: return *script_mean(values);
        case Function::Std: return *script_standard_deviation(values);
        case Function::Fif: {
            const auto n = [&](std::size_t i) { return *values[i].as_number(); };
            return script_band_choice(n(0), n(1), n(2), n(3)).take();
        }
    }
    return {};
}

// The elements, each number entered as a tape variable when recording.
std::vector<ScriptValue> elements(const std::vector<Operand>& operands) {
    std::vector<ScriptValue> values;
    for (const Operand& x : operands) {
        values.push_back(x ? ScriptValue::number(DualFwd::variable(*x)) : ScriptValue::string("text"));
    }
    return values;
}

// The recorded slope to each operand (0 for a text).
std::vector<double> recorded_slopes(const SlopeCase& c) {
    start_recording();
    const std::vector<ScriptValue> values = elements(c.operands);
    const DualFwd result = statistic_or_band(c.function, values);
    std::vector<double> slopes(values.size(), 0.0);
    if (result.has_node()) {
        EXPECT_TRUE(result.backward().ok());
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (const DualFwd* x = values[i].as_number()) slopes[i] = x->adjoint().take();
        }
    }
    stop_recording();
    clear_tape();
    return slopes;
}

// (f(x_i + h) - f(x_i - h)) / 2h, with h relative to x_i.
double central_difference(const SlopeCase& c, std::size_t i) {
    const double x = *c.operands[i];
    const double h = 1e-6 * (x == 0.0 ? 1.0 : std::abs(x));
    std::vector<Operand> up = c.operands, down = c.operands;
    *up[i] += h;
    *down[i] -= h;
    const double f_up = statistic_or_band(c.function, elements(up)).v();
    const double f_down = statistic_or_band(c.function, elements(down)).v();
    return (f_up - f_down) / (2.0 * h);
}

class Slopes : public ::testing::TestWithParam<SlopeCase> {};

TEST_P(Slopes, MatchCentralDifferences) {
    const SlopeCase& c = GetParam();
    const std::vector<double> slopes = recorded_slopes(c);
    for (std::size_t i = 0; i < c.operands.size(); ++i) {
        if (!c.operands[i]) continue;
        const double fd = central_difference(c, i);
        EXPECT_NEAR(slopes[i], fd, 1e-6 * std::max(1.0, std::abs(fd))) << "operand " << i;
    }
}

constexpr Operand text = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    ScriptNumerics, Slopes,
    ::testing::Values(
        SlopeCase{"MeanOfThree", Function::Mean, {1.0, 2.0, 4.0}},
        SlopeCase{"MeanPassesTextsOver", Function::Mean, {1.5, text, -3.0, 7.0}},
        SlopeCase{"MeanOfHugeValues", Function::Mean, {1e300, -4e299, 7e299}},
        SlopeCase{"StdOfTwo", Function::Std, {1.0, 3.0}},
        SlopeCase{"StdOfFive", Function::Std, {0.5, -3.0, 2.0, 7.0, 1.25}},
        SlopeCase{"StdPassesTextsOver", Function::Std, {2.0, text, 5.0, -1.0}},
        SlopeCase{"StdOfEqualElements", Function::Std, {2.5, 2.5, 2.5}},
        SlopeCase{"StdOfOneElement", Function::Std, {4.0}},
        SlopeCase{"StdOfHugeValues", Function::Std, {1e300, -1.5e300, 4e299}},
        SlopeCase{"StdOfTinyValues", Function::Std, {1e-200, -3e-200, 2e-200}},
        SlopeCase{"FifAtTheCentre", Function::Fif, {0.0, 3.0, -2.0, 0.5}},
        SlopeCase{"FifInsideAbove", Function::Fif, {0.2, 3.0, 1.0, 1.0}},
        SlopeCase{"FifInsideBelow", Function::Fif, {-0.3, 3.0, 1.0, 1.0}},
        SlopeCase{"FifNearUpperEdge", Function::Fif, {0.499, 3.0, 1.0, 1.0}},
        SlopeCase{"FifNearLowerEdge", Function::Fif, {-0.499, 3.0, 1.0, 1.0}},
        SlopeCase{"FifAboveBand", Function::Fif, {0.7, 3.0, 1.0, 1.0}},
        SlopeCase{"FifBelowBand", Function::Fif, {-0.7, 3.0, 1.0, 1.0}},
        SlopeCase{"FifFallingSpread", Function::Fif, {0.1, -1.0, 2.0, 0.4}},
        SlopeCase{"FifWideBand", Function::Fif, {5.0, 10.0, 20.0, 100.0}}),
    [](const ::testing::TestParamInfo<SlopeCase>& info) { return std::string(info.param.name); });

// Where no difference can be taken: the step of width 0 at x = 0, an infinite
// width, and a NaN operand, which is the result.
TEST(ScriptNumerics, FifSlopesWhereTheBandDegenerates) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<Operand> operands;
        std::vector<double> slopes;
    };
    const Case cases[] = {
        {"step", {0.0, 3.0, 1.0, 0.0}, {0.0, 0.5, 0.5, 0.0}},
        {"infinite width", {0.3, 3.0, 1.0, inf}, {0.0, 0.5, 0.5, 0.0}},
        {"NaN operand", {0.3, nan, 1.0, 1.0}, {0.0, 1.0, 0.0, 0.0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recorded_slopes({c.name, Function::Fif, c.operands}), c.slopes) << c.name;
    }
}

// Per path of a simulation: once the tape holds its first blocks, neither statistic
// allocates for an array whose numbers fit in a node built in place.
TEST(ScriptNumerics, StatisticsDoNotAllocate) {
    for (const bool record : {false, true}) {
        if (record) start_recording();
        std::vector<Operand> operands{text};
        for (std::size_t i = 0; i < NodeBuilder::inline_capacity; ++i) operands.push_back(1.0 + 0.5 * i);
        const std::vector<ScriptValue> values = elements(operands);
        (void)script_standard_deviation(values);
        counting = true;
        const double mean = script_mean(values)->v();
        const double deviation = script_standard_deviation(values)->v();
        counting = false;
        EXPECT_EQ(allocations, 0u) << (record ? "recording" : "not recording");
        EXPECT_EQ(mean, 2.75);
        EXPECT_GT(deviation, 0.0);
        allocations = 0;
        stop_recording();
        clear_tape();
    }
}

}  // namespace
}  // namespace corvane
