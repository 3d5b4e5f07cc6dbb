// The node kinds of arithmetic, arrays and texts, truth values and control flow,
// for both evaluators; the core's state, operands and statements are in
// evaluator_core.cpp.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <type_traits>

#include "ad/composites.hpp"
#include "foundation/errors/internal_fault.hpp"
#include "foundation/text/float_text.hpp"
#include "foundation/text/readable_text.hpp"
#include "script_evaluation/evaluator.hpp"
#include "script_evaluation/evaluator_core.hpp"
#include "script_evaluation/fuzzyevaluator.hpp"
#include "script_evaluation/ifconditiontransform.hpp"
#include "script_evaluation/script_numerics.hpp"
#include "time/daycounters/day_counter.hpp"

namespace corvane {

namespace {

// The first NaN among the operands of min or max, which is then their result:
// their selections compare values, and a comparison with a NaN is false, so without
// this a NaN would be kept or dropped by its position among the operands. Passed on,
// it reaches the variable, which a path may not end as a NaN.
const DualFwd* first_nan(std::span<const DualFwd> operands) {
    // Operands are scanned in argument order, so with two NaNs the earlier one is returned. The
    // pointer refers to the caller's storage and must not outlive it; pick_extreme copies the
    // value onto the stack while its vector is still alive.
    for (const DualFwd& operand : operands)
        if (std::isnan(operand.v())) return &operand;
    return nullptr;
}

}  // namespace

// Arithmetic.

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node& node, const nodes::Add& add) {
    // The operator's name goes along only for error texts: fold_numbers passes it to visit_number,
    // which names it when an operand is not a number.
    return fold_numbers(add.children, operation_name(node.kind()),
                        [](const DualFwd& a, const DualFwd& b) { return DualFwd::from_add(a, b); });
}

// The order of the fold matters here: operands 10, 3, 2 give (10 - 3) - 2 = 5, where folding from
// the right would give 9.
template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node& node, const nodes::Sub& sub) {
    return fold_numbers(sub.children, operation_name(node.kind()),
                        [](const DualFwd& a, const DualFwd& b) { return DualFwd::from_sub(a, b); });
}

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node& node, const nodes::Mul& mul) {
    return fold_numbers(mul.children, operation_name(node.kind()),
                        [](const DualFwd& a, const DualFwd& b) { return DualFwd::from_mul(a, b); });
}

// Operands 24, 4, 2 give (24 / 4) / 2 = 3, so the first child is the numerator and each later
// child divides the running result.
template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node& node, const nodes::Div& div) {
    return fold_numbers(div.children, operation_name(node.kind()),
                        [](const DualFwd& a, const DualFwd& b) { return DualFwd::from_div(a, b); });
}

// Several children in one node are also folded from the left: 2, 3, 2 gives (2^3)^2 = 64, not 2^9
// = 512. A right-to-left reading has to come from nested nodes.
template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node& node, const nodes::Pow& pow) {
    return fold_numbers(pow.children, operation_name(node.kind()),
                        [](const DualFwd& a, const DualFwd& b) { return DualFwd::pow(a, b); });
}

// Uses pick_extreme rather than fold_numbers because the NaN rule needs all operands at hand
// before the first comparison.
template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node& node, const nodes::Min& min) {
    return pick_extreme(min.children, operation_name(node.kind()),
                        [](const DualFwd& a, const DualFwd& b) { return DualFwd::min(a, b); });
}

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node& node, const nodes::Max& max) {
    return pick_extreme(max.children, operation_name(node.kind()),
                        [](const DualFwd& a, const DualFwd& b) { return DualFwd::max(a, b); });
}

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node& node, const nodes::Exp& exp) {
    return apply_unary(exp.children, operation_name(node.kind()), [](const DualFwd& x) { return DualFwd::exp(x); });
}

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node& node, const nodes::Ln& ln) {
    return apply_unary(ln.children, operation_name(node.kind()), [](const DualFwd& x) { return DualFwd::ln(x); });
}

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node& node, const nodes::Negate& negate) {
    return apply_unary(negate.children, operation_name(node.kind()),
                       [](const DualFwd& x) { return DualFwd::neg(x); });
}

// All four operands are evaluated in child order before the choice is made, so a failure in any of
// them ends the evaluation, whichever value would have been chosen.
template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node& node, const nodes::Fif& band) {
    CORVANE_ASSERT(band.children.size() == 4, "fif without four operands");
    const std::string_view operation = operation_name(node.kind());
    DualFwd operands[4];
    for (std::size_t i = 0; i < 4; ++i) operands[i] = CORVANE_TRY(visit_number(band.children[i], operation));
    // The choice itself can fail too; its error is then returned and nothing is pushed.
    stacks_.numbers.push_back(CORVANE_TRY(script_band_choice(operands[0], operands[1], operands[2], operands[3])));
    return {};
}

// Shared by add, sub, mul, div and pow. The running result is a local, not a stack entry, so
// operands that are themselves folds can use the number stack freely in between. The stack
// receives one number, after the last operand has succeeded.
template <class Derived>
template <class Op>
Result<void> EvaluatorCore<Derived>::fold_numbers(const std::vector<Node>& children, std::string_view operation,
                                                  Op op) {
    // The first child seeds the result, so there must be at least one. With exactly one child the
    // loop does not run and its value is pushed unchanged.
    CORVANE_ASSERT(!children.empty(), "operator without operands");
    DualFwd result = CORVANE_TRY(visit_number(children[0], operation));
    for (std::size_t i = 1; i < children.size(); ++i) {
        const DualFwd b = CORVANE_TRY(visit_number(children[i], operation));
        // The running result must stay the left argument, since sub, div and pow are not
        // symmetric.
        result = op(result, b);
    }
    stacks_.numbers.push_back(result);
    return {};
}

// Shared by exp, ln and negate: takes one number, pushes one number. The operation is applied to
// the whole DualFwd, not just to its value, so that derivatives can follow.
template <class Derived>
template <class Op>
Result<void> EvaluatorCore<Derived>::apply_unary(const std::vector<Node>& children, std::string_view operation,
                                                 Op op) {
    CORVANE_ASSERT(children.size() == 1, "operator without one operand");
    const DualFwd x = CORVANE_TRY(visit_number(children[0], operation));
    stacks_.numbers.push_back(op(x));
    return {};
}

// min and max of any number of arguments, all evaluated first, then folded from
// the left (a tie keeps the earlier argument); with two arguments this is the
// binary rule. A NaN argument in any position is the result.
template <class Derived>
template <class Op>
Result<void> EvaluatorCore<Derived>::pick_extreme(const std::vector<Node>& children, std::string_view operation,
                                                  Op op) {
    CORVANE_ASSERT(!children.empty(), "operator without operands");
    // The operands are collected first so that the search for a NaN sees each of them before any
    // selection. For max(1, NaN, 5) the NaN is pushed and `op` is never called; for min(4, 2, 7)
    // the fold goes 4, 2, 2.
    std::vector<DualFwd> values;
    values.reserve(children.size());
    for (const Node& child : children) values.push_back(CORVANE_TRY(visit_number(child, operation)));
    if (const DualFwd* nan = first_nan(values)) {
        stacks_.numbers.push_back(*nan);
        return {};
    }
    // From here on no operand is a NaN, so each comparison inside `op` orders its two values
    // properly.
    DualFwd result = values[0];
    for (std::size_t i = 1; i < values.size(); ++i) result = op(result, values[i]);
    stacks_.numbers.push_back(result);
    return {};
}

// Arrays and texts.

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node& node, const nodes::Range& range) {
    CORVANE_ASSERT(range.children.size() == 2, "range without two operands");
    const std::string_view operation = operation_name(node.kind());
    // Only the plain values of the bounds are kept: they decide how many elements there are and
    // where they start, and pass no derivative on to the array.
    const double first = CORVANE_TRY(visit_number(range.children[0], operation)).v();
    const double last = CORVANE_TRY(visit_number(range.children[1], operation)).v();
    // Both operands have been evaluated before either is converted, so an evaluation error in the
    // second bound is reported ahead of an unusable first bound.
    const std::int64_t start = CORVANE_TRY(script_range_bound(first));
    const std::int64_t end = CORVANE_TRY(script_range_bound(last));
    // With the end below the start there is nothing to count, and the outcome is left to
    // expand_range.
    if (end >= start) {
        // Both bounds are cast before the subtraction because a signed difference can overflow
        // when they lie far apart. Unsigned arithmetic gives the true distance, also across zero:
        // from -3 to 5 it is 8.
        const std::uint64_t span = static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(start);
        // Both bounds belong to the range, so it has span + 1 elements: 2 to 5 has span 3 and four
        // elements. Comparing the span with `<` admits at most max_array_elements and keeps span +
        // 1 from wrapping to 0. A longer range skips the two counts and goes straight to
        // expand_range.
        if (span < max_array_elements) {
            // Both limits are checked before expand_range is called, so a refused range costs no
            // memory and no tape. The tape check counts one node for each element.
            CORVANE_TRY(count_elements(span + 1));
            CORVANE_TRY(check_path_tape(span + 1));
        }
    }
    push_array(stacks_.arrays, CORVANE_TRY(expand_range(start, end, live_elements_)));
    return {};
}

// Elements may be of any kind, nested arrays included, and are evaluated from left to right. An
// empty literal is allowed and pushes an empty array.
template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node&, const nodes::Array& array) {
    std::vector<ScriptValue> elements;
    elements.reserve(array.children.size());
    // Sums the weights of the elements, not their number, so that nested content is held against
    // max_array_elements as well.
    std::uint64_t count = 0;
    for (const Node& child : array.children) {
        ScriptValue element = CORVANE_TRY(visit_value(child, "array element"));
        count += element.element_weight();
        // Tested after each element, so an oversized literal stops before its remaining children
        // are evaluated. The count in the error is the one reached so far, not that of the whole
        // literal.
        if (count > max_array_elements) return array_elements_error("array", count);
        // Must come before the element is stored, because storing it puts it one level deeper.
        CORVANE_TRY(check_nesting("array", element));
        elements.push_back(std::move(element));
    }
    // Only the direct elements are counted here, unlike in the weight check above: a nested
    // literal or range has already passed count_elements for its own. The size has to be read
    // before the vector is moved from on the next line.
    CORVANE_TRY(count_elements(elements.size()));
    // The array is given the evaluation's shared tally, which is how its elements enter the number
    // held at once.
    push_array(stacks_.arrays, ScriptArray(std::move(elements), live_elements_));
    return {};
}

// The array is evaluated before the index, so when both fail the array's error is the one
// reported. The index expression is kept apart from the children, in its own member.
template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node&, const nodes::ArrayIndex& index) {
    CORVANE_ASSERT(index.children.size() == 1, "array index without one operand");
    const ScriptArray array = CORVANE_TRY(visit_array(index.children[0], "array index"));
    const double v = CORVANE_TRY(visit_number(*index.index, "array index")).v();
    // Empty when the number cannot serve as a position; the error below then shows the number
    // itself instead of a converted index.
    const std::optional<std::uint64_t> i = script_array_position(v);
    // The test for an empty position must stay first, since `*i` may be read only when there is
    // one. Positions start at 0: with three elements 0 to 2 are valid and 3 is refused, and an
    // empty array refuses every index.
    if (!i || *i >= array.size()) {
        return CoreError::evaluation("Array index " + (i ? std::to_string(*i) : message_float(v)) +
                                     " is out of bounds for " + std::to_string(array.size()) + " elements");
    }
    // An element can be of any kind, so it goes onto the stack that fits it rather than always
    // onto the numbers.
    stacks_.push_element_value(array[*i]);
    return {};
}

// Mean and std share visit_statistic; the flag selects the formula, the work charged and the name
// used in errors.
template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node&, const nodes::Mean& mean) {
    return visit_statistic(mean.children, true);
}

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node&, const nodes::Std& std_dev) {
    return visit_statistic(std_dev.children, false);
}

// What an empty statistic is refused with: the smoothed evaluation names the
// statistic after its own words.
template <class Derived>
std::string EvaluatorCore<Derived>::empty_statistic_message(bool mean) {
    const std::string_view name = mean ? "mean" : "std";
    // For the mean the smoothed evaluator says "statistic of empty array (mean)" and the crisp one
    // "mean of empty array". The evaluator type is known at compile time, so each instantiation
    // has one fixed wording.
    if constexpr (std::is_same_v<Derived, FuzzyEvaluator>) {
        return "statistic of empty array (" + std::string(name) + ")";
    }
    return std::string(name) + " of empty array";
}

// The mean or the standard deviation of the numbers of an array; its other
// elements are passed over.
template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_statistic(const std::vector<Node>& children, bool mean) {
    CORVANE_ASSERT(children.size() == 1, "statistic without one operand");
    const ScriptArray array = CORVANE_TRY(visit_array(children[0], mean ? "mean" : "std"));
    // The work is charged before it is done and by the full array size, as elements that are not
    // numbers are gone through too. The standard deviation counts double: 10 elements add 10 for a
    // mean and 20 for a std.
    CORVANE_TRY(count_element_work(mean ? array.size() : 2 * array.size()));
    // Room for a single tape node is asked for, however long the array is.
    CORVANE_TRY(check_path_tape(1));
    // The span only views the elements, so the local `array` has to stay alive until the statistic
    // has been computed.
    const std::span<const ScriptValue> elements(array.begin(), array.end());
    const std::optional<DualFwd> statistic = mean ? script_mean(elements) : script_standard_deviation(elements);
    if (!statistic) return CoreError::evaluation(empty_statistic_message(mean));
    stacks_.numbers.push_back(*statistic);
    return {};
}

// Computes the year fraction between two dates from three texts: start date, end date and day
// counter name, in that order. All three operands are evaluated before any text is parsed, so an
// operand of the wrong kind is reported ahead of a malformed date.
template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node&, const nodes::Cvg& cvg) {
    CORVANE_ASSERT(cvg.children.size() == 3, "cvg without three operands");
    std::string texts[3];
    for (std::size_t i = 0; i < 3; ++i) {
        // Asking for the String kind is what makes the dereference on the next line valid. The
        // text is copied out because `text` ends with each pass of the loop.
        ScriptValue text = CORVANE_TRY(visit_operand(cvg.children[i], "cvg", ScriptValue::Tag::String));
        texts[i] = *text.as_string();
    }
    // Dates are written year-month-day, such as 2024-01-31. A text that does not parse ends the
    // evaluation with the parser's error.
    const Date start = CORVANE_TRY(Date::parse_with_format(texts[0], "%Y-%m-%d"));
    const Date end = CORVANE_TRY(Date::parse_with_format(texts[1], "%Y-%m-%d"));
    const DayCounter day_counter = CORVANE_TRY(day_counter_from_str(texts[2]));
    stacks_.numbers.push_back(DualFwd::variable(year_fraction(day_counter, start, end)));
    return {};
}

// Truth values and control flow.

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node&, const nodes::True&) {
    stacks_.booleans.push_back(true);
    return {};
}

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node&, const nodes::False&) {
    stacks_.booleans.push_back(false);
    return {};
}

// Every comparison with a NaN is false as written, `!=` included. One that the
// if-condition transform made compares the two sides the user wrote, so that
// equal infinities are equal rather than a NaN apart.
template <class Derived>
template <NodeKind K>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node& node, const nodes::Comparison<K>& comparison) {
    const std::vector<Node>& children = comparison.children;
    CORVANE_ASSERT(children.size() == 2, "comparison without two operands");
    // Two kinds are in play: the written one only names the operator in errors, while node.kind()
    // decides what is computed.
    const std::string_view written = operation_name(node.written_kind());
    const std::optional<WrittenSides> sides = written_sides(node);
    // When the written sides are known they are visited instead of the children, not in addition,
    // so the transformed operands are not evaluated here. The Result is kept rather than unwrapped
    // at once so that a failure can first be given the operator's position.
    Result<DualFwd> a = visit_number(sides ? *sides->minuend : children[0], written);
    if (!a) return at_comparison(node, std::move(a).error());
    Result<DualFwd> b = visit_number(sides ? *sides->subtrahend : children[1], written);
    if (!b) return at_comparison(node, std::move(b).error());
    const bool nan = std::isnan(a->v()) || std::isnan(b->v());
    // The NaN case must be settled before script_compare is asked. Take `x != y` with y a NaN,
    // evaluated as the negation of an equality: the equality gives true here, the surrounding not
    // turns it into false, and the condition is false as the user wrote it.
    stacks_.booleans.push_back(nan ? nan_comparison_result(node) : script_compare(node.kind(), a->v(), b->v()));
    return {};
}

// The `&&` joins truth values that are already computed. A failing right operand therefore fails
// the whole condition even when the left one is false.
template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node& node, const nodes::And& conjunction) {
    return fold_booleans(conjunction.children, operation_name(node.kind()), [](bool a, bool b) { return a && b; });
}

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node& node, const nodes::Or& disjunction) {
    return fold_booleans(disjunction.children, operation_name(node.kind()), [](bool a, bool b) { return a || b; });
}

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node& node, const nodes::Not& negation) {
    CORVANE_ASSERT(negation.children.size() == 1, "not without one operand");
    const bool x = CORVANE_TRY(visit_boolean(negation.children[0], operation_name(node.kind())));
    stacks_.booleans.push_back(!x);
    return {};
}

// Shared by and and or; works like fold_numbers but on the boolean stack. A single operand is
// passed through unchanged.
template <class Derived>
template <class Op>
Result<void> EvaluatorCore<Derived>::fold_booleans(const std::vector<Node>& children, std::string_view operation,
                                                   Op op) {
    CORVANE_ASSERT(!children.empty(), "operator without operands");
    bool result = CORVANE_TRY(visit_boolean(children[0], operation));
    for (std::size_t i = 1; i < children.size(); ++i) {
        const bool b = CORVANE_TRY(visit_boolean(children[i], operation));
        result = op(result, b);
    }
    stacks_.booleans.push_back(result);
    return {};
}

// The children form one list: the condition at 0, then the statements of the first branch, then
// those of the else branch from else_start on. With five children and else_start 3, a true
// condition runs 1 and 2, a false one runs 3 and 4.
template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node&, const nodes::If& branch) {
    CORVANE_ASSERT(!branch.children.empty(), "if without condition");
    const bool condition = CORVANE_TRY(visit_boolean(branch.children[0], "if"));
    const std::size_t count = branch.children.size();
    // Without an else branch the start is set to the end of the list, so a false condition visits
    // an empty range and does nothing.
    const std::size_t else_start = branch.else_start ? *branch.else_start : count;
    CORVANE_ASSERT(else_start <= count, "else branch starts beyond the if's statements");
    if (condition) return visit_statements(branch.children, 1, else_start);
    return visit_statements(branch.children, else_start, count);
}

// The iterable is evaluated once, before the first pass. The loop variable is an ordinary slot: it
// keeps its last value after the loop, and an empty array leaves it untouched.
template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node&, const nodes::For& loop) {
    const ScriptArray elements = CORVANE_TRY(visit_array(*loop.iterable, "for"));
    // Checked before the loop, so a loop variable without a slot is an error even when the array
    // is empty.
    if (!loop.slot) return CoreError::value_not_set("Loop variable not indexed");
    for (const ScriptValue& element : elements) {
        // Counted ahead of the body, so a loop with no statements still uses up iterations and can
        // still be interrupted.
        CORVANE_TRY(count_loop_iteration());
        // Written anew on each pass, so an assignment to the loop variable in the body lasts only
        // until the next element.
        set_variable(*loop.slot, element);
        // Unlike in an if, the children are all statements, so the body starts at 0.
        CORVANE_TRY(visit_statements(loop.children, 0, loop.children.size()));
    }
    return {};
}

// The class is instantiated with the members of evaluator_core.cpp; these are the
// members defined here, for both evaluators.
#define CORVANE_EVALUATOR_OPERATIONS(Evaluator) \
    template Result<void> EvaluatorCore<Evaluator>::visit_kind(const Node&, const nodes::Add&); \
    template Result<void> EvaluatorCore<Evaluator>::visit_kind(const Node&, const nodes::Sub&); \
    template Result<void> EvaluatorCore<Evaluator>::visit_kind(const Node&, const nodes::Mul&); \
    template Result<void> EvaluatorCore<Evaluator>::visit_kind(const Node&, const nodes::Div&); \
    template Result<void> EvaluatorCore<Evaluator>::visit_kind(const Node&, const nodes::Pow&); \
    template Result<void> EvaluatorCore<Evaluator>::visit_kind(const Node&, const nodes::Min&); \
    template Result<void> EvaluatorCore<Evaluator>::visit_kind(const Node&, const nodes::Max&); \
    template Result<void> EvaluatorCore<Evaluator>::visit_kind(const Node&, const nodes::Exp&); \
    template Result<void> EvaluatorCore<Evaluator>::visit_kind(const Node&, const nodes::Ln&); \
    template Result<void> EvaluatorCore<Evaluator>::visit_kind(const Node&, const nodes::Negate&); \
    template Result<void> EvaluatorCore<Evaluator>::visit_kind(const Node&, const nodes::Fif&); \
    template Result<void> EvaluatorCore<Evaluator>::visit_kind(const Node&, const nodes::Range&); \
    template Result<void> EvaluatorCore<Evaluator>::visit_kind(const Node&, const nodes::Array&); \
    template Result<void> EvaluatorCore<Evaluator>::visit_kind(const Node&, const nodes::ArrayIndex&); \
    template Result<void> EvaluatorCore<Evaluator>::visit_kind(const Node&, const nodes::Mean&); \
    template Result<void> EvaluatorCore<Evaluator>::visit_kind(const Node&, const nodes::Std&); \
    template Result<void> EvaluatorCore<Evaluator>::visit_kind(const Node&, const nodes::Cvg&); \
    template Result<void> EvaluatorCore<Evaluator>::visit_kind(const Node&, const nodes::True&); \
    template Result<void> EvaluatorCore<Evaluator>::visit_kind(const Node&, const nodes::False&); \
    template Result<void> EvaluatorCore<Evaluator>::visit_kind(const Node&, const nodes::Equal&); \
    template Result<void> EvaluatorCore<Evaluator>::visit_kind(const Node&, const nodes::NotEqual&); \
    template Result<void> EvaluatorCore<Evaluator>::visit_kind(const Node&, const nodes::Superior&); \
    template Result<void> EvaluatorCore<Evaluator>::visit_kind(const Node&, const nodes::SuperiorOrEqual&); \
    template Result<void> EvaluatorCore<Evaluator>::visit_kind(const Node&, const nodes::Inferior&); \
    template Result<void> EvaluatorCore<Evaluator>::visit_kind(const Node&, const nodes::InferiorOrEqual&); \
    template Result<void> EvaluatorCore<Evaluator>::visit_kind(const Node&, const nodes::And&); \
    template Result<void> EvaluatorCore<Evaluator>::visit_kind(const Node&, const nodes::Or&); \
    template Result<void> EvaluatorCore<Evaluator>::visit_kind(const Node&, const nodes::Not&); \
    template Result<void> EvaluatorCore<Evaluator>::visit_kind(const Node&, const nodes::If&); \
    template Result<void> EvaluatorCore<Evaluator>::visit_kind(const Node&, const nodes::For&);

// The members above are templates defined in a source file, so other sources can link only to what
// is instantiated here. A new visit_kind needs its own line in the macro; helpers such as
// fold_numbers and visit_statistic are instantiated through the members that call them. The two
// uses must come after all definitions.
CORVANE_EVALUATOR_OPERATIONS(ScriptEvaluator)
CORVANE_EVALUATOR_OPERATIONS(FuzzyEvaluator)

#undef CORVANE_EVALUATOR_OPERATIONS

}  // namespace corvane
