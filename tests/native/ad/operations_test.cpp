// Every operation and composite: one node per call, and the gradient a sweep gives
// equals central finite differences of the value.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ad/composites.hpp"
#include "ad/expression.hpp"
#include "ad/forward.hpp"

namespace corvane {
namespace {

using Args = std::vector<DualFwd>;

// One row of the table: inputs become tape variables a[0], a[1] and so on in order, and op must
// record exactly one node from them. The name ends up in the test's own name, so it must be unique
// and hold only letters, digits and underscores.
struct OperationCase {
    std::string name;
    std::vector<double> inputs;
    std::function<DualFwd(const Args&)> op;
};

// The plain value of the operation at x, used for the finite differences. Recording is off, so the
// arguments are constants and the repeated calls leave the tape as it is.
double value_at(const OperationCase& c, const std::vector<double>& x) {
    stop_recording();
    Args args(x.begin(), x.end());
    return c.op(args).v();
}

// A node assembled by an edge builder over the shape's value.
template <class Push>
DualFwd built(double value, Push push) {
    Tape& tape = this_thread_tape();
    // value_at runs the same operation while recording is off; there the value alone is wanted and
    // push is not called.
    if (!tape.recording()) return DualFwd(value);
    NodeBuilder node(tape);
    // The value and the edges come from separate places: finite differences see only the value and
    // the sweep only the edges, so an edge that does not fit the value shows up as a mismatch.
    push(node);
    return DualFwd(value, record_tape_node(node));
}

// The table behind the parameterised test. Inputs must sit away from kinks, where a central
// difference would straddle two slopes: max and min take 1.3 and 2.5, far more than one step
// apart. The three clamped_ramp rows differ only in their first input.
std::vector<OperationCase> operation_cases() {
    // The constants are captured by value because the lambdas outlive this function's locals.
    // Being plain doubles they have no adjoint, so no gradient is checked for them.
    const double k(1.7), k1(0.6), k2(-1.3), k3(0.4), k4(2.2);
    return {
        {"add", {1.5, -2.0}, [](const Args& a) { return a[0] + a[1]; }},
        {"sub", {1.5, -2.0}, [](const Args& a) { return a[0] - a[1]; }},
        {"mul", {1.5, -2.0}, [](const Args& a) { return a[0] * a[1]; }},
        {"div", {1.5, -2.0}, [](const Args& a) { return a[0] / a[1]; }},
        {"square", {3.0}, [](const Args& a) { return a[0] * a[0]; }},
        {"neg", {1.5}, [](const Args& a) { return -a[0]; }},
        {"add_const", {1.5}, [](const Args& a) { return 2.0 + a[0]; }},
        {"const_sub", {1.5}, [](const Args& a) { return 2.0 - a[0]; }},
        {"const_div", {1.5}, [](const Args& a) { return 2.0 / a[0]; }},
        {"div_const", {1.5}, [](const Args& a) { return DualFwd::from_div_const(a[0], 4.0); }},
        {"scale", {1.5}, [k](const Args& a) { return record_scale_expr(k, a[0]); }},
        {"exp", {0.3}, [](const Args& a) { return exp(a[0]); }},
        {"ln", {0.3}, [](const Args& a) { return log(a[0]); }},
        {"sqrt", {0.3}, [](const Args& a) { return sqrt(a[0]); }},
        {"powf", {1.3}, [](const Args& a) { return record_powf_expr(a[0], 2.5); }},
        {"pow", {1.3, 2.5}, [](const Args& a) { return DualFwd::pow(a[0], a[1]); }},
        {"max", {1.3, 2.5}, [](const Args& a) { return DualFwd::max(a[0], a[1]); }},
        {"min", {1.3, 2.5}, [](const Args& a) { return DualFwd::min(a[0], a[1]); }},
        {"add_assign", {1.3, 2.5}, [](const Args& a) { DualFwd s = a[0]; s += a[1]; return s; }},
        {"sub_assign", {1.3, 2.5}, [](const Args& a) { DualFwd s = a[0]; s -= a[1]; return s; }},
        {"mul_assign", {1.3, 2.5}, [](const Args& a) { DualFwd s = a[0]; s *= a[1]; return s; }},
        {"div_assign", {1.3, 2.5}, [](const Args& a) { DualFwd s = a[0]; s /= a[1]; return s; }},
        {"add_assign_mul_div", {1.3, 2.5, -0.7, 1.9},
         [](const Args& a) { DualFwd s = a[0]; s.add_assign_mul_div(a[1], a[2], a[3]); return s; }},
        {"add_assign_deviation_product", {1.3, 2.5, -0.7, 1.9, 0.4},
         [](const Args& a) {
             DualFwd s = a[0];
             s.add_assign_deviation_product(a[1], a[2], a[3], a[4], 3.0);
             return s;
         }},
        {"add_scaled", {1.3, 2.5}, [k](const Args& a) { return record_add_scaled(a[0], k, a[1]); }},
        {"sub_scaled", {1.3, 2.5}, [k](const Args& a) { return record_sub_scaled(a[0], k, a[1]); }},
        {"mul_mul", {1.3, 2.5, -0.7}, [](const Args& a) { return record_mul_mul(a[0], a[1], a[2]); }},
        {"product4", {1.3, 2.5, -0.7, 0.9},
         [](const Args& a) { return record_product4_expr(a[0], a[1], a[2], a[3]); }},
        {"mul_div", {2.0, 3.0, 4.0}, [](const Args& a) { return record_mul_div_expr(a[0], a[1], a[2]); }},
        {"product3_div", {1.3, 2.5, -0.7, 0.9},
         [](const Args& a) { return record_product3_div_expr(a[0], a[1], a[2], a[3]); }},
        {"add_div", {1.3, 2.5, -0.7}, [](const Args& a) { return record_add_div_expr(a[0], a[1], a[2]); }},
        {"sub_div", {1.3, 2.5, -0.7}, [](const Args& a) { return record_sub_div_expr(a[0], a[1], a[2]); }},
        {"add_mul", {1.3, 2.5, -0.7}, [](const Args& a) { return record_add_mul_expr(a[0], a[1], a[2]); }},
        {"sum_mul", {1.3, 2.5, -0.7}, [](const Args& a) { return record_sum_mul_expr(a[0], a[1], a[2]); }},
        {"sum_sub_product", {1.3, 2.5, -0.7, 0.9},
         [](const Args& a) { return record_sum_sub_product_expr(a[0], a[1], a[2], a[3]); }},
        {"product_difference", {1.3, 2.5, -0.7, 0.9},
         [](const Args& a) { return record_product_difference_expr(a[0], a[1], a[2], a[3]); }},
        {"product_sub", {1.3, 2.5, -0.7},
         [](const Args& a) { return record_product_sub_expr(a[0], a[1], a[2]); }},
        {"scaled_sub_product", {1.3, 2.5, -0.7},
         [k](const Args& a) { return record_scaled_sub_product_expr(k, a[0], a[1], a[2]); }},
        {"scaled_product", {1.3, 2.5}, [k](const Args& a) { return record_scaled_product_expr(k, a[0], a[1]); }},
        {"scaled2_product", {1.3, 2.5},
         [k1, k2](const Args& a) { return record_scaled2_product_expr(k1, k2, a[0], a[1]); }},
        {"add_scaled_product", {1.3, 2.5, -0.7},
         [k1, k2](const Args& a) { return record_add_scaled_product_expr(a[0], k1, k2, a[1], a[2]); }},
        {"add_scaled_ratio", {1.3, 2.5, -0.7},
         [k](const Args& a) { return record_add_scaled_ratio_expr(a[0], k, a[1], a[2]); }},
        {"diff_mul", {1.3, 2.5, -0.7}, [](const Args& a) { return record_diff_mul_expr(a[0], a[1], a[2]); }},
        {"add_diff_mul", {1.3, 2.5, -0.7, 0.9},
         [](const Args& a) { return record_add_diff_mul_expr(a[0], a[1], a[2], a[3]); }},
        {"sub_scaled_diffs", {1.3, 2.5, -0.7, 0.9, 0.2},
         [k1, k2](const Args& a) { return record_sub_scaled_diffs_expr(a[0], k1, a[1], a[2], k2, a[3], a[4]); }},
        {"product_sum_mul", {1.3, 2.5, -0.7, 0.9, 0.2},
         [](const Args& a) { return record_product_sum_mul_expr(a[0], a[1], a[2], a[3], a[4]); }},
        {"scale2", {1.3}, [k1, k2](const Args& a) { return record_scale2_expr(k1, k2, a[0]); }},
        {"shift_div", {1.3}, [k](const Args& a) { return record_shift_div_expr(a[0], 0.25, k); }},
        {"ratio_shift_div", {1.3, 2.5}, [k](const Args& a) { return record_ratio_shift_div_expr(a[0], a[1], 0.25, k); }},
        {"scaled2_shifted_product", {1.3, 2.5},
         [k1, k2](const Args& a) { return record_scaled2_shifted_product_expr(k1, k2, a[0], a[1], 0.25); }},
        {"shifted_product4", {1.3, 2.5, -0.7, 0.9},
         [](const Args& a) { return record_shifted_product4_expr(a[0], a[1], 0.25, a[2], a[3]); }},
        {"sqrt_div_const", {1.3}, [k](const Args& a) { return record_sqrt_div_const_expr(a[0], k); }},
        {"log_ratio_add", {1.3, 2.5, -0.7, 0.9},
         [k](const Args& a) { return record_log_ratio_add_expr(a[0], a[1], k, a[2], a[3]); }},
        {"neg_log_ratio_div", {1.3, 2.5}, [k](const Args& a) { return record_neg_log_ratio_div_expr(a[0], a[1], k); }},
        {"log_ratio_quotient", {1.3, 2.5, -0.7, 0.9, 1.1},
         [k](const Args& a) { return record_log_ratio_quotient_expr(a[0], a[1], k, a[2], a[3], a[4]); }},
        {"black_d1", {1.3, 0.2, 0.8},
         [k1, k2, k3, k4](const Args& a) { return record_black_d1_expr(a[0], k1, k2, a[1], k3, k4, a[2]); }},
        {"linear_interp", {1.4, 1.0, 0.5, 2.0, 0.9},
         [](const Args& a) { return record_linear_interp_expr(a[0], a[1], a[2], a[3], a[4]); }},
        {"log_linear", {1.4, 1.0, 0.9, 2.0, 0.8},
         [](const Args& a) { return record_log_linear_expr(a[0], a[1], a[2], a[3], a[4]); }},
        {"clamped_ramp_middle", {0.01, 2.0, 0.5, 0.1},
         [](const Args& a) { return record_clamped_ramp_expr(a[0], a[1], a[2], a[3]); }},
        {"clamped_ramp_low", {-1.0, 2.0, 0.5, 0.1},
         [](const Args& a) { return record_clamped_ramp_expr(a[0], a[1], a[2], a[3]); }},
        {"clamped_ramp_high", {1.0, 2.0, 0.5, 0.1},
         [](const Args& a) { return record_clamped_ramp_expr(a[0], a[1], a[2], a[3]); }},
        {"probabilistic_sum", {0.3, 0.6},
         [](const Args& a) {
             // The last argument is worked out here from the raw values, 0.3 + 0.6 - 0.18 = 0.72,
             // and again at every bumped input, since op runs anew. The partials of this
             // expression are 1 - 0.6 = 0.4 and 1 - 0.3 = 0.7.
             return record_probabilistic_sum_expr(a[0], a[1], a[0].value() + a[1].value() - a[0].value() * a[1].value());
         }},
        {"mul_complement", {0.3, 0.6},
         [](const Args& a) {
             return record_mul_complement_expr(a[0], a[1], a[0].value() * (1.0 - a[1].value()));
         }},
        {"dual_lerp", {0.3, 0.6}, [](const Args& a) { return dual_lerp(a[0], a[1], 0.3); }},
        // An expression record kept in a variable past the full expression that
        // built its parts, then materialised.
        {"stored_record", {0.3, 0.6},
         [](const Args& a) {
             // a[0] is used twice, as a factor and as the divisor, so its adjoint has to gather
             // both: 2 - e^2 * 0.6 / 0.09, about -47.26. The one towards a[1] is e^2 / 0.3, about
             // 24.63.
             const auto record = expr::sum(expr::prod(expr::act(a[0]), expr::con(2.0)),
                                           expr::exp_of(expr::quot(expr::act(a[1]), expr::act(a[0]))));
             // The single-node count in the test holds only if building the record adds nothing to
             // the tape and the whole shape is recorded here at once.
             return expr::materialize(record);
         }},
        {"push_add_edges", {0.3, 0.6},
         [](const Args& a) { return built(a[0].value() + a[1].value(), [&](NodeBuilder& n) { push_add_edges(n, a[0], a[1], 1.0); }); }},
        {"push_sub_edges", {0.3, 0.6},
         [](const Args& a) { return built(a[0].value() - a[1].value(), [&](NodeBuilder& n) { push_sub_edges(n, a[0], a[1], 1.0); }); }},
        {"push_mul_edges", {0.3, 0.6},
         [](const Args& a) { return built(a[0].value() * a[1].value(), [&](NodeBuilder& n) { push_mul_edges(n, a[0], a[1], 1.0); }); }},
        {"push_div_edges", {0.3, 0.6},
         [](const Args& a) { return built(a[0].value() / a[1].value(), [&](NodeBuilder& n) { push_div_edges(n, a[0], a[1], 1.0); }); }},
        {"push_div_const_edges", {0.3},
         [k](const Args& a) { return built(a[0].value() / k, [&](NodeBuilder& n) { push_div_const_edges(n, a[0], k, 1.0); }); }},
        {"push_sub_div_const_edges", {0.3, 0.6},
         [k](const Args& a) {
             return built(a[0].value() - a[1].value() / k, [&](NodeBuilder& n) { push_sub_div_const_edges(n, a[0], a[1], k, 1.0); });
         }},
        {"push_mul_mul_edges", {0.3, 0.6, 1.1},
         [](const Args& a) {
             // Each partial is the product of the other two inputs: 0.66, 0.33 and 0.18.
             return built(a[0].value() * a[1].value() * a[2].value(), [&](NodeBuilder& n) { push_mul_mul_edges(n, a[0], a[1], a[2], 1.0); });
         }},
        {"push_mul_div_edges", {0.3, 0.6, 1.1},
         [](const Args& a) {
             // The partials are 0.6 / 1.1, 0.3 / 1.1 and -0.18 / 1.21, or about 0.545, 0.273 and
             // -0.149.
             return built(a[0].value() * a[1].value() / a[2].value(), [&](NodeBuilder& n) { push_mul_div_edges(n, a[0], a[1], a[2], 1.0); });
         }},
        {"push_diff_mul_edges", {0.3, 0.6, 1.1},
         [](const Args& a) {
             return built((a[0].value() - a[1].value()) * a[2].value(), [&](NodeBuilder& n) { push_diff_mul_edges(n, a[0], a[1], a[2], 1.0); });
         }},
        {"push_add_scaled_edges", {0.3, 0.6},
         [k](const Args& a) {
             return built(a[0].value() + k * a[1].value(), [&](NodeBuilder& n) { push_add_scaled_edges(n, a[0], k, a[1], 1.0); });
         }},
        {"push_shifted_product_edges", {0.3, 0.6},
         [](const Args& a) {
             // The shift 0.25 is a constant inside the second factor, so the partials are 0.35 and
             // 0.3.
             return built(a[0].value() * (a[1].value() - 0.25), [&](NodeBuilder& n) { push_shifted_product_edges(n, a[0], a[1], 0.25, 1.0); });
         }},
        {"push_scale2_edges", {0.3},
         [k1, k2](const Args& a) { return built(k1 * (k2 * a[0].value()), [&](NodeBuilder& n) { push_scale2_edges(n, k1, k2, a[0], 1.0); }); }},
    };
}

class OperationTest : public ::testing::TestWithParam<OperationCase> {};

// Records the operation once, sweeps back from its result and compares each input's adjoint with a
// central difference of the value. The leaves come first, then the node count, then the operation,
// and the adjoints are copied out before value_at runs.
TEST_P(OperationTest, OneNodeAndGradientMatchesCentralDifferences) {
    const OperationCase& c = GetParam();
    start_recording();
    Args args;
    for (double x : c.inputs) args.push_back(DualFwd::variable(x));
    // Taken after the leaves are on the tape, so the check below sees only what the operation
    // adds.
    const std::size_t before = tape_node_count();
    const DualFwd y = c.op(args);
    EXPECT_EQ(tape_node_count(), before + 1) << "one node per operation";
    stop_recording();
    // Fatal on failure, because the loop below dereferences the adjoints that the sweep fills in.
    ASSERT_TRUE(y.backward().ok());
    std::vector<double> adjoints;
    for (const DualFwd& a : args) adjoints.push_back(*a.adjoint());
    for (std::size_t i = 0; i < c.inputs.size(); ++i) {
        // The step grows with inputs above 1 in size and does not drop below 1e-6: 3.0 gives 3e-6,
        // 0.01 gives 1e-6.
        const double h = 1e-6 * std::max(1.0, std::abs(c.inputs[i]));
        std::vector<double> up = c.inputs, down = c.inputs;
        up[i] += h;
        down[i] -= h;
        // Stepping both ways cancels the second-order term. For square at 3 it gives 12h / 2h = 6.
        const double fd = (value_at(c, up) - value_at(c, down)) / (2 * h);
        // Absolute 1e-6 for gradients up to 1 in size, relative beyond: a gradient of -47.26 may
        // be off by about 4.7e-5.
        EXPECT_NEAR(adjoints[i], fd, 1e-6 * std::max(1.0, std::abs(fd))) << "input " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(AllOperations, OperationTest, ::testing::ValuesIn(operation_cases()),
                         [](const auto& info) { return info.param.name; });

// Reads the partials stored on the tape directly, without a sweep, so their values, the order of
// the parents and the edges with partial 0 are pinned down to 1e-14.
TEST(OperationPartials, RecordedPartialsOfKnownShapes) {
    start_recording();
    const DualFwd a = DualFwd::variable(6.0), b = DualFwd::variable(3.0), c = DualFwd::variable(4.0);
    const Tape& tape = this_thread_tape();
    struct Row {
        DualFwd result;
        std::vector<double> partials;
    };
    // a * a keeps two edges of 6 instead of one of 12. For 2 * 3 / 4 the partials are 3/4, 2/4 and
    // -6/16. A tie in max gives 0 to both sides, and the losing side of min keeps its edge with
    // partial 0. pow(2, 3) gives 3 * 2^2 = 12 and 2^3 * ln 2, about 5.545.
    const Row rows[] = {
        {a / b, {1.0 / 3.0, -2.0 / 3.0}},
        {a * a, {6.0, 6.0}},
        {record_mul_div_expr(DualFwd::variable(2.0), b, c), {0.75, 0.5, -0.375}},
        {DualFwd::max(b, DualFwd::variable(3.0)), {0.0, 0.0}},
        {DualFwd::min(DualFwd::variable(2.0), DualFwd::variable(5.0)), {1.0, 0.0}},
        {DualFwd::pow(DualFwd::variable(2.0), DualFwd::variable(3.0)), {12.0, 5.545177444479561}},
        {exp(DualFwd::variable(0.0)), {1.0}},
        {record_sqrt(DualFwd::variable(4.0)), {0.25}},
    };
    for (const Row& row : rows) {
        const TapeNode& node = tape.node(row.result.node().slot);
        // Fatal, so the loop below does not read past the partials the node has.
        ASSERT_EQ(node.parent_count, row.partials.size());
        for (std::size_t i = 0; i < row.partials.size(); ++i) {
            EXPECT_NEAR(node.partials[i], row.partials[i], 1e-14);
        }
    }
    stop_recording();
}

TEST(OperationValues, PowerMaxMinAndLogarithmRules) {
    stop_recording();
    const double nan = std::nan("");
    // The pow results here are those of exp(b * ln a): 2^3 misses 8 by rounding, a negative base
    // is NaN even with a whole exponent, 0^0 is NaN from 0 * -infinity, and 0^2 is exp(-infinity)
    // = 0.
    EXPECT_EQ(DualFwd::pow(2.0, 3.0).v(), 7.999999999999998);
    EXPECT_TRUE(std::isnan(DualFwd::pow(-2.0, 2.0).v()));
    EXPECT_TRUE(std::isnan(DualFwd::pow(0.0, 0.0).v()));
    EXPECT_EQ(DualFwd::pow(0.0, 2.0).v(), 0.0);
    // max and min drop a NaN first argument and return the other one.
    EXPECT_EQ(DualFwd::max(DualFwd(nan), 1.0).v(), 1.0);
    EXPECT_EQ(DualFwd::min(DualFwd(nan), 1.0).v(), 1.0);
    EXPECT_EQ(log(DualFwd(0.0)).v(), -INFINITY);
    EXPECT_TRUE(std::isnan(log(DualFwd(-1.0)).v()));
}

// Whether a result gets a node depends on the recording state at the time of the call, not on
// whether the inputs have nodes.
TEST(OperationRecording, ResultsAreConstantsWhileNotRecordingAndLeavesOtherwise) {
    start_recording();
    const DualFwd a = DualFwd::variable(1.0), b = DualFwd::variable(2.0);
    stop_recording();
    const std::size_t count = tape_node_count();
    const DualFwd s = a + b;
    EXPECT_EQ(s.v(), 3.0);
    EXPECT_FALSE(s.has_node());
    EXPECT_EQ(tape_node_count(), count);

    start_recording();
    // Two constants added while recording still give a node, but one without parents, since
    // neither has a node to point to.
    const DualFwd c = DualFwd(1.0) + DualFwd(2.0);
    ASSERT_TRUE(c.has_node());
    EXPECT_EQ(this_thread_tape().node(c.node().slot).parent_count, 0u);

    DualFwd x = DualFwd::variable(1.0);
    const DualFwd y = DualFwd::variable(2.0);
    // Saved before the += moves x to its new node; the checks below then show that the new node
    // points back to the old x first and to y second.
    const TapeLink old = x.node();
    x += y;
    const TapeNode& node = this_thread_tape().node(x.node().slot);
    ASSERT_EQ(node.parent_count, 2u);
    EXPECT_EQ(node.parents[0], old.slot);
    EXPECT_EQ(node.parents[1], y.node().slot);
    stop_recording();
}

}  // namespace
}  // namespace corvane
