// The state and the node evaluations that the crisp and the smoothed evaluator
// share. Each evaluator is one recursive visit over the node kinds; node results
// travel on typed stacks (numbers, booleans, texts, arrays) and variables live in
// slots. `Derived::visit` evaluates a node; it overrides the kinds whose meaning
// differs (conditions, if statements) and hands every other kind to
// `visit_common`, which calls the `visit_kind` member of the node's kind; those
// recurse into operands through `Derived::visit` again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "script_evaluation/script_value.hpp"
#include "script_evaluation/varindexer.hpp"
#include "scripting/nodes/node.hpp"
#include "time/date.hpp"

namespace corvane {

// What a comparison with a NaN operand gives: false as the user wrote it. A `!=` in
// a condition is evaluated as the negation of an equality; that equality gives true.
inline bool nan_comparison_result(const Node& comparison) {
    return comparison.kind() == NodeKind::Equal && comparison.written_kind() == NodeKind::NotEqual;
}

// An operand failure of a comparison, placed at the operator as the user wrote it
// ("comparison '<' at line 1, column 6"); unchanged where no position is known.
CoreError at_comparison(const Node& comparison, CoreError error);

// Refuses a value that would nest arrays deeper than arrays may nest, naming
// `operation` (an append, an array literal).
Result<void> check_nesting(std::string_view operation, const ScriptValue& value);

template <class Derived>
class EvaluatorCore {
public:
    // Set by the drivers before an evaluation.
    void set_scenario(const ScriptScenario* scenario) { scenario_ = scenario; }
    void set_payment_filter(std::optional<std::size_t> slot) { payment_filter_ = slot; }
    void set_exclusion_date(std::optional<Date> date) { exclusion_date_ = date; }
    // Asked at every loop iteration; when it answers true the evaluation stops
    // with "evaluation interrupted".
    void set_interrupt_check(const InterruptCheck* check) { interrupt_check_ = check; }
    // Called after every event with its position and the variable slots.
    using EventObserver = std::function<void(std::size_t, const std::vector<ScriptValue>&)>;
    void set_event_observer(const EventObserver* observer) { event_observer_ = observer; }

    // Evaluates every event of the script in order on this path and returns the
    // final value of every variable. A failing event ends the evaluation with
    // "evaluating script event {i} dated {date}" around its error.
    Result<ScriptVariables> evaluate_event(const IndexedScript& script);
    // Writes a slot, growing the slots with Empty values when it lies beyond them.
    void set_variable(std::size_t slot, ScriptValue value);
    // The market data of the current event.
    Result<const EventMarketData*> current_event_market_data() const;

    // The sum of the selected payments (none when nothing was selected).
    const std::optional<DualFwd>& claim_amount() const { return claim_amount_; }
    const std::vector<ScriptValue>& variable_slots() const { return slots_; }
    const EvaluationStacks& stacks() const { return stacks_; }
    std::size_t current_event_index() const { return event_index_; }

protected:
    explicit EvaluatorCore(std::size_t variable_count) : slots_(variable_count) {}

    Derived& self() { return static_cast<Derived&>(*this); }
    Result<void> visit_children(const std::vector<Node>& nodes);
    Result<void> visit_common(const Node& node);
    // A statement: whatever value it leaves on the stacks (a bare payment) is dropped.
    Result<void> visit_statement(const Node& node);
    Result<void> visit_statements(const std::vector<Node>& nodes, std::size_t from, std::size_t to);

    // An operand of `operation`: the one value its expression leaves, of any kind,
    // or of the kind asked; anything else is an evaluation error naming the
    // operation, the kind it expects and the kind it found.
    Result<ScriptValue> visit_value(const Node& node, std::string_view operation);
    Result<ScriptValue> visit_operand(const Node& node, std::string_view operation, ScriptValue::Tag kind);
    // With `missing`, an operand that leaves no number fails with that text ahead of
    // what it found ("comparison left side produced no numeric value ('>' expects a
    // number, found an array)").
    Result<DualFwd> visit_number(const Node& node, std::string_view operation, std::string_view missing = {});
    Result<bool> visit_boolean(const Node& node, std::string_view operation);
    Result<ScriptArray> visit_array(const Node& node, std::string_view operation);
    static CoreError operand_error(std::string_view operation, ScriptValue::Tag wanted, ScriptValue::Tag found);

    // The path's bounds: loop iterations, and tape nodes recorded since the mark
    // (`more` nodes about to be recorded counted in).
    Result<void> count_loop_iteration();
    // Refuses `count` more array elements beyond what the path's arrays may hold.
    Result<void> count_elements(std::uint64_t count);
    // Adds `count` elements gone through to the path's work.
    Result<void> count_element_work(std::uint64_t count);
    Result<void> check_path_tape(std::uint64_t more) const;

    // One member per node kind, or per family of kinds that share one rule. Each
    // leaves the node's value, if it has one, on the stacks.
    // Statements, variables and constants.
    Result<void> visit_kind(const Node& node, const nodes::Block& block);
    Result<void> visit_kind(const Node& node, const nodes::Variable& variable);
    Result<void> visit_kind(const Node& node, const nodes::Constant& constant);
    Result<void> visit_kind(const Node& node, const nodes::String& text);
    Result<void> visit_kind(const Node& node, const nodes::Assign& assign);
    Result<void> visit_kind(const Node& node, const nodes::Append& append);
    // Market look-ups and payments.
    Result<void> visit_kind(const Node& node, const nodes::Spot& spot);
    Result<void> visit_kind(const Node& node, const nodes::DF& discount);
    Result<void> visit_kind(const Node& node, const nodes::RateIndex& rate);
    Result<void> visit_kind(const Node& node, const nodes::Pays& pays);
    // Arithmetic.
    Result<void> visit_kind(const Node& node, const nodes::Add& add);
    Result<void> visit_kind(const Node& node, const nodes::Sub& sub);
    Result<void> visit_kind(const Node& node, const nodes::Mul& mul);
    Result<void> visit_kind(const Node& node, const nodes::Div& div);
    Result<void> visit_kind(const Node& node, const nodes::Pow& pow);
    Result<void> visit_kind(const Node& node, const nodes::Min& min);
    Result<void> visit_kind(const Node& node, const nodes::Max& max);
    Result<void> visit_kind(const Node& node, const nodes::Exp& exp);
    Result<void> visit_kind(const Node& node, const nodes::Ln& ln);
    Result<void> visit_kind(const Node& node, const nodes::Negate& negate);
    Result<void> visit_kind(const Node& node, const nodes::Fif& band);
    // Arrays and texts.
    Result<void> visit_kind(const Node& node, const nodes::Range& range);
    Result<void> visit_kind(const Node& node, const nodes::Array& array);
    Result<void> visit_kind(const Node& node, const nodes::ArrayIndex& index);
    Result<void> visit_kind(const Node& node, const nodes::Mean& mean);
    Result<void> visit_kind(const Node& node, const nodes::Std& std_dev);
    Result<void> visit_kind(const Node& node, const nodes::Cvg& cvg);
    // Truth values and control flow.
    Result<void> visit_kind(const Node& node, const nodes::True& truth);
    Result<void> visit_kind(const Node& node, const nodes::False& falsehood);
    template <NodeKind K>
    Result<void> visit_kind(const Node& node, const nodes::Comparison<K>& comparison);
    Result<void> visit_kind(const Node& node, const nodes::And& conjunction);
    Result<void> visit_kind(const Node& node, const nodes::Or& disjunction);
    Result<void> visit_kind(const Node& node, const nodes::Not& negation);
    Result<void> visit_kind(const Node& node, const nodes::If& branch);
    Result<void> visit_kind(const Node& node, const nodes::For& loop);

    // The rules that families of kinds share: `operation` names the node in errors.
    // Numeric operands folded from the left: ((a op b) op c) ...
    template <class Op>
    Result<void> fold_numbers(const std::vector<Node>& children, std::string_view operation, Op op);
    template <class Op>
    Result<void> apply_unary(const std::vector<Node>& children, std::string_view operation, Op op);
    template <class Op>
    Result<void> pick_extreme(const std::vector<Node>& children, std::string_view operation, Op op);
    // Every operand is evaluated (no short cut), then folded from the left.
    template <class Op>
    Result<void> fold_booleans(const std::vector<Node>& children, std::string_view operation, Op op);
    Result<void> visit_lookup(std::optional<std::size_t> request, const char* unindexed,
                              Result<DualFwd> (EventMarketData::*read)(std::size_t) const);
    Result<void> visit_assign(const std::vector<Node>& children, bool append);
    Result<void> visit_statistic(const std::vector<Node>& children, bool mean);
    static std::string empty_statistic_message(bool mean);

    std::optional<std::size_t> payment_filter_;
    const InterruptCheck* interrupt_check_ = nullptr;
    const EventObserver* event_observer_ = nullptr;
    std::uint64_t loop_iterations_ = 0;
    std::uint64_t element_work_ = 0;
    // The elements the arrays of this evaluation hold at once.
    ScriptElementTally live_elements_ = std::make_shared<std::atomic<std::int64_t>>(0);
    std::vector<ScriptValue> slots_;
    EvaluationStacks stacks_;
    const ScriptScenario* scenario_ = nullptr;
    std::size_t event_index_ = 0;
    Date event_date_;
    std::optional<DualFwd> claim_amount_;
    std::optional<Date> exclusion_date_;
};

}  // namespace corvane
