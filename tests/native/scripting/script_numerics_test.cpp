// The statistics reading an array without allocating.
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

#include "scripting/visitors/script_numerics.hpp"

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

using Operand = std::optional<double>;
constexpr Operand text = std::nullopt;

// The elements, each number entered as a tape variable when recording.
std::vector<ScriptValue> elements(const std::vector<Operand>& operands) {
    std::vector<ScriptValue> values;
    for (const Operand& x : operands) {
        values.push_back(x ? ScriptValue::number(DualFwd::variable(*x)) : ScriptValue::string("text"));
    }
    return values;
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
