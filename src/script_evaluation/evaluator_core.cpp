/*
 * Evaluates an indexed script on one path by walking its nodes, with numbers, booleans, strings
 * and arrays kept on separate stacks. An expression node pushes its result, and the parent takes
 * it off through helpers that compare stack heights before and after the visit. Events run in
 * order over shared variable slots, so what one event assigns the next can read, while the current
 * event index selects the market data. Payments push their deflated amount and also feed the claim
 * amount. Failures travel up as results, and counters on loops, array elements and tape nodes
 * bound what a path may consume.
 */
#include "script_evaluation/evaluator_core.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "ad/composites.hpp"
#include "foundation/errors/internal_fault.hpp"
#include "foundation/text/readable_text.hpp"
#include "script_evaluation/evaluator.hpp"
#include "script_evaluation/fuzzyevaluator.hpp"
#include "script_evaluation/script_numerics.hpp"

namespace corvane {

// Adds the operator as it was written and its position to the error. A comparison with no written
// position passes the error on unchanged.
CoreError at_comparison(const Node& comparison, CoreError error) {
    const std::string position = comparison.written_position();
    if (position.empty()) return error;
    return CoreError::with_context(
        std::move(error), "comparison '" + std::string(operation_name(comparison.written_kind())) + "'" + position);
}

// Refuses a value that would nest arrays deeper than arrays may nest.
Result<void> check_nesting(std::string_view operation, const ScriptValue& value) {
    // Putting an array of depth d into another gives depth d + 1, so an inner array already at the
    // limit is refused. With a limit of 3, an inner depth of 2 passes and 3 is refused as "4
    // deep". Values that are not arrays always pass.
    if (const ScriptArray* inner = value.as_array(); inner && inner->depth() >= max_array_depth) {
        return CoreError::evaluation(std::string(operation) + " would nest arrays " +
                                     std::to_string(inner->depth() + 1) + " deep; arrays may nest at most " +
                                     std::to_string(max_array_depth) + " deep");
    }
    return {};
}

// Runs the whole script, not one event, and returns the variables by name as the last event leaves
// them. Slots are not cleared at the start, so values put there by set_variable are visible to the
// first event. The first failing event ends the run, and its number and date are added to the
// error.
template <class Derived>
Result<ScriptVariables> EvaluatorCore<Derived>::evaluate_event(const IndexedScript& script) {
    for (std::size_t i = 0; i < script.events.size(); ++i) {
        const ParsedEvent& event = script.events[i];
        // Both must be set before the visit: look-ups index the scenario by the event index, and a
        // payment without its own date falls on the event date.
        event_index_ = i;
        event_date_ = event.date;
        Result<void> visited = visit_statement(event.node);
        if (!visited) {
            return CoreError::with_context(std::move(visited).error(), "evaluating script event " + std::to_string(i) +
                                                                           " dated " + event.date.to_string());
        }
        // The observer sees the slots as they stand after the event, and is not called for an
        // event that failed.
        if (event_observer_ != nullptr) (*event_observer_)(i, slots_);
    }
    ScriptVariables variables;
    for (const auto& [name, slot] : script.variables) {
        // A name whose slot lies beyond the slots is left out of the result instead of being read
        // out of range.
        if (slot < slots_.size()) variables.emplace(name, slots_[slot]);
    }
    return variables;
}

// Grows the slots when needed, filling the gap with Empty values: setting slot 4 when there are 2
// slots gives 5, with slots 2 and 3 Empty.
template <class Derived>
void EvaluatorCore<Derived>::set_variable(std::size_t slot, ScriptValue value) {
    if (slot >= slots_.size()) extend_script_value_vec(slots_, slot + 1, ScriptValue::empty());
    slots_[slot] = std::move(value);
}

// The pointer refers into the scenario, which must outlive its use. A scenario of 3 events serves
// indices 0 to 2; a longer script fails here at its first look-up in event 3.
template <class Derived>
Result<const EventMarketData*> EvaluatorCore<Derived>::current_event_market_data() const {
    if (scenario_ == nullptr) return CoreError::value_not_set("No scenario set");
    if (event_index_ >= scenario_->size()) {
        return CoreError::not_found("market data for script event " + std::to_string(event_index_) +
                                    "; scenario contains " + std::to_string(scenario_->size()) + " events");
    }
    return &(*scenario_)[event_index_];
}

// Leaves the children's results on the stacks in child order, unlike visit_statements, which drops
// them.
template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_children(const std::vector<Node>& nodes) {
    for (const Node& node : nodes) CORVANE_TRY(self().visit(node));
    return {};
}

// A statement leaves nothing behind: the stacks are cut back to their earlier heights on success
// and on failure alike. The pushed value of a payment standing alone is dropped this way, while
// its share of the claim amount stays.
template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_statement(const Node& node) {
    const EvaluationStacks::Heights before = stacks_.heights();
    Result<void> visited = self().visit(node);
    stacks_.cut_to(before);
    return visited;
}

// Visits the half-open range from `from` to `to`, cut to the nodes there are: 1 to 5 over three
// nodes visits nodes 1 and 2.
template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_statements(const std::vector<Node>& nodes, std::size_t from,
                                                      std::size_t to) {
    for (std::size_t i = from; i < to && i < nodes.size(); ++i) CORVANE_TRY(visit_statement(nodes[i]));
    return {};
}

template <class Derived>
CoreError EvaluatorCore<Derived>::operand_error(std::string_view operation, ScriptValue::Tag wanted,
                                                ScriptValue::Tag found) {
    return CoreError::evaluation("'" + std::string(operation) + "' expects " + std::string(kind_name(wanted)) +
                                 ", found " + std::string(kind_name(found)));
}

// Takes a value of whichever kind the node pushed and refuses only Empty. The heights noted
// beforehand keep the operands of an enclosing expression, already on the stacks, out of the
// result.
template <class Derived>
Result<ScriptValue> EvaluatorCore<Derived>::visit_value(const Node& node, std::string_view operation) {
    const EvaluationStacks::Heights before = stacks_.heights();
    CORVANE_TRY(self().visit(node));
    ScriptValue value = stacks_.take_pushed(before);
    if (value.is_empty()) {
        return CoreError::evaluation("'" + std::string(operation) + "' expects a value, found no value");
    }
    return value;
}

// The kind must match exactly; nothing is converted, so a number is refused where a boolean is
// expected.
template <class Derived>
Result<ScriptValue> EvaluatorCore<Derived>::visit_operand(const Node& node, std::string_view operation,
                                                          ScriptValue::Tag kind) {
    const EvaluationStacks::Heights before = stacks_.heights();
    CORVANE_TRY(self().visit(node));
    ScriptValue value = stacks_.take_pushed(before);
    if (value.tag() != kind) return operand_error(operation, kind, value.tag());
    return value;
}

// `missing`, when not empty, leads the error message in place of the plain operand error.
template <class Derived>
Result<DualFwd> EvaluatorCore<Derived>::visit_number(const Node& node, std::string_view operation,
                                                     std::string_view missing) {
    const EvaluationStacks::Heights before = stacks_.heights();
    CORVANE_TRY(self().visit(node));
    const EvaluationStacks::Heights after = stacks_.heights();
    // The usual case, exactly one new number and nothing on the other stacks, is popped directly
    // without building a ScriptValue. Everything past this test ends in an error.
    if (after.numbers == before.numbers + 1 && after.booleans == before.booleans &&
        after.strings == before.strings && after.arrays == before.arrays) {
        return stacks_.pop_number();
    }
    const ScriptValue::Tag found = stacks_.take_pushed(before).tag();
    if (missing.empty()) return operand_error(operation, ScriptValue::Tag::Number, found);
    return CoreError::evaluation(std::string(missing) + " ('" + std::string(operation) + "' expects " +
                                 std::string(kind_name(ScriptValue::Tag::Number)) + ", found " +
                                 std::string(kind_name(found)) + ")");
}

template <class Derived>
Result<bool> EvaluatorCore<Derived>::visit_boolean(const Node& node, std::string_view operation) {
    const ScriptValue value = CORVANE_TRY(visit_operand(node, operation, ScriptValue::Tag::Bool));
    // visit_operand has already checked the tag, so the pointer is not null.
    return *value.as_bool();
}

template <class Derived>
Result<ScriptArray> EvaluatorCore<Derived>::visit_array(const Node& node, std::string_view operation) {
    ScriptValue value = CORVANE_TRY(visit_operand(node, operation, ScriptValue::Tag::Array));
    return std::move(*value.as_array());
}

// The counter belongs to the evaluator, so nested loops draw on the same allowance. The iteration
// that reaches the limit still runs and the next is refused. The tape is checked here too, so that
// a loop recording many nodes stops at an iteration boundary.
template <class Derived>
Result<void> EvaluatorCore<Derived>::count_loop_iteration() {
    if (++loop_iterations_ > max_loop_iterations) {
        return CoreError::evaluation("a path may run at most " + std::to_string(max_loop_iterations) +
                                     " loop iterations, nested loops included");
    }
    if (interrupt_check_ != nullptr && (*interrupt_check_)()) return CoreError::evaluation("evaluation interrupted");
    return check_path_tape(0);
}

// Adds up the work done and does not go down when arrays are released, unlike the live count
// tested in count_elements.
template <class Derived>
Result<void> EvaluatorCore<Derived>::count_element_work(std::uint64_t count) {
    element_work_ += count;
    if (element_work_ > max_path_element_work) {
        return CoreError::evaluation("a path may go through at most " + std::to_string(max_path_element_work) +
                                     " array elements in all");
    }
    return {};
}

// Called before `count` elements are added. It charges them as work, then tests them against the
// elements now alive; the live count itself is not changed here.
template <class Derived>
Result<void> EvaluatorCore<Derived>::count_elements(std::uint64_t count) {
    CORVANE_TRY(count_element_work(count));
    const std::int64_t live = live_elements_->load(std::memory_order_relaxed);
    // A negative live count is taken as zero, since cast to unsigned it would become a number near
    // 2^64.
    if (static_cast<std::uint64_t>(std::max<std::int64_t>(live, 0)) + count > max_path_elements) {
        return CoreError::evaluation("the arrays of a path may hold at most " + std::to_string(max_path_elements) +
                                     " elements at once");
    }
    return {};
}

// `more` is the number of nodes about to be recorded. Nodes before the tape mark are not charged
// to the path: with 1500 nodes, the mark at 1000 and 200 more, 700 is compared with the limit.
// Without recording there is no limit.
template <class Derived>
Result<void> EvaluatorCore<Derived>::check_path_tape(std::uint64_t more) const {
    if (!this_thread_tape().recording()) return {};
    const std::size_t count = tape_node_count();
    const std::size_t mark = tape_mark();
    const std::uint64_t recorded = count > mark ? count - mark : 0;
    if (recorded + more > max_path_tape_nodes) {
        return CoreError::evaluation("a path may record at most " + std::to_string(max_path_tape_nodes) +
                                     " tape nodes");
    }
    return {};
}

// Each kind goes to its own member; a kind the payload gains without one fails to compile.
template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_common(const Node& node) {
    return std::visit([&](const auto& kind) -> Result<void> { return visit_kind(node, kind); }, node.payload());
}

// Statements, variables and constants.

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node&, const nodes::Block& block) {
    return visit_statements(block.children, 0, block.children.size());
}

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node&, const nodes::Variable& variable) {
    if (!variable.slot) return CoreError::value_not_set("Variable " + readable_text(variable.name) + " not indexed");
    // An index out of range is an internal fault, not an error of the script, which is why it is
    // asserted and not returned.
    CORVANE_ASSERT(*variable.slot < slots_.size(), "variable slot beyond the slots");
    return stacks_.push_variable_value(slots_[*variable.slot], variable.name);
}

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node&, const nodes::Constant& constant) {
    stacks_.numbers.push_back(DualFwd::variable(constant.value));
    return {};
}

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node&, const nodes::String& text) {
    push_string(stacks_.strings, text.text);
    return {};
}

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node&, const nodes::Assign& assign) {
    return visit_assign(assign.children, false);
}

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node&, const nodes::Append& append) {
    return visit_assign(append.children, true);
}

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_assign(const std::vector<Node>& children, bool append) {
    CORVANE_ASSERT(children.size() >= 2, append ? "append without target or value" : "assignment without value");
    const std::string_view operation = append ? "append" : "assignment";
    // Only a variable standing as the whole target is a target; any other target
    // evaluates as usual and is refused after the value.
    const Node& target_node = children[0];
    if (!target_node.is<nodes::Variable>()) {
        CORVANE_TRY(visit_statement(target_node));
        CORVANE_TRY(visit_statement(children[1]));
        return CoreError::evaluation(append ? "Invalid append target" : "Invalid variable assignment");
    }
    // The value is evaluated before the slot is touched, so x = x + 1 reads the old x, and an
    // error in the value is reported ahead of an unindexed target.
    ScriptValue value = CORVANE_TRY(visit_value(children[1], operation));
    const nodes::Variable& target = target_node.as<nodes::Variable>();
    if (!target.slot) return CoreError::value_not_set("Variable " + readable_text(target.name) + " not indexed");
    CORVANE_ASSERT(*target.slot < slots_.size(), "variable slot beyond the slots");
    ScriptValue& slot = slots_[*target.slot];
    // Assignment replaces whatever the slot held, so a variable may change kind.
    if (!append) {
        slot = std::move(value);
        return {};
    }
    // Appending to an Empty variable starts a new array; a variable of another kind is refused.
    if (slot.is_empty()) slot = ScriptValue::array(ScriptArray());
    ScriptArray* array = slot.as_array();
    if (array == nullptr) return CoreError::evaluation("Append on non-array");
    const std::uint64_t count = array->element_count() + value.element_weight();
    if (count > max_array_elements) return array_elements_error("append", count);
    // A shared array is charged for its present elements as well as the new one, as for a copy:
    // with 4 elements it costs 5 if shared and 1 if not. The checks come before push_back, so a
    // refused append adds no element.
    CORVANE_TRY(count_elements(1 + (array->shared() ? array->size() : 0)));
    CORVANE_TRY(check_nesting("append", value));
    array->push_back(std::move(value), live_elements_);
    return {};
}

// Market look-ups and payments.

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node&, const nodes::Spot& spot) {
    const bool pair = std::holds_alternative<nodes::CurrencyPairUnderlying>(spot.underlying);
    return visit_lookup(spot.request, "Spot not indexed", pair ? &EventMarketData::fx_rate : &EventMarketData::spot);
}

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node&, const nodes::DF& discount) {
    return visit_lookup(discount.request, "Df not indexed", &EventMarketData::discount_factor);
}

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node&, const nodes::RateIndex& rate) {
    return visit_lookup(rate.request, "RateIndex not indexed", &EventMarketData::forward_rate);
}

// Common path of the spot, FX, discount factor and rate nodes: `read` picks the member of the
// event's market data, and `request` is the index handed to it.
template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_lookup(std::optional<std::size_t> request, const char* unindexed,
                                                  Result<DualFwd> (EventMarketData::*read)(std::size_t) const) {
    if (!request) return CoreError::value_not_set(unindexed);
    const EventMarketData* data = CORVANE_TRY(current_event_market_data());
    stacks_.numbers.push_back(CORVANE_TRY((data->*read)(*request)));
    return {};
}

// A payment leaves its deflated amount; the smoothed evaluator weighs the amount it
// adds to the claim by the branch it is made in.
template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_kind(const Node&, const nodes::Pays& pays) {
    // Several amounts pay their sum.
    if (pays.children.empty()) return CoreError::evaluation("payment expression produced no numeric value");
    // Amounts are evaluated before the exclusion test, so an error in an amount is reported even
    // for an excluded payment.
    std::vector<DualFwd> amounts;
    amounts.reserve(pays.children.size());
    for (const Node& child : pays.children) amounts.push_back(CORVANE_TRY(visit_number(child, "pays")));
    // The sum starts from the first amount, not from zero, so a single amount needs no addition.
    DualFwd amount = amounts[0];
    for (std::size_t i = 1; i < amounts.size(); ++i) amount = DualFwd::from_add(amount, amounts[i]);
    const Date payment_date = pays.payment_date ? *pays.payment_date : event_date_;
    // A payment on the exclusion date itself is excluded too. It still pushes a zero, because an
    // enclosing expression expects one number, and it returns before the claim amount or market
    // data is touched.
    if (exclusion_date_ && payment_date <= *exclusion_date_) {
        stacks_.numbers.push_back(DualFwd(0.0));
        return {};
    }
    // With a filter set, only payments of that slot count towards the claim: filter 2 takes slot 2
    // and passes over slot 1 and payments without a slot. Without a filter, only payments without
    // a slot count.
    const bool selected = payment_filter_ ? pays.payment_slot == payment_filter_ : !pays.payment_slot;
    // The claim takes the amount before discounting, conversion and division by the numeraire. A
    // payment not selected still pushes its deflated amount below.
    if (selected) claim_amount_ = add_to_claim_amount(claim_amount_, self().claim_share(amount));

    const EventMarketData* data = CORVANE_TRY(current_event_market_data());
    if (!pays.discount_request) return CoreError::value_not_set("Pays not indexed");
    const DualFwd discount = CORVANE_TRY(data->discount_factor(*pays.discount_request));
    if (pays.currency) {
        if (!pays.fx_request) return CoreError::value_not_set("Pays FX not indexed");
        const DualFwd fx = CORVANE_TRY(data->fx_rate(*pays.fx_request));
        // An amount of 100 with discount factor 0.9, FX rate 1.2 and numeraire 1.5 pushes 100 x
        // 0.9 x 1.2 / 1.5 = 72; without a currency the FX factor drops out and it pushes 60.
        stacks_.numbers.push_back(record_product3_div_expr(amount, discount, fx, data->numeraire));
    } else {
        stacks_.numbers.push_back(record_mul_div_expr(amount, discount, data->numeraire));
    }
    return {};
}


// The members of evaluator_operations.cpp are instantiated there.
template class EvaluatorCore<ScriptEvaluator>;
// The template bodies above are visible only in this source file, so a further evaluator derived
// from EvaluatorCore needs its own instantiation here or its calls fail to link.
template class EvaluatorCore<FuzzyEvaluator>;

}  // namespace corvane
