// The smoothed evaluator: truth degrees of comparisons, blended if statements,
// weighted payments, its refusals, and the sensitivities the blend carries.
#include <gtest/gtest.h>

#include <cmath>

#include "script_eval_support.hpp"

namespace corvane {
namespace {

using testing::failure_text;
using testing::number;
using testing::prepare;
using testing::run_fuzzy;

// Keeps the recorder on for the length of one test, then stops it and clears the tape so that no
// nodes carry over into the next test.
class RecordingFuzzy : public ::testing::Test {
protected:
    void SetUp() override { start_recording(); }
    void TearDown() override {
        stop_recording();
        clear_tape();
    }
};

// With h = width / 2, the ramp is (x + h) / width held between 0 and 1, and the triangle is 1 -
// |x| / h held at 0 or above. For x = 0.5 and width 2.01 that gives 1.505 / 2.01 = 0.7488 and 1 -
// 0.5 / 1.005 = 0.5025.
TEST_F(RecordingFuzzy, SmoothingFunctions) {
    const double nan = std::nan("");
    struct Case {
        double x, width;
        double ramp, triangle;
        bool recorded;  // inside the band: tape nodes
    } cases[] = {
        {0.0, 1e-8, 0.5, 1.0, true},
        {0.5, 2.01, 0.7487562189054726, 0.50248756218905466, true},
        {-1.005, 2.01, 0.0, 0.0, true},  // exactly -h: the linear formula
        {1.005, 2.01, 1.0, 0.0, true},   // exactly +h
        {-1.0051, 2.01, 0.0, 0.0, false},
        {1.0051, 2.01, 1.0, 0.0, false},
        {-0.5, 2.01, 0.2512437810945274, 0.50248756218905466, true},
    };
    for (const Case& c : cases) {
        const DualFwd x = DualFwd::variable(c.x);
        const DualFwd ramp = fuzzy_ramp_width(x, c.width);
        const DualFwd triangle = fuzzy_triangle_width(x, c.width);
        EXPECT_NEAR(ramp.v(), c.ramp, 1e-15) << c.x;
        EXPECT_NEAR(triangle.v(), c.triangle, 1e-15) << c.x;
        // The value alone cannot show which formula ran: at -h and just beyond it the ramp is 0
        // both times, but only the point on the edge leaves a node.
        EXPECT_EQ(ramp.has_node(), c.recorded) << c.x;
        EXPECT_EQ(triangle.has_node(), c.recorded) << c.x;
        if (c.recorded) {
            // Only the ramp is run backward, so the adjoint of x holds its slope 1 / width with
            // nothing added from the triangle.
            ASSERT_TRUE(ramp.backward().ok());
            EXPECT_NEAR(x.adjoint().value(), 1.0 / c.width, 1e-15);
        }
    }
    // The triangle's slope follows the sign of x, -0 counting as non-negative.
    start_recording();
    // Width 2 gives h = 1, so the slope is +1 left of zero and -1 from zero on.
    const DualFwd below = DualFwd::variable(-0.5);
    ASSERT_TRUE(fuzzy_triangle_width(below, 2.0).backward().ok());
    EXPECT_EQ(below.adjoint().value(), 1.0);
    start_recording();
    // A choice made on the sign bit would give +1 here; comparing with zero gives -1.
    const DualFwd negative_zero = DualFwd::variable(-0.0);
    ASSERT_TRUE(fuzzy_triangle_width(negative_zero, 2.0).backward().ok());
    EXPECT_EQ(negative_zero.adjoint().value(), -1.0);

    // A NaN must come through as NaN and not be clamped to 0 or 1, which would look like a decided
    // condition.
    EXPECT_TRUE(std::isnan(fuzzy_ramp_width(DualFwd(nan), 1.0).v()));
    EXPECT_TRUE(std::isnan(fuzzy_triangle_width(DualFwd(nan), 1.0).v()));
}

// With `x = 0; if COND { x = 1; }` a blended x is the condition's truth degree.
TEST(FuzzyEvaluator, TruthDegreesOfConditions) {
    // The band is 2% of the larger operand, so 100.5 against 100 has width 2.01 and half width
    // 1.005, while 99.5 against 100 has width 2 and gives (-0.5 + 1) / 2 = 0.25. Near zero the
    // width is 1e-8 at the least, hence 1 - 4e-9 / 5e-9 = 0.2 further down. The word and
    // multiplies degrees, 0.5 * 0.25 = 0.125; or takes a + b - a * b, 0.75 - 0.125 = 0.625.
    const double ramp_half = (0.5 + 1.005) / 2.01;
    const double triangle_half = 1.0 - 0.5 / 1.005;
    struct Case {
        std::string condition;
        double degree;
    } cases[] = {
        {"100 > 100", 0.5},
        {"99.5 > 100", 0.25},
        {"99 > 100", 0.0},
        {"102 > 100", 1.0},
        {"100.5 > 100", ramp_half},
        {"100.5 >= 100", ramp_half},
        {"100 < 100.5", ramp_half},
        {"100 <= 100.5", ramp_half},
        {"100.5 == 100", triangle_half},
        {"100.5 != 100", 1.0 - triangle_half},
        {"100 > 100 and 99.5 > 100", 0.125},
        {"100 > 100 or 99.5 > 100", 0.625},
        {"0 == 0", 1.0},
        {"0 == 0.000000004", 0.2},
        {"0 == 0.000000005", 0.0},
        {"true", 1.0},
        {"false", 0.0},
        {"100 > 100 and true", 0.5},
    };
    for (const Case& c : cases) {
        const IndexedScript script = prepare("x = 0; if " + c.condition + " { x = 1; }");
        EXPECT_NEAR(number(run_fuzzy(script).variables, "x"), c.degree, 1e-12) << c.condition;
    }
}

// Inside the band both branches count: the result is degree * then value + (1 - degree) * else
// value, and a branch that does not assign x contributes the value x had before the if. For s =
// 99.5 and x = 5 without an else, that is 0.25 * 10 + 0.75 * 5 = 6.25. Outside the band just one
// branch has an effect.
TEST(FuzzyEvaluator, BlendedBranches) {
    struct Case {
        std::string code;
        std::string variable;
        double expected;
    } cases[] = {
        {"s = 99.5; x = 0; if s > 100 { x = 10; } else { x = 20; }", "x", 0.25 * 10 + 0.75 * 20},
        {"s = 99.5; x = 5; if s > 100 { x = 10; }", "x", 0.25 * 10 + 0.75 * 5},
        {"s = 99.5; x = 5; if s > 100 { } else { x = 20; }", "x", 0.25 * 5 + 0.75 * 20},
        // Nested: the inner if blends at its own level, the outer one again.
        {"s = 100; x = 0; if s > 100 { x = 1; if s > 100 { x = 2; } }", "x", 0.5 * (0.5 * 2 + 0.5 * 1)},
        // A decided if saves nothing, so a variable first written there is fine.
        {"s = 102; if s > 100 { y = 1; }", "y", 1.0},
        {"s = 99; if s > 100 { } else { y = 1; }", "y", 1.0},
        {"s = 102; x = [0]; if s > 100 { x.append(1); } y = x[1];", "y", 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(number(run_fuzzy(prepare(c.code)).variables, c.variable), c.expected, 1e-12) << c.code;
    }

    // Every script here has s = 100, a degree of 0.5, so the if is blended and not decided. The
    // same scripts with s = 102 would take the then branch alone and need no number to mix.
    const std::string blended_non_numbers[] = {
        "s = 100; if s > 100 { y = 1; }",                 // y holds no value when the blend saves it
        "s = 100; x = [0]; if s > 100 { x.append(1); }",  // an array in a blended if
        "s = 100; x = 0; if s > 100 { x = \"t\"; }",       // a text after the then branch
    };
    for (const std::string& code : blended_non_numbers) {
        EXPECT_EQ(failure_text(run_fuzzy(prepare(code)).variables),
                  "evaluating script event 0 dated 2025-01-01: Evaluation error: a variable assigned in an if branch "
                  "whose condition is smoothed must hold a number before and after it")
            << code;
    }
}

TEST(FuzzyEvaluator, ConditionFailures) {
    // Each failure is led by its event. Those raised by a comparison also give its operator and
    // position, while the last two rows fail in the if or the and itself and so have no such part.
    const std::string at = "evaluating script event 0 dated 2025-01-01: ";
    struct Case {
        std::string code;
        std::string expected;
    } cases[] = {
        // The operator and side as written, though the condition is rewritten as a difference against 0.
        {"t = \"a\"; if t > 1 { }",
         "comparison '>' at line 1, column 15: "
         "Evaluation error: comparison left side produced no numeric value ('>' expects a number, found a text)"},
        {"t = \"a\"; if 1 > t { }",
         "comparison '>' at line 1, column 15: "
         "Evaluation error: comparison right side produced no numeric value ('>' expects a number, found a text)"},
        {"a = [1];\nif 0 < a { }",
         "comparison '<' at line 2, column 6: "
         "Evaluation error: comparison right side produced no numeric value ('<' expects a number, found an array)"},
        {"a = [1]; if 0 >= a { }",
         "comparison '>=' at line 1, column 15: "
         "Evaluation error: comparison right side produced no numeric value ('>=' expects a number, found an array)"},
        {"a = [1]; if a <= 0 { }",
         "comparison '<=' at line 1, column 15: "
         "Evaluation error: comparison left side produced no numeric value ('<=' expects a number, found an array)"},
        {"a = [1]; if a != 0 { }",
         "comparison '!=' at line 1, column 15: "
         "Evaluation error: comparison left side produced no numeric value ('!=' expects a number, found an array)"},
        {"x = [1, 2]; if x { }", "Evaluation error: 'if' expects a boolean, found an array"},
        {"x = 1; if x and true { }", "Evaluation error: 'and' expects a boolean, found a number"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure_text(run_fuzzy(prepare(c.code)).variables), at + c.expected) << c.code;
    }
}

TEST_F(RecordingFuzzy, SensitivityThroughTheBlend) {
    // x = c * 10 + (1 - c) * 20 with c = (s - 100 + 1) / 2: dx/ds = (10 - 20) / 2.
    const IndexedScript script = prepare("s = 99.5; x = 0; if s > 100 { x = 10; } else { x = 20; }");
    // The run is kept whole because both the variables and the evaluator's state afterwards are
    // checked.
    auto run = run_fuzzy(script);
    ASSERT_TRUE(run.variables.ok());
    // This copy of s is taken before the backward pass and still reads the adjoint that the pass
    // leaves. The larger operand is the constant 100, so the band has width 2 at this point.
    const DualFwd s = *run.variables->at("s").as_number();
    ASSERT_TRUE(run.variables->at("x").as_number()->backward().ok());
    EXPECT_NEAR(s.adjoint().value(), -5.0, 1e-12);
    // After the event the evaluator must be back at its starting state: no open if, weight 1 and
    // no degrees left. A weight left below 1 would scale down payments made after the if.
    EXPECT_EQ(run.evaluator.if_depth(), 0u);
    EXPECT_EQ(run.evaluator.branch_weight().v(), 1.0);
    EXPECT_TRUE(run.evaluator.truth_degrees().empty());
}

// A payment is scaled by the product of the degrees of the branches around it. The variable
// receives amount * 0.9 / 1.2, so 100 adds 75 before weighting. In the nested case t = 99.8 has
// degree 0.4, its else branch 0.6, and 0.5 * 0.6 = 0.3 gives a claim of 30.
TEST(FuzzyEvaluator, WeightedPayments) {
    const EventMarketData data{{DualFwd(0.9), DualFwd(0.9)}, {}, {}, {}, DualFwd(1.2)};
    struct Case {
        std::string code;
        std::size_t filter;
        double claim;
        double x;
    } cases[] = {
        {"s = 99.5; x = 0; if s > 100 { x pays 100; }", 0, 25.0, 0.25 * 75.0},
        // Else branch of an inner blend (0.4) inside the then branch of an outer one (0.5).
        {"s = 100; t = 99.8; x = 0; if s > 100 { if t > 100 { } else { x pays 100; } }", 0, 30.0, 0.3 * 75.0},
        {"s = 102; x = 0; if s > 100 { x pays 100; } x pays 1;", 1, 1.0, 75.0 + 0.75},
    };
    for (const Case& c : cases) {
        const IndexedScript script = prepare(c.code);
        const ScriptScenario scenario = testing::uniform_scenario(script, data);
        FuzzyEvaluator evaluator = FuzzyEvaluator::prepare(script.variable_count, script.max_if_depth);
        // The evaluator is given the address of the scenario, so the scenario is a local that
        // lives until the end of the iteration.
        evaluator.set_scenario(&scenario);
        // The filter picks by position the payment whose claim is reported, counting from 0, and
        // does not hold back the others: in the last case the claim is 1 while x gets 75 + 0.75
        // from both payments.
        evaluator.set_payment_filter(c.filter);
        Result<ScriptVariables> variables = evaluator.evaluate_event(script);
        ASSERT_TRUE(variables.ok()) << c.code;
        ASSERT_TRUE(evaluator.claim_amount().has_value());
        // The claim is the weighted amount before the 0.9 / 1.2 factor, which is applied only to
        // what x receives.
        EXPECT_NEAR(evaluator.claim_amount()->v(), c.claim, 1e-9) << c.code;
        EXPECT_NEAR(number(variables, "x"), c.x, 1e-9) << c.code;
    }
}

}  // namespace
}  // namespace corvane
