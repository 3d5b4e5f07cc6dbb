/*
 * Evaluates if conditions as truth degrees and, when a degree is undecided, runs both branches and
 * mixes their results with recorded derivatives. visit sends an If to visit_if, which raises
 * in_condition_ while visit_truth evaluates the condition, so that comparisons and logical nodes
 * push onto truth_degrees_ instead of going to visit_common. A blended if saves, swaps and blends
 * the written slots in that order, in the rows of its nesting level, and scales branch_weight_ for
 * each branch. Conditions must have been through the if-condition transform, since Inferior nodes
 * are refused here.
 */
#include "script_evaluation/fuzzyevaluator.hpp"

#include <algorithm>
#include <cmath>

#include "ad/composites.hpp"
#include "foundation/errors/internal_fault.hpp"
#include "script_evaluation/ifconditiontransform.hpp"
#include "script_evaluation/script_numerics.hpp"

namespace corvane {
namespace {

// Relative band of a comparison of two operands, and its floor.
constexpr double relative_width = 0.02;
// The floor keeps the ramp's division defined: two zero operands would otherwise give a width of 0
// and a truth degree of 0/0.
constexpr double minimum_width = 1e-8;
// Truth degrees this close to 1 or 0 decide an if without blending.
constexpr double crisp_true = 0.999999999999;
// Beyond either bound visit_if runs one branch only, and the condition itself passes no
// sensitivity to the variables.
constexpr double crisp_false = 1e-12;

// One node over a single operand.
DualFwd record_unary(double value, const DualFwd& x, double partial) {
    Tape& tape = this_thread_tape();
    if (!tape.recording()) return DualFwd(value);
    NodeBuilder node(tape);
    node.add_parent(x.node(), partial);
    return DualFwd(value, tape.record(node));
}

// A missing or non-numeric slot is an internal fault here, so visit_if checks with all_numeric
// before each blending step and returns blend_error instead.
const DualFwd& numeric_slot(const std::vector<ScriptValue>& values, std::size_t slot) {
    CORVANE_ASSERT(slot < values.size(), "expected numeric var");
    const DualFwd* number = values[slot].as_number();
    if (number == nullptr) raise_internal_fault("expected numeric var");
    return *number;
}

// Whether every listed slot holds a number (what a blend can mix).
bool all_numeric(const std::vector<ScriptValue>& values, std::span<const std::size_t> slots) {
    return std::all_of(slots.begin(), slots.end(),
                       [&](std::size_t s) { return s < values.size() && values[s].is_number(); });
}

CoreError blend_error() {
    return CoreError::evaluation(
        "a variable assigned in an if branch whose condition is smoothed must hold a number before and after it");
}

}  // namespace

// The slope is 1/width inside the band; outside it a constant without a parent is returned. With
// width 2, x = 0.5 gives (0.5 + 1) / 2 = 0.75 and x = 0 gives 0.5, so equal operands land on the
// midpoint for `>` and `>=` alike.
DualFwd fuzzy_ramp_width(const DualFwd& x, double width) {
    const double h = width / 2.0;
    const double v = x.v();
    if (v < -h) return DualFwd(0.0);
    if (v > h) return DualFwd(1.0);
    return record_unary((v + h) / width, x, 1.0 / width);
}

// Records |x| first and then the slope down from the centre, so the derivative is the product of
// two partials. With width 2, x = -0.5 gives (1 - 0.5) / 1 = 0.5 and a derivative of -1 * -1 = 1.
DualFwd fuzzy_triangle_width(const DualFwd& x, double width) {
    const double h = width / 2.0;
    const double v = x.v();
    if (v < -h || v > h) return DualFwd(0.0);
    const double sign = v >= 0.0 ? 1.0 : -1.0;  // -0 counts as non-negative
    const DualFwd magnitude = record_unary(std::fabs(v), x, sign);
    return record_unary((h - magnitude.v()) / h, magnitude, -1.0 / h);
}

Result<ComparisonOperand> FuzzyEvaluator::comparison_operand(const Node& comparison) {
    CORVANE_ASSERT(comparison.children().size() == 2, "comparison without two operands");
    // Errors name the operator and the side as written, not as the condition became:
    // `a < b` was rewritten as `b - a > 0`.
    const NodeKind written = comparison.written_kind();
    const std::string_view operation = operation_name(written);
    const auto number = [&](const Node& node, std::string_view missing) -> Result<DualFwd> {
        Result<DualFwd> value = visit_number(node, operation, missing);
        if (!value) return at_comparison(comparison, std::move(value).error());
        return value;
    };
    const std::optional<WrittenSides> sides = written_sides(comparison);
    if (relative_width_ && sides) {
        const std::string_view left_side = "comparison left side produced no numeric value";
        const std::string_view right_side = "comparison right side produced no numeric value";
        // The minuend is evaluated first. For `a < b` that is b, so its failure is reported as the
        // right side.
        const DualFwd left = CORVANE_TRY(number(*sides->minuend, sides->swapped ? right_side : left_side));
        const DualFwd right = CORVANE_TRY(number(*sides->subtrahend, sides->swapped ? left_side : right_side));
        const DualFwd difference = DualFwd::from_sub(left, right);
        const bool nan = std::isnan(left.v()) || std::isnan(right.v());
        if (!nan && (std::isinf(left.v()) || std::isinf(right.v()))) {
            return ComparisonOperand{difference, minimum_width, script_compare(comparison.kind(), left.v(), right.v())};
        }
        // For 100.5 > 100 the width is 0.02 * 100.5 = 2.01, and the truth degree becomes (0.5 +
        // 1.005) / 2.01, about 0.75.
        double width = relative_width * std::fmax(std::fabs(left.v()), std::fabs(right.v()));
        // The negated test also catches the NaN width of two NaN sides. An infinite width arises
        // when one side is NaN and the other infinite, since fmax ignores the NaN.
        if (!(width >= minimum_width) || std::isinf(width)) width = minimum_width;
        return ComparisonOperand{difference, width};
    }
    // Only the first child is read, as the signed distance itself, so the second operand is
    // expected to be zero.
    const DualFwd x = CORVANE_TRY(number(comparison.children().front(), "comparison produced no numeric value"));
    return ComparisonOperand{x, comparison_width_};
}

DualFwd FuzzyEvaluator::pop_truth_degree() {
    CORVANE_ASSERT(!truth_degrees_.empty(), "pop from an empty truth-degree stack");
    const DualFwd top = truth_degrees_.back();
    truth_degrees_.pop_back();
    return top;
}

// A node may answer on truth_degrees_ or, when visit_common evaluated it, on the boolean stack.
// Comparing heights before and after accepts exactly one new entry on one of the two; otherwise
// the stacks are cut back and the error names the type found.
Result<DualFwd> FuzzyEvaluator::visit_truth(const Node& node, std::string_view operation) {
    const std::size_t truths = truth_degrees_.size();
    const EvaluationStacks::Heights before = stacks_.heights();
    CORVANE_TRY(visit(node));
    const EvaluationStacks::Heights after = stacks_.heights();
    const bool nothing_else = after.numbers == before.numbers && after.strings == before.strings &&
                              after.arrays == before.arrays;
    if (truth_degrees_.size() == truths + 1 && nothing_else && after.booleans == before.booleans) {
        return pop_truth_degree();
    }
    if (truth_degrees_.size() == truths && nothing_else && after.booleans == before.booleans + 1) {
        return DualFwd(stacks_.pop_boolean() ? 1.0 : 0.0);
    }
    // take_pushed has to read the stacks before cut_to drops what the operand left there.
    const ScriptValue::Tag found =
        truth_degrees_.size() == truths ? stacks_.take_pushed(before).tag() : ScriptValue::Tag::Empty;
    truth_degrees_.resize(std::min(truth_degrees_.size(), truths));
    stacks_.cut_to(before);
    return operand_error(operation, ScriptValue::Tag::Bool, found);
}

Result<void> FuzzyEvaluator::visit_comparison(const Node& node, bool equality) {
    const ComparisonOperand operand = CORVANE_TRY(comparison_operand(node));
    if (operand.decided) {
        truth_degrees_.push_back(DualFwd(*operand.decided ? 1.0 : 0.0));
        return {};
    }
    // A comparison with a NaN is false as written, and no sensitivity passes it.
    if (std::isnan(operand.x.v())) {
        // Without this exit a NaN would pass both range tests of the ramp or triangle and come out
        // as a NaN truth degree, which visit_if would take as undecided and blend into the written
        // variables.
        truth_degrees_.push_back(DualFwd(nan_comparison_result(node) ? 1.0 : 0.0));
        return {};
    }
    truth_degrees_.push_back(equality ? fuzzy_triangle_width(operand.x, operand.width)
                                      : fuzzy_ramp_width(operand.x, operand.width));
    return {};
}

Result<void> FuzzyEvaluator::visit_logical(const std::vector<Node>& children, NodeKind kind) {
    const std::string_view operation = kind == NodeKind::Not ? "not" : kind == NodeKind::And ? "and" : "or";
    if (kind == NodeKind::Not) {
        CORVANE_ASSERT(children.size() == 1, "not without one operand");
        const DualFwd x = CORVANE_TRY(visit_truth(children[0], operation));
        truth_degrees_.push_back(DualFwd::from_sub(DualFwd(1.0), x));
        return {};
    }
    CORVANE_ASSERT(children.size() >= 2, "logical operator without two operands");
    // Every operand is evaluated, then folded from the left.
    DualFwd a = CORVANE_TRY(visit_truth(children[0], operation));
    // An error in a later operand surfaces even when the first one already decides. Degrees 0.5
    // and 0.5 give 0.25 for `and`, and 0.5 + 0.5 - 0.25 = 0.75 for `or`.
    for (std::size_t i = 1; i < children.size(); ++i) {
        const DualFwd b = CORVANE_TRY(visit_truth(children[i], operation));
        if (kind == NodeKind::And) {
            a = DualFwd::from_mul(a, b);
        } else {
            const double value = a.value() + b.value() - a.value() * b.value();
            a = record_probabilistic_sum_expr(a, b, value);
        }
    }
    truth_degrees_.push_back(a);
    return {};
}

void FuzzyEvaluator::save_before_values(const std::vector<ScriptValue>& slots_values,
                                        std::span<const std::size_t> slots, std::vector<DualFwd>& before_row) {
    for (const std::size_t s : slots) {
        const DualFwd& value = numeric_slot(slots_values, s);
        CORVANE_ASSERT(s < before_row.size(), "slot beyond the saved row");
        before_row[s] = value;
    }
}

// Keeps the then results and puts the saved values back, so that the else branch starts from the
// same state as the then branch.
void FuzzyEvaluator::swap_then_values(std::vector<ScriptValue>& slots_values, std::span<const std::size_t> slots,
                                      std::vector<DualFwd>& then_row, const std::vector<DualFwd>& before_row) {
    for (const std::size_t s : slots) {
        const DualFwd& value = numeric_slot(slots_values, s);
        CORVANE_ASSERT(s < then_row.size(), "slot beyond the saved row");
        then_row[s] = value;
        slots_values[s] = ScriptValue::number(before_row[s]);
    }
}

// Sets each slot to w * then + (1 - w) * else: w = 0.75 with 10 and 4 gives 7.5 + 1 = 8.5.
void FuzzyEvaluator::blend_branches(std::vector<ScriptValue>& slots_values, std::span<const std::size_t> slots,
                                    const std::vector<DualFwd>& then_row, const DualFwd& w) {
    const double complement = 1.0 - w.value();
    for (const std::size_t s : slots) {
        const DualFwd e = numeric_slot(slots_values, s);
        CORVANE_ASSERT(s < then_row.size(), "slot beyond the saved row");
        const DualFwd& t = then_row[s];
        const double value = w.value() * t.value() + complement * e.value();
        Tape& tape = this_thread_tape();
        DualFwd blended(value);
        if (tape.recording()) {
            NodeBuilder node(tape);
            node.add_parent(t.node(), w.v());
            // The two edges to w add up to its partial, then minus else, which is 10 - 4 = 6 for
            // those numbers.
            node.add_parent(w.node(), t.v());
            node.add_parent(w.node(), -e.v());
            node.add_parent(e.node(), complement);
            blended.set_node(tape.record(node));
        }
        slots_values[s] = ScriptValue::number(blended);
    }
}

Result<void> FuzzyEvaluator::visit_if(const nodes::If& branch) {
    ++if_depth_;
    CORVANE_ASSERT(!branch.children.empty(), "if without condition");
    in_condition_ = true;
    Result<DualFwd> condition = visit_truth(branch.children[0], "if");
    // Cleared before the error check, so a failing condition does not leave the flag raised.
    in_condition_ = false;
    const DualFwd c = CORVANE_TRY(std::move(condition));
    const double v = c.v();
    const std::size_t count = branch.children.size();
    // Without an else the second range is empty, and a blended if mixes the then results with the
    // values from before it.
    const std::size_t else_start = branch.else_start ? *branch.else_start : count;
    CORVANE_ASSERT(else_start <= count, "else branch starts beyond the if's statements");
    const auto run = [&](std::size_t from, std::size_t to) { return visit_statements(branch.children, from, to); };

    if (v > crisp_true) {
        CORVANE_TRY(run(1, else_start));
    } else if (v < crisp_false) {
        CORVANE_TRY(run(else_start, count));
    } else {
        CORVANE_ASSERT(if_depth_ <= before_rows_.size(), "if nesting deeper than the saved rows");
        // if_depth_ counts decided ifs too, and each level has its own row, so a blended inner if
        // cannot overwrite what an outer one saved.
        const std::size_t row = if_depth_ - 1;
        const std::span<const std::size_t> written(branch.assigned_variables);
        const DualFwd outer_weight = branch_weight_;
        if (!all_numeric(slots_, written)) return blend_error();
        // Only the listed slots are saved and restored. A variable written in the then branch but
        // not listed would carry its new value into the else branch.
        save_before_values(slots_, written, before_rows_[row]);
        // Payments count with the outer weight times c in the then branch and times 1 - c in the
        // else branch: 0.375 and 0.125 for an outer weight of 0.5 and c = 0.75.
        branch_weight_ = DualFwd::from_mul(outer_weight, c);
        CORVANE_TRY(run(1, else_start));
        if (!all_numeric(slots_, written)) return blend_error();
        swap_then_values(slots_, written, then_rows_[row], before_rows_[row]);
        branch_weight_ = record_mul_complement_expr(outer_weight, c,
                                                    outer_weight.value() * (1.0 - c.value()));
        CORVANE_TRY(run(else_start, count));
        if (!all_numeric(slots_, written)) return blend_error();
        blend_branches(slots_, written, then_rows_[row], c);
        branch_weight_ = outer_weight;
    }
    --if_depth_;
    return {};
}

Result<void> FuzzyEvaluator::visit(const Node& node) {
    const NodeKind kind = node.kind();
    if (kind == NodeKind::If) return visit_if(node.as<nodes::If>());
    if (!in_condition_) return visit_common(node);
    switch (kind) {
        case NodeKind::True: truth_degrees_.push_back(DualFwd(1.0)); return {};
        case NodeKind::False: truth_degrees_.push_back(DualFwd(0.0)); return {};
        case NodeKind::Equal: return visit_comparison(node, true);
        case NodeKind::Superior:
        case NodeKind::SuperiorOrEqual: return visit_comparison(node, false);
        case NodeKind::And:
        case NodeKind::Or:
        case NodeKind::Not: return visit_logical(node.children(), kind);
        // transform_condition turns these into the Superior forms, so one that arrives here was
        // not transformed.
        case NodeKind::Inferior:
        case NodeKind::InferiorOrEqual: return CoreError::evaluation("Node not implemented");
        default: return visit_common(node);
    }
}

}  // namespace corvane
