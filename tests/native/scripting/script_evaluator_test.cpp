// The crisp evaluator, and the smoothed one on the same scripts where both give
// one meaning: arithmetic, built-ins, arrays, loops, assignments, the messages of
// failing scripts, market look-ups and payments, and the recorded tape.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "foundation/text/float_text.hpp"
#include "script_eval_support.hpp"
#include "script_evaluation/event_drivers.hpp"

namespace corvane {
namespace {

using testing::failure_text;
using testing::number;
using testing::prepare;
using testing::run_crisp;
using testing::run_fuzzy;
using testing::script_reference;

// Builds one text for a script value so that a table row can state its expectation as a plain
// string. Arrays recurse, so [[1, 2], [3]] prints with its nesting, and texts are quoted so that
// the text "1" cannot pass for the number 1.
std::string value_text(const ScriptValue& value) {
    switch (value.tag()) {
        case ScriptValue::Tag::Bool: return *value.as_bool() ? "true" : "false";
        case ScriptValue::Tag::Number: return plain_float(value.as_number()->v());
        case ScriptValue::Tag::String: return "\"" + *value.as_string() + "\"";
        case ScriptValue::Tag::Array: {
            std::string out = "[";
            for (const ScriptValue& element : *value.as_array()) {
                // The text starts as "[", so a size above 1 means an element is already there and
                // a separator is due: [1, 2] grows as "[", "[1", "[1, 2".
                out += (out.size() > 1 ? ", " : "") + value_text(element);
            }
            return out + "]";
        }
        case ScriptValue::Tag::Empty: return "Empty";
    }
    // Reached only if the tag holds none of the values above. The switch has no default, so a
    // compiler can warn when a new tag lacks a case.
    return {};
}

// The variable's text, or the error's text.
std::string outcome(const Result<ScriptVariables>& variables, const std::string& name) {
    // A failed run gives its error text whatever variable was asked for, so one expected column
    // can hold either a value or a message.
    if (!variables) return variables.error().to_string();
    // A name the script does not have gives "absent", which keeps it apart from a variable that
    // exists and holds Empty.
    const auto found = variables->find(name);
    return found == variables->end() ? "absent" : value_text(found->second);
}

// The outcome of a run, internal faults included.
template <class Runner>
std::string guarded(Runner runner, const std::string& name) {
    // The runner is called inside the try block, so an InternalFault thrown during evaluation
    // becomes a text that fails the comparison of its own row and lets the remaining rows run.
    // Other exceptions pass through.
    try {
        return outcome(runner().variables, name);
    } catch (const InternalFault& fault) {
        return std::string("internal fault: ") + fault.what();
    }
}

// One table row: the script, the variable to read afterwards, and the text that outcome() should
// give under each evaluator. The "=" default is a marker resolved by the loops that read the fuzzy
// field; some tables expect one result from both evaluators and compare both with crisp.
struct Case {
    std::string code;
    std::string variable;
    std::string crisp;
    std::string fuzzy = "=";  // the same as crisp
};

// Each script runs under both evaluators. The results are compared as text, so a difference in the
// last digit shows: pow(2, 3) goes through exp(3 ln 2) and is expected as 7.999999999999998, not
// 8.
TEST(ScriptEvaluator, ValuesOfScripts) {
    const std::string at = "evaluating script event 0 dated 2025-01-01: ";
    // Rules the rows pin down: bounds and indices round to the nearest whole number with halves
    // away from zero (0.5 to 1, -0.5 to -1, 1.5 to 2); a negative index reads the first element,
    // while one past the end fails. mean skips elements that are not numbers, so [1, "x", 3] gives
    // 2. std divides by the count: [1, 3] has mean 2 and squared deviations 1 and 1, hence 1.
    // Arrays behave as values, so appending to b leaves a alone. A loop variable keeps its last
    // value after the loop.
    const Case cases[] = {
        {"x = 3; y = x * 2;", "y", "6"},
        {"x = 7 / 2 - 1 + -2;", "x", "0.5"},
        {"x = 1 / 0;", "x", "inf"},
        {"x = ln(0);", "x", "-inf"},
        {"x = pow(2, 3);", "x", "7.999999999999998"},
        {"x = exp(0) + ln(1);", "x", "1"},
        {"x = min(1, 2) + max(1, 2);", "x", "3"},
        {"x = max(5, 1, 3) + min(1, 5, 0.5) * 10;", "x", "10"},
        {"x = fif(0, 10, 20, 1);", "x", "15"},
        {"x = fif(0.5, 10, 20, 1);", "x", "10"},
        {"x = fif(-0.5, 10, 20, 1);", "x", "20"},
        {"x = range(1, 3);", "x", "[1, 2, 3]"},
        {"x = range(3, 1);", "x", "[]"},
        {"x = range(0.5, 2.4);", "x", "[1, 2]"},
        {"x = range(-0.5, 0);", "x", "[-1, 0]"},
        {"a = [10, 20, 30]; x = a[1];", "x", "20"},
        {"a = [10, 20, 30]; x = a[1.5];", "x", "30"},
        {"a = [10, 20, 30]; x = a[-1];", "x", "10"},
        {"a = [10, 20, 30]; x = a[3];", "x", at + "Evaluation error: Array index 3 is out of bounds for 3 elements"},
        {"a = [[1, 2], [3]]; x = a[0][1];", "x", "2"},
        {"x = [1, \"x\", 3].mean();", "x", "2"},
        {"x = [].mean();", "x", at + "Evaluation error: mean of empty array",
         at + "Evaluation error: statistic of empty array (mean)"},
        {"x = [\"x\"].std();", "x", at + "Evaluation error: std of empty array",
         at + "Evaluation error: statistic of empty array (std)"},
        {"x = [1, 3].std();", "x", "1"},
        {"x.append(1);", "x", "[1]"},
        {"y = 2; y.append(1);", "y", at + "Evaluation error: Append on non-array"},
        {"a = [1]; b = a; b.append(3);", "a", "[1]"},
        {"a = [1]; b = a; b.append(3);", "b", "[1, 3]"},
        {"x = cvg(\"2024-01-01\", \"2024-07-01\", \"Actual360\");", "x", plain_float(182.0 / 360.0)},
        {"s = 0; for i in range(1, 3) { s = s + i; }", "s", "6"},
        {"s = 0; for i in range(1, 3) { s = s + i; }", "i", "3"},
        {"n = 5; s = 0; for i in n { s = 1; }", "s", at + "Evaluation error: 'for' expects an array, found a number"},
        {"x = true;", "x", "true"},
        {"x = \"a\";", "x", "\"a\""},
        {"x = [1, 2];", "x", "[1, 2]"},
        {"x = a != b;", "x", at + "comparison '!=' at line 1, column 7: Value not set error: Variable a not initialized"},
        {"a = 1; b = 2; x = a != b;", "x", "true"},
        {"b = true; v = 1 > b;", "v",
         at + "comparison '>' at line 1, column 17: Evaluation error: '>' expects a number, found a boolean"},
        {"x = y + 1;", "x", at + "Value not set error: Variable y not initialized"},
        {"x = 1; x += 2; x *= 3; x -= 1; x /= 4;", "x", "2"},
        {"\"left\"; x = 1;", "x", "1"},  // what an expression statement leaves is dropped
        {"true; [1]; x = 1 + 2;", "x", "3"},
        {"s = 1 + 1 + 1 - 1 + 1 - 1 - 1 + 4;", "s", "5"},  // a flat chain of + and -
        {"x = 1;", "y", "absent"},
    };
    for (const Case& c : cases) {
        const IndexedScript script = prepare(c.code);
        EXPECT_EQ(guarded([&] { return run_crisp(script); }, c.variable), c.crisp) << c.code;
        // The marker "=" is replaced by the crisp text here; only rows whose wording or value
        // differs carry a fuzzy text of their own.
        EXPECT_EQ(guarded([&] { return run_fuzzy(script); }, c.variable), c.fuzzy == "=" ? c.crisp : c.fuzzy)
            << c.code;
    }
}

// Crisp and smoothed meanings of the same conditions.
TEST(ScriptEvaluator, Conditions) {
    // In the smoothed evaluator a condition has a degree of truth and an if mixes its branches by
    // it. With a = b = 1, a > b holds to degree 0.5, so x is 0.5 * 1 + 0.5 * 2 = 1.5. In "2 < 1 or
    // 1 >= 1" the degrees 0 and 0.5 combine to 0.5, mixing 1 with the earlier x = 0. The literal
    // 1.0000000000000002 is the next double after 1, which only the crisp evaluator tells apart;
    // 1.0000000000000001 already reads as 1. Comparisons stored in a variable stay plain booleans.
    const Case cases[] = {
        {"a = 1; b = 1; x = 0; if a > b { x = 1; } else { x = 2; }", "x", "2", "1.5"},
        {"a = 1; b = 1.0000000000000002; x = 0; if a == b { x = 1; }", "x", "0", "1"},
        {"a = 1; b = 1.0000000000000002; x = 0; if a != b { x = 1; }", "x", "1", "0"},
        {"a = 1; b = 1.0000000000000001; x = 0; if a == b { x = 1; }", "x", "1"},
        {"x = 0; if 1 < 2 and 2 > 1 { x = 1; }", "x", "1"},
        {"x = 0; if 2 < 1 or 1 >= 1 { x = 1; }", "x", "1", "0.5"},
        {"f = true; x = 0; if f { x = 1; }", "x", "1"},
        {"f = 1 > 2; x = 0; if f or true { x = 1; }", "x", "1"},
        {"x = 0; if false { x = 1; }", "x", "0"},
        {"x = 0; if true { x = 1; } y = 1 < 2;", "y", "true"},
        {"x = 0; if true { x = 1; } y = 2 != 2;", "y", "false"},
    };
    for (const Case& c : cases) {
        const IndexedScript script = prepare(c.code);
        EXPECT_EQ(guarded([&] { return run_crisp(script); }, c.variable), c.crisp) << c.code;
        EXPECT_EQ(guarded([&] { return run_fuzzy(script); }, c.variable), c.fuzzy == "=" ? c.crisp : c.fuzzy)
            << c.code;
    }
}

// Every comparison with a NaN is false under both evaluators: an if takes its else
// branch, a stored comparison is false. An infinite operand compares as it is.
TEST(ScriptEvaluator, ComparisonsWithANaN) {
    // Six operators with the NaN on the left, on the right and on both sides give 18 conditions,
    // and two compound ones make 20.
    std::vector<std::string> conditions;
    // The element type has to be std::string: with the const char* of the list, "n " + op would
    // add two pointers and not compile.
    for (const std::string op : {">", ">=", "<", "<=", "==", "!="}) {
        conditions.push_back("n " + op + " 1");
        conditions.push_back("1 " + op + " n");
        // For != this departs from floating point, where NaN != NaN is true; scripts get false
        // here as well.
        conditions.push_back("n " + op + " n");
    }
    // Neither half holds, so "or" must not turn two false comparisons into a true one.
    conditions.push_back("n > 1 or n < 1");
    // The first half is fully true, so the result rests on n == n being false.
    conditions.push_back("1 < 2 and n == n");
    for (const std::string& condition : conditions) {
        // x starts at 0 and the else branch sets 2, so "2" shows that the else branch ran in full.
        // A skipped if would leave 0, and a smoothed mix would land between 1 and 2.
        const IndexedScript branch = prepare("n = 0 / 0; x = 0; if " + condition + " { x = 1; } else { x = 2; }");
        EXPECT_EQ(guarded([&] { return run_crisp(branch); }, "x"), "2") << condition;
        EXPECT_EQ(guarded([&] { return run_fuzzy(branch); }, "x"), "2") << condition;
        // The stored form is tested apart from the if because the smoothed evaluator treats the
        // two differently for finite operands: an if blends, an assignment keeps a boolean.
        const IndexedScript stored = prepare("n = 0 / 0; y = " + condition + ";");
        EXPECT_EQ(guarded([&] { return run_crisp(stored); }, "y"), "false") << condition;
        EXPECT_EQ(guarded([&] { return run_fuzzy(stored); }, "y"), "false") << condition;
    }
    // An infinite operand lies far outside any smoothing band, so the smoothed evaluator must pick
    // one branch whole. Both runs are therefore compared with the crisp column.
    const Case infinite[] = {
        {"i = 1 / 0; x = 0; if i > 100 { x = 1; } else { x = 2; }", "x", "1"},
        {"i = 1 / 0; x = 0; if 100 < i { x = 1; } else { x = 2; }", "x", "1"},
        {"i = -1 / 0; x = 0; if i >= 100 { x = 1; } else { x = 2; }", "x", "2"},
        {"i = -1 / 0; x = 0; if i == 100 { x = 1; } else { x = 2; }", "x", "2"},
    };
    for (const Case& c : infinite) {
        const IndexedScript script = prepare(c.code);
        EXPECT_EQ(guarded([&] { return run_crisp(script); }, c.variable), c.crisp) << c.code;
        EXPECT_EQ(guarded([&] { return run_fuzzy(script); }, c.variable), c.crisp) << c.code;
    }
}

// Equal infinities are equal in both evaluators, in an if and stored: each
// comparison with an infinite side gives what floating point gives.
TEST(ScriptEvaluator, ComparisonsOfInfinities) {
    const double inf = std::numeric_limits<double>::infinity();
    // Each pair holds the operand as written in the script and the double it stands for; i and j
    // are defined by the script prefix below.
    const std::pair<std::string, double> operands[] = {{"i", inf}, {"j", -inf}, {"1", 1.0}};
    // The expected verdicts come from the C++ operators on the same doubles, so no result has to
    // be written by hand. Lambdas without captures convert to the function pointers.
    const std::pair<std::string, bool (*)(double, double)> operators[] = {
        {">", [](double a, double b) { return a > b; }},   {">=", [](double a, double b) { return a >= b; }},
        {"<", [](double a, double b) { return a < b; }},   {"<=", [](double a, double b) { return a <= b; }},
        {"==", [](double a, double b) { return a == b; }}, {"!=", [](double a, double b) { return a != b; }},
    };
    for (const auto& [op, holds] : operators) {
        for (const auto& [left, a] : operands) {
            for (const auto& [right, b] : operands) {
                // Drops only the pair 1 and 1, where for example 1 >= 1 has degree 0.5 when
                // smoothed and would give 1.5. Eight pairs per operator remain, 48 conditions in
                // all.
                if (!std::isinf(a) && !std::isinf(b)) continue;  // finite sides are smoothed
                const std::string condition = left + " " + op + " " + right;
                const std::string set = "i = 1 / 0; j = -1 / 0; ";
                const IndexedScript branch = prepare(set + "x = 0; if " + condition + " { x = 1; } else { x = 2; }");
                // The delicate case is equal infinities: inf - inf is NaN, so a verdict drawn from
                // the difference of the sides would send i == i to the else branch, while
                // comparing the operands themselves gives "1".
                const std::string taken = holds(a, b) ? "1" : "2";
                EXPECT_EQ(guarded([&] { return run_crisp(branch); }, "x"), taken) << condition;
                EXPECT_EQ(guarded([&] { return run_fuzzy(branch); }, "x"), taken) << condition;
                const IndexedScript stored = prepare(set + "y = " + condition + ";");
                const std::string value = holds(a, b) ? "true" : "false";
                EXPECT_EQ(guarded([&] { return run_crisp(stored); }, "y"), value) << condition;
                EXPECT_EQ(guarded([&] { return run_fuzzy(stored); }, "y"), value) << condition;
            }
        }
    }
}

// fif returns the operand it selects outside its band (an infinite one included),
// is a step at width 0, and equals its mirror fif(-x, b, a, w) to the bit.
TEST(ScriptEvaluator, BandChoiceAndItsMirror) {
    const std::string at = "evaluating script event 0 dated 2025-01-01: ";
    // The operands are script text, not doubles, so that a row can hold an expression such as 1 /
    // 0. The value column is the expected outcome() text of both the call and its mirror.
    struct Row {
        std::string x, a, b, w, value;
    };
    // The band reaches w / 2 to either side of 0, and inside it the result runs linearly from b to
    // a. For x = 0.25, a = 10, b = 20, w = 1 the weight of a is 0.75, so the result is 7.5 + 5 =
    // 12.5. At x = 5 with b infinite the answer must be a itself, since weighting an infinity by 0
    // would give NaN. Width 0 leaves a step whose value at 0 is the midpoint, and an infinite
    // width gives the midpoint for finite x.
    const Row rows[] = {
        {"-0.3", "20", "1 / 0", "1", "inf"},
        {"5", "1", "1 / 0", "1", "1"},
        {"-5", "1 / 0", "1", "1", "1"},
        {"0.5", "-1 / 0", "1", "1", "-inf"},
        {"0.25", "10", "20", "1", "12.5"},
        {"0", "10", "20", "1", "15"},
        {"0.2", "1", "0", "0", "1"},
        {"-0.2", "1", "0", "0", "0"},
        {"0", "1", "0", "0", "0.5"},
        {"3", "1", "0", "1 / 0", "0.5"},
        {"1 / 0", "1", "0", "1 / 0", "1"},
        {"1", "2", "3", "-1", at + "Evaluation error: fif takes a band width of 0 or more, found -1"},
    };
    for (const Row& row : rows) {
        const std::string call = "fif(" + row.x + ", " + row.a + ", " + row.b + ", " + row.w + ")";
        // The parentheses apply the minus to the whole operand and keep "-0.3" from producing two
        // adjacent minus signs. The width stays as it is, so the negative-width row fails with the
        // same message both ways.
        const std::string mirror = "fif(-(" + row.x + "), " + row.b + ", " + row.a + ", " + row.w + ")";
        for (const std::string& code : {call, mirror}) {
            const IndexedScript script = prepare("x = " + code + ";");
            EXPECT_EQ(guarded([&] { return run_crisp(script); }, "x"), row.value) << code;
            EXPECT_EQ(guarded([&] { return run_fuzzy(script); }, "x"), row.value) << code;
        }
    }
}

// Range bounds and array positions that no 64-bit count holds are refused naming
// them; statistics stay finite on finite data; pow is exp(y ln x) at 0 and at
// infinities.
TEST(ScriptEvaluator, CountsStatisticsAndPowers) {
    const std::string at = "evaluating script event 0 dated 2025-01-01: Evaluation error: ";
    // 1 followed by 300 zeros, a finite double that the messages print as 1e300. It shows that the
    // refusal covers large finite numbers as well as infinities.
    const std::string huge = "1" + std::string(300, '0');
    // The largest finite double. Summing two of them, or squaring one, overflows, so a direct mean
    // or std would return inf.
    const std::string largest = plain_float(std::numeric_limits<double>::max());
    // 199 zeros after the point and then a 1, which is 1e-200. Its square, 1e-400, underflows to
    // 0, so a std built on plain squares would return 0 in place of 1e-200.
    const std::string tiny = "0." + std::string(199, '0') + "1";
    // A NaN bound or index counts as 0, so range(0 / 0, 1) is [0, 1], and an index of -inf reads
    // the first element. For [m, -m, -m] the mean is -m / 3 and the std is m times the root of 8 /
    // 9, about 0.943 m, hence below m. Powers follow exp(y ln x): 0 ** 0, inf ** 0 and 1 ** inf
    // each multiply 0 by an infinity and give NaN, where std::pow would give 1.
    const Case cases[] = {
        {"x = range(1 / 0, 1 / 0);", "x", at + "range bound inf lies beyond the whole numbers a 64-bit count holds"},
        {"x = range(0, " + huge + ");", "x", at + "range bound 1e300 lies beyond the whole numbers a 64-bit count holds"},
        {"x = range(-1 / 0, 0);", "x", at + "range bound -inf lies beyond the whole numbers a 64-bit count holds"},
        {"x = range(0 / 0, 1);", "x", "[0, 1]"},
        {"a = [1, 2]; x = a[1 / 0];", "x", at + "Array index inf is out of bounds for 2 elements"},
        {"a = [1, 2]; x = a[" + huge + "];", "x", at + "Array index 1e300 is out of bounds for 2 elements"},
        {"a = [1, 2]; x = a[-1 / 0];", "x", "1"},
        {"a = [1, 2]; x = a[0 / 0];", "x", "1"},
        {"m = " + largest + "; x = [m, m].mean();", "x", largest},
        {"m = " + largest + "; x = [m, -m].std();", "x", largest},
        {"m = " + largest + "; x = [m, -m, -m].std() < m;", "x", "true"},
        {"t = " + tiny + "; x = [t, -t].std();", "x", plain_float(1e-200)},
        {"x = 0 ** 0;", "x", "NaN"},
        {"x = (1 / 0) ** 0;", "x", "NaN"},
        {"x = 1 ** (1 / 0);", "x", "NaN"},
        {"x = 0 ** 2;", "x", "0"},
        {"x = 0 ** -1;", "x", "inf"},
        {"x = (1 / 0) ** -1;", "x", "0"},
        {"x = pow(2, 1 / 0);", "x", "inf"},
        {"x = pow(0.5, 1 / 0);", "x", "0"},
    };
    for (const Case& c : cases) {
        const IndexedScript script = prepare(c.code);
        EXPECT_EQ(guarded([&] { return run_crisp(script); }, c.variable), c.crisp) << c.code;
        EXPECT_EQ(guarded([&] { return run_fuzzy(script); }, c.variable), c.crisp) << c.code;
    }
}

// A NaN among the arguments of min, max or fif is their result, in any position.
TEST(ScriptEvaluator, NaNArgumentsOfTheSelections) {
    std::vector<std::string> calls;
    // The position matters because a choice made with < alone is false for a NaN and would keep or
    // lose it depending on which side it stands.
    for (const std::string f : {"min", "max"}) {
        calls.push_back(f + "(n, 1)");
        calls.push_back(f + "(1, n)");
        calls.push_back(f + "(n, 1, 2)");
        calls.push_back(f + "(1, n, 2)");
        calls.push_back(f + "(1, 2, n)");
        calls.push_back(f + "(-1, n, 1 / 0)");
    }
    // The NaN sits in turn in x, in the operand that x selects, and in the width. With width
    // 0.001, x = 1 selects the second argument and x = -1 the third.
    for (const std::string args : {"n, 7, 3, 0.001", "1, n, 3, 0.001", "-1, 7, n, 0.001", "0, 7, 3, n"})
        calls.push_back("fif(" + args + ")");
    for (const std::string& call : calls) {
        // The NaN comes from ln(-1) here, not from 0 / 0 as in the comparison tests.
        const IndexedScript script = prepare("n = ln(-1); x = " + call + ";");
        EXPECT_EQ(guarded([&] { return run_crisp(script); }, "x"), "NaN") << call;
        EXPECT_EQ(guarded([&] { return run_fuzzy(script); }, "x"), "NaN") << call;
    }
}

TEST(ScriptEvaluator, FailingEventIsNamedAndEndsThePath) {
    // Four events, of which the third reads the undefined w. The first and the last both write x,
    // so the final value of x tells whether the path went on after the failure.
    Result<IndexedScript> script = testing::try_prepare({{script_reference, "x = 1;"},
                                                         {Date::from_ymd(2025, 2, 1), "y = 1;"},
                                                         {Date::from_ymd(2025, 3, 1), "z = w;"},
                                                         {Date::from_ymd(2025, 4, 1), "x = 2;"}});
    ASSERT_TRUE(script.ok());
    // The run hands back its evaluator even when the variables are an error, which is what lets
    // the state left by the failure be read below.
    auto crisp = run_crisp(*script);
    EXPECT_EQ(failure_text(crisp.variables),
              "evaluating script event 2 dated 2025-03-01: Value not set error: Variable w not initialized");
    // Events count from 0, so the third event is index 2, the same number the message shows.
    EXPECT_EQ(crisp.evaluator.current_event_index(), 2u);
    EXPECT_EQ(crisp.evaluator.variable_slots()[0].as_number()->v(), 1.0);  // the fourth event never ran
}

// Parses scripts without passing them to VarIndexer, so their nodes carry no slots. The evaluator
// has to report this as an error naming the node.
TEST(ScriptEvaluator, TreesThatWereNotIndexed) {
    struct Unindexed {
        std::string code;
        std::string expected;
    } cases[] = {
        {"x = 1;", "Variable x not indexed"},
        {"y = x;", "Variable x not indexed"},
        {"x.append(1);", "Variable x not indexed"},
        {"for i in [1] { }", "Loop variable not indexed"},
        {"Spot(\"EUR\");", "Spot not indexed"},
        {"DF(\"2026-01-01\");", "Df not indexed"},
        {"RateIndex(\"SOFR\", \"2025-01-01\", \"2025-04-01\");", "RateIndex not indexed"},
    };
    for (const Unindexed& c : cases) {
        Result<ParsedScript> parsed = parse_script_events({ScriptEvent{script_reference, c.code}});
        ASSERT_TRUE(parsed.ok());
        // An empty script passes through the indexer to supply a valid IndexedScript, whose events
        // are then replaced by the unindexed ones.
        IndexedScript script = prepare("");
        script.events = std::move(parsed->events);
        // Market data for one event has to be present, or the look-up rows would stop at "No
        // scenario set" before their missing index is noticed.
        const ScriptScenario scenario(1);
        EXPECT_EQ(failure_text(run_crisp(script, &scenario).variables),
                  "evaluating script event 0 dated 2025-01-01: Value not set error: " + c.expected)
            << c.code;
    }
}

TEST(ScriptEvaluator, TargetsThatAreNotVariables) {
    // A target expression is not written through a variable met inside it.
    const Case cases[] = {
        {"x = [1]; [2].append(3);", "x", "Evaluation error: Invalid append target"},
        {"a = [[1]]; i = 0; a[i].append(2);", "a", "Evaluation error: Invalid append target"},
        {"a = [[1]]; a[0].append(2);", "a", "Evaluation error: Invalid append target"},
    };
    for (const Case& c : cases) {
        const IndexedScript script = prepare(c.code);
        EXPECT_EQ(outcome(run_crisp(script).variables, c.variable),
                  "evaluating script event 0 dated 2025-01-01: " + c.crisp)
            << c.code;
        EXPECT_EQ(outcome(run_fuzzy(script).variables, c.variable),
                  "evaluating script event 0 dated 2025-01-01: " + c.crisp)
            << c.code;
    }
}

// Operands of the wrong kind are evaluation errors naming the operation.
TEST(ScriptEvaluator, OperandsOfTheWrongKind) {
    // The kind of an operand is checked before market data is needed: the pays row runs without a
    // scenario and still reports the text operand. An append yields no value, so it can be neither
    // assigned nor stored as an array element.
    const std::string at = "evaluating script event 0 dated 2025-01-01: Evaluation error: ";
    struct Kind {
        std::string code;
        std::string crisp;
        std::string fuzzy = "=";
    } cases[] = {
        {"t = \"a\"; x = t + 1;", "'+' expects a number, found a text"},
        {"a = [1, 2]; v = a * 2;", "'*' expects a number, found an array"},
        {"a = [1, 2]; v = -a;", "'unary minus' expects a number, found an array"},
        {"a = [1, 2]; v = exp(a);", "'exp' expects a number, found an array"},
        {"a = [1, 2]; v = max(a, 3);", "'max' expects a number, found an array"},
        {"v = 1; v += [1];", "'+' expects a number, found an array"},
        {"a = [1]; v = a and 1 > 0;", "'and' expects a boolean, found an array"},
        {"x = 1; if x { }", "'if' expects a boolean, found a number"},
        {"t = \"EUR\"; x = 0; x pays t;", "'pays' expects a number, found a text"},
        {"a = [1]; t = \"0\"; v = a[t];", "'array index' expects a number, found a text"},
        {"n = 1; v = n[0];", "'array index' expects an array, found a number"},
        {"a = [1]; v = range(0, a);", "'range' expects a number, found an array"},
        {"n = 3; v = n.mean();", "'mean' expects an array, found a number"},
        {"v = x.append(1);", "'assignment' expects a value, found no value"},
        {"v = [x.append(1)];", "'array element' expects a value, found no value"},
    };
    for (const Kind& c : cases) {
        const IndexedScript script = prepare(c.code);
        // Several rows have no variable v. That does no harm, since a failed run gives its error
        // text whichever name is asked for.
        EXPECT_EQ(guarded([&] { return run_crisp(script); }, "v"), at + c.crisp) << c.code;
        EXPECT_EQ(guarded([&] { return run_fuzzy(script); }, "v"), at + (c.fuzzy == "=" ? c.crisp : c.fuzzy))
            << c.code;
    }
}

// The bounds of one path, each refused by name; a caller's check stops a long loop.
TEST(ScriptEvaluator, BoundsOfAPath) {
    const std::string at = "evaluating script event 0 dated 2025-01-01: Evaluation error: ";
    // Nested counts explain the figures. [a, a] turns n elements into 2n + 2, so 21 rounds from 1
    // reach 6291454, and the round before, 3145726, still fits. Appending a copy turns n into 2n +
    // 1: 4194303 fits, 8388607 does not. The nested loops ask for 25000000 iterations. Two ranges
    // of 4000000 stay under the total of 8388608 and the third exceeds it; the last script would
    // end with three separate arrays of just over 3000000.
    const std::pair<std::string, std::string> cases[] = {
        {"a = [1]; for i in range(1, 30) { a = [a, a]; }",
         "array would hold 6291454 elements; an array may hold at most 4194304 elements, nested arrays counted in full"},
        {"a = [1]; for i in range(1, 30) { b = a; a.append(b); }",
         "append would hold 8388607 elements; an array may hold at most 4194304 elements, nested arrays counted in full"},
        {"a = 1; for i in range(1, 70) { a = [a]; }", "array would nest arrays 65 deep; arrays may nest at most 64 deep"},
        {"a = 1; for i in range(1, 64) { a = [a]; } b.append(a);",
         "append would nest arrays 65 deep; arrays may nest at most 64 deep"},
        {"s = 0; for i in range(1, 5000) { for j in range(1, 5000) { s += 1; } }",
         "a path may run at most 16777216 loop iterations, nested loops included"},
        {"a = range(1, 4000000); b = range(1, 4000000); c = range(1, 4000000);",
         "the arrays of a path may hold at most 8388608 elements at once"},
        {"a = range(1, 3000000); b = a; c = b; a.append(1); b.append(2); c.append(3);",  // each append copies
         "the arrays of a path may hold at most 8388608 elements at once"},
    };
    for (const auto& [code, message] : cases) {
        EXPECT_EQ(failure_text(run_crisp(prepare(code)).variables), at + message) << code;
    }

    const IndexedScript loop = prepare("s = 0; for i in range(1, 5000) { s += 1; }");
    const ScriptScenario scenario(1);
    int asked = 0;
    // Lets the first question pass and stops at the second, so the run is shown to ask repeatedly.
    // The count of 2 afterwards also shows that nothing is asked once the answer was to stop.
    const InterruptCheck stop_at_second = [&asked] { return ++asked == 2; };
    EXPECT_EQ(failure_text(evaluate_script_events(loop, scenario, &stop_at_second)), at + "evaluation interrupted");
    EXPECT_EQ(asked, 2);
    // A check that answers false must leave the result unchanged: all 5000 iterations count.
    const InterruptCheck never = [] { return false; };
    EXPECT_EQ(number(evaluate_script_events(loop, scenario, &never), "s"), 5000.0);
}

TEST(ScriptEvaluator, CvgFailures) {
    // Texts the parser would refuse, put in place after parsing.
    IndexedScript script = prepare("x = cvg(\"2024-01-01\", \"2024-07-01\", \"Actual360\");");
    // Path to the call: the event's first statement is the assignment, and its second child is the
    // assigned expression. The reference points into the script, so the edits below are seen by
    // the next run.
    Node& cvg = script.events[0].node.children()[0].children()[1];
    cvg.children()[0].as<nodes::String>().text = "2024/01/01";
    // rfind with position 0 tests for a prefix, leaving the rest of the date message open.
    EXPECT_EQ(failure_text(run_crisp(script).variables).rfind("evaluating script event 0 dated 2025-01-01: Date parsing error: ", 0), 0u);
    // The valid date goes back first; otherwise the date error would hide the one about the day
    // counter.
    cvg.children()[0].as<nodes::String>().text = "2024-01-01";
    cvg.children()[2].as<nodes::String>().text = "Act360";
    EXPECT_EQ(failure_text(run_crisp(script).variables),
              "evaluating script event 0 dated 2025-01-01: Invalid value error: Invalid day counter: 'Act360'");
}

// Turns recording on around each test. TearDown runs even after a failed ASSERT has left the test
// body early, so later tests find recording stopped and the tape cleared.
class RecordingEvaluator : public ::testing::Test {
protected:
    void SetUp() override { start_recording(); }
    void TearDown() override {
        stop_recording();
        clear_tape();
    }
};

TEST_F(RecordingEvaluator, ProductNodeAndTiedExtremes) {
    const IndexedScript script = prepare("x = 3; y = x * 2; m = max(x, 3); n = min(x, 3);");
    // The expected derivative of each result with respect to x. y = 2x gives 2. The extremes tie
    // at x = 3, and there the derivative does not flow to x, so both give 0.
    const std::pair<const char*, double> rows[] = {{"y", 2.0}, {"m", 0.0}, {"n", 0.0}};
    for (const auto& [name, adjoint] : rows) {
        start_recording();  // fresh adjoints for each sweep
        // The script runs again for each row, so every backward sweep works on nodes recorded
        // after the restart above.
        auto run = run_crisp(script);
        ASSERT_TRUE(run.variables.ok());
        const DualFwd x = *run.variables->at("x").as_number();
        const DualFwd result = *run.variables->at(name).as_number();
        // The sweep starts at the result and leaves its derivative in the adjoint of x, so x has
        // to be taken from the same run as the result.
        ASSERT_TRUE(result.backward().ok());
        EXPECT_EQ(x.adjoint().value(), adjoint) << name;
    }
}

// Market data of one event: DF 0.9, FX 2, forward 0.03, spot 50, numeraire 1.2.
EventMarketData market() {
    // Filled by position: discount factors, forwards, FX rates, spots, numeraire. There are two
    // discount factors, so a script that needs a third fails.
    return EventMarketData{{DualFwd(0.9), DualFwd(0.8)}, {DualFwd(0.03)}, {DualFwd(2.0)}, {DualFwd(50.0)},
                           DualFwd(1.2)};
}

TEST(ScriptEvaluatorMarket, LookupsAndPayments) {
    // A payment adds amount * DF * FX / numeraire to its variable: 100 * 0.9 / 1.2 = 75, and in
    // EUR 100 * 0.9 * 2 / 1.2 = 150. In "pays 1; x pays 3" the first payment takes discount factor
    // 0 and leaves x alone, so x gets 3 * 0.8 / 1.2, with rounding in the last digit. Three DF
    // calls use three indices even for one date, and index 2 is past the end.
    const Case cases[] = {
        {"x = 0; x pays 100;", "x", "75"},
        {"x = 0; x pays 100 in \"EUR\";", "x", "150"},
        {"x = DF(\"2026-01-01\") + RateIndex(\"SOFR\", \"2025-01-01\", \"2025-04-01\");", "x", "0.93"},
        {"x = Spot(\"EUR\") + Spot(\"ACME\");", "x", "52"},
        {"x = DF(\"2026-01-01\") + DF(\"2026-01-01\") + DF(\"2026-01-01\");", "x",
         "evaluating script event 0 dated 2025-01-01: Not found error: discount factor at index 2; scenario contains 2 "
         "discount factor observations"},
        {"x = 0; pays 1; x pays 3;", "x", "2.0000000000000004"},
        {"x = 0; x pays 60 + 40;", "x", "75"},
    };
    for (const Case& c : cases) {
        const IndexedScript script = prepare(c.code);
        const ScriptScenario scenario = testing::uniform_scenario(script, market());
        EXPECT_EQ(outcome(run_crisp(script, &scenario).variables, c.variable), c.crisp) << c.code;
        EXPECT_EQ(outcome(run_fuzzy(script, &scenario).variables, c.variable), c.crisp) << c.code;
    }

    const IndexedScript script = prepare("x = DF(\"2026-01-01\");");
    EXPECT_EQ(failure_text(run_crisp(script).variables),
              "evaluating script event 0 dated 2025-01-01: Value not set error: No scenario set");
    // A scenario that is set but holds no events is a different error from no scenario at all: the
    // message names the event and how many the scenario contains.
    const ScriptScenario empty;
    EXPECT_EQ(failure_text(run_crisp(script, &empty).variables),
              "evaluating script event 0 dated 2025-01-01: Not found error: market data for script event 0; scenario "
              "contains 0 events");
    const IndexedScript unpaid = prepare("t = \"a\"; x = 0; x pays t;");
    const ScriptScenario scenario = testing::uniform_scenario(unpaid, market());
    EXPECT_EQ(failure_text(run_crisp(unpaid, &scenario).variables),
              "evaluating script event 0 dated 2025-01-01: Evaluation error: 'pays' expects a number, found a text");
}

TEST(ScriptEvaluatorMarket, ClaimAmountFilterAndExclusion) {
    // Payment slots: 0 on the event date, 1 one day later (inside the loop, twice), 2 in another currency.
    const IndexedScript script = prepare(
        "x = 0; x pays 10; for i in [1, 2] { x pays 20 * i on \"2025-01-02\"; } x pays 40 in \"EUR\";");
    EventMarketData data = market();
    // The three payment slots need three discount factors and market() supplies two. The added 0.7
    // serves the payment in EUR.
    data.discount_factors.push_back(DualFwd(0.7));
    const ScriptScenario scenario = testing::uniform_scenario(script, data);
    // One setting of the evaluator and what it should leave: the claim of the filtered slot, or
    // none, and the value of x, which is compared only in the row without a filter.
    struct Row {
        std::optional<std::size_t> filter;
        std::optional<Date> exclusion;
        std::optional<double> claim;
        double x;
    } rows[] = {
        {std::nullopt, std::nullopt, std::nullopt, 10 * 0.9 / 1.2 + 20 * 0.8 / 1.2 + 40 * 0.8 / 1.2 + 40 * 0.7 * 2 / 1.2},
        {0, std::nullopt, 10.0, 0.0},
        {1, std::nullopt, 60.0, 0.0},
        {2, std::nullopt, 40.0, 0.0},
        {1, script_reference, 60.0, 0.0},
        {0, script_reference, std::nullopt, 0.0},
        {1, Date::from_ymd(2025, 1, 2), std::nullopt, 0.0},
    };
    for (const Row& row : rows) {
        // Built by hand because run_crisp offers no place to set the filter and the exclusion date
        // before evaluation. A new evaluator per row keeps one row's settings and claim out of the
        // next.
        ScriptEvaluator evaluator(script.variable_count);
        evaluator.set_scenario(&scenario);
        evaluator.set_payment_filter(row.filter);
        evaluator.set_exclusion_date(row.exclusion);
        Result<ScriptVariables> variables = evaluator.evaluate_event(script);
        ASSERT_TRUE(variables.ok());
        // No claim and a claim of 0 are different outcomes, so presence is compared before the
        // amount.
        EXPECT_EQ(evaluator.claim_amount().has_value(), row.claim.has_value());
        if (row.claim) {
            EXPECT_DOUBLE_EQ(evaluator.claim_amount()->v(), *row.claim);
        }
        if (!row.filter) {
            EXPECT_DOUBLE_EQ(number(variables, "x"), row.x);
        }
    }
}

}  // namespace
}  // namespace corvane
