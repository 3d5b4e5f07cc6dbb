/*
 * Holds script values at run time and moves them between variable slots, arrays and four typed
 * stacks. Copies of an array share one data block, which an append duplicates first if another
 * value holds it; each block adds its own elements to a tally and gives them back when it dies. An
 * evaluator notes the stack heights, runs an operand and then takes the single value it left, so
 * the heights must be read before the operand runs. The market data of a path is wrapped per event
 * and read by index, a missing observation being an error rather than a fault. Ranges are checked
 * against the element bound before memory is reserved for them.
 */
#include "script_evaluation/script_value.hpp"

#include <algorithm>

#include "foundation/errors/internal_fault.hpp"
#include "foundation/text/readable_text.hpp"

namespace corvane {
namespace {

// A null tally means the elements are not counted. Relaxed order is enough because only the sum
// matters and no other data is published through it.
void add_to(const ScriptElementTally& tally, std::size_t count) {
    if (tally) tally->fetch_add(static_cast<std::int64_t>(count), std::memory_order_relaxed);
}

void take_from(const ScriptElementTally& tally, std::size_t count) {
    if (tally) tally->fetch_sub(static_cast<std::int64_t>(count), std::memory_order_relaxed);
}

}  // namespace

// The copy stores its elements a second time, so they are counted a second time. The count is
// values.size() and not element_count, since nested arrays are still shared and count themselves:
// copying an array of two arrays of three adds 2, not 8.
ScriptArray::Data::Data(const Data& other)
    : values(other.values), element_count(other.element_count), depth(other.depth), tally(other.tally) {
    add_to(tally, values.size());
}

// Gives back exactly what is counted, provided every change to `values` or `tally` adjusts the
// tally in the same step.
ScriptArray::Data::~Data() { take_from(tally, values.size()); }

// Moves only this block's direct elements; nested arrays stay in the tally they were built with.
// Either tally may be null, which makes its half of the move a no-op.
void ScriptArray::Data::count_in(const ScriptElementTally& to) {
    if (to == tally) return;
    take_from(tally, values.size());
    tally = to;
    add_to(tally, values.size());
}

ScriptArray::ScriptArray(std::vector<ScriptValue> values, ScriptElementTally tally) {
    // An empty array keeps data_ null and drops the tally, so a later push_back must be given one
    // if its elements are to be counted.
    if (values.empty()) return;
    data_ = std::make_shared<Data>();
    for (const ScriptValue& value : values) {
        // For two arrays of three, each weighs 1 + 3, giving 8, and the depth becomes 1 + 1 = 2.
        // Both are read here, before the values are moved away.
        data_->element_count += value.element_weight();
        if (const ScriptArray* inner = value.as_array()) data_->depth = std::max(data_->depth, inner->depth() + 1);
    }
    data_->values = std::move(values);
    data_->tally = std::move(tally);
    add_to(data_->tally, data_->values.size());
}

ScriptArray::ScriptArray(std::initializer_list<ScriptValue> values) : ScriptArray(std::vector<ScriptValue>(values)) {}

// Neither this nor front and back checks anything: the array must be non-empty, because an empty
// one has no data block, and i must be below size().
const ScriptValue& ScriptArray::operator[](std::size_t i) const { return data_->values[i]; }
const ScriptValue& ScriptArray::front() const { return data_->values.front(); }
const ScriptValue& ScriptArray::back() const { return data_->values.back(); }

void ScriptArray::push_back(ScriptValue value, const ScriptElementTally& tally) {
    if (!data_) {
        data_ = std::make_shared<Data>();
    } else if (data_.use_count() > 1) {
        // Appending an array to itself also lands here: `value` then holds a share, so the
        // elements are copied and the block never contains itself. The copy counts itself in the
        // old tally, and count_in below moves that count to the new one.
        data_ = std::make_shared<Data>(*data_);
    }
    if (tally) data_->count_in(tally);
    data_->element_count += value.element_weight();
    if (const ScriptArray* inner = value.as_array()) data_->depth = std::max(data_->depth, inner->depth() + 1);
    data_->values.push_back(std::move(value));
    // Uses the block's own tally, so an append without a tally argument is still counted if the
    // array already was.
    add_to(data_->tally, 1);
}

bool operator==(const ScriptArray& a, const ScriptArray& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Values of different kinds are unequal, and nested arrays compare element by element
        // through this same operator.
        if (a[i].payload() != b[i].payload()) return false;
    }
    return true;
}

std::string_view kind_name(ScriptValue::Tag tag) {
    switch (tag) {
        case ScriptValue::Tag::Bool: return "a boolean";
        case ScriptValue::Tag::Number: return "a number";
        case ScriptValue::Tag::String: return "a text";
        case ScriptValue::Tag::Array: return "an array";
        case ScriptValue::Tag::Empty: break;
    }
    return "no value";
}

std::vector<ScriptValue> filled_script_value_vec(std::size_t n, const ScriptValue& value) {
    return std::vector<ScriptValue>(n, value);
}

// Moves `value` into the last place to spare one copy: growing from 2 to 5 entries pushes two
// copies, then the value itself. A vector already long enough is left as it is.
void extend_script_value_vec(std::vector<ScriptValue>& values, std::size_t n, ScriptValue value) {
    if (n <= values.size()) return;
    values.reserve(n);
    while (values.size() + 1 < n) values.push_back(value);
    values.push_back(std::move(value));
}

void resize_script_value_vec(std::vector<ScriptValue>& values, std::size_t n, ScriptValue value) {
    if (n > values.size()) {
        extend_script_value_vec(values, n, std::move(value));
    } else {
        values.erase(values.begin() + static_cast<std::ptrdiff_t>(n), values.end());
    }
}

std::vector<ScriptValue> clone_script_value_slice(std::span<const ScriptValue> values) {
    return std::vector<ScriptValue>(values.begin(), values.end());
}

void push_string(std::vector<std::string>& stack, std::string text) { stack.push_back(std::move(text)); }

void push_array(std::vector<ScriptValue::ArrayType>& stack, ScriptValue::ArrayType array) {
    stack.push_back(std::move(array));
}

void push_script_value(std::vector<ScriptValue>& values, ScriptValue value) { values.push_back(std::move(value)); }

// The operand must leave everything below `before` in place: the differences are unsigned, and
// cut_to can shorten a stack but not refill it. With heights of 2 numbers before and 3 after, one
// value was pushed and the number is popped.
ScriptValue EvaluationStacks::take_pushed(const Heights& before) {
    const Heights now = heights();
    const std::size_t pushed = (now.numbers - before.numbers) + (now.booleans - before.booleans) +
                               (now.strings - before.strings) + (now.arrays - before.arrays);
    if (pushed != 1) {
        cut_to(before);
        return ScriptValue::empty();
    }
    if (now.numbers > before.numbers) return ScriptValue::number(pop_number());
    if (now.booleans > before.booleans) return ScriptValue::boolean(pop_boolean());
    if (now.strings > before.strings) return ScriptValue::string(pop_string());
    return ScriptValue::array(pop_array_or_empty());
}

void EvaluationStacks::cut_to(const Heights& before) {
    // The test matters because resize would otherwise fill a shorter stack with default values.
    if (numbers.size() > before.numbers) numbers.resize(before.numbers);
    if (booleans.size() > before.booleans) booleans.resize(before.booleans);
    if (strings.size() > before.strings) strings.resize(before.strings);
    if (arrays.size() > before.arrays) arrays.resize(before.arrays);
}

DualFwd EvaluationStacks::pop_number() {
    CORVANE_ASSERT(!numbers.empty(), "pop from an empty number stack");
    DualFwd top = numbers.back();
    numbers.pop_back();
    return top;
}

bool EvaluationStacks::pop_boolean() {
    CORVANE_ASSERT(!booleans.empty(), "pop from an empty boolean stack");
    // A vector of bool returns a proxy from back(), so the type is spelled out to copy the bit
    // before pop_back removes it.
    const bool top = booleans.back();
    booleans.pop_back();
    return top;
}

std::string EvaluationStacks::pop_string() {
    CORVANE_ASSERT(!strings.empty(), "pop from an empty string stack");
    std::string top = std::move(strings.back());
    strings.pop_back();
    return top;
}

ScriptValue::ArrayType EvaluationStacks::pop_array_or_empty() {
    if (arrays.empty()) return {};
    ScriptValue::ArrayType top = std::move(arrays.back());
    arrays.pop_back();
    return top;
}

// An Empty value pushes nothing, so the stack heights are unchanged when this fails. An array is
// pushed as a share of the variable's elements.
Result<void> EvaluationStacks::push_variable_value(const ScriptValue& value, std::string_view name) {
    switch (value.tag()) {
        case ScriptValue::Tag::Bool: booleans.push_back(*value.as_bool()); break;
        case ScriptValue::Tag::Number: numbers.push_back(*value.as_number()); break;
        case ScriptValue::Tag::String: push_string(strings, *value.as_string()); break;
        case ScriptValue::Tag::Array: push_array(arrays, *value.as_array()); break;
        case ScriptValue::Tag::Empty:
            return CoreError::value_not_set("Variable " + readable_text(name) + " not initialized");
    }
    return {};
}

// The order is fixed by kind, not by time of pushing: with a boolean and a later number both
// present, the boolean is returned.
ScriptValue EvaluationStacks::take_top_value() {
    if (!booleans.empty()) return ScriptValue::boolean(pop_boolean());
    if (!strings.empty()) return ScriptValue::string(pop_string());
    if (!arrays.empty()) return ScriptValue::array(pop_array_or_empty());
    if (!numbers.empty()) return ScriptValue::number(pop_number());
    raise_internal_fault("no value on any evaluation stack");
}

void EvaluationStacks::push_element_value(const ScriptValue& value) {
    if (value.is_empty()) {
        push_array(arrays, {});
        return;
    }
    // Only Empty can fail, and it is handled above.
    (void)push_variable_value(value, {});
}

EventMarketData EventMarketData::from_responses(EventResponseBlock block) {
    return EventMarketData{std::move(block.discounts), std::move(block.forwards), std::move(block.fx_states),
                           std::move(block.spots), block.numeraire};
}

namespace {

Result<DualFwd> observation(const std::vector<DualFwd>& values, std::size_t i, const char* what,
                            const char* plural) {
    // Index 3 among 2 spots gives "spot at index 3; scenario contains 2 spot observations".
    if (i < values.size()) return values[i];
    return CoreError::not_found(std::string(what) + " at index " + std::to_string(i) + "; scenario contains " +
                                std::to_string(values.size()) + " " + plural + " observations");
}

}  // namespace

Result<DualFwd> EventMarketData::discount_factor(std::size_t i) const {
    return observation(discount_factors, i, "discount factor", "discount factor");
}
Result<DualFwd> EventMarketData::forward_rate(std::size_t i) const {
    return observation(forward_rates, i, "forward rate", "forward rate");
}
Result<DualFwd> EventMarketData::fx_rate(std::size_t i) const { return observation(fx_rates, i, "FX rate", "FX rate"); }
Result<DualFwd> EventMarketData::spot(std::size_t i) const { return observation(spots, i, "spot", "spot"); }

ScriptScenario scenario_from_responses(std::vector<EventResponseBlock> blocks) {
    ScriptScenario scenario;
    scenario.reserve(blocks.size());
    for (EventResponseBlock& block : blocks) scenario.push_back(EventMarketData::from_responses(std::move(block)));
    return scenario;
}

DualFwd add_to_claim_amount(const std::optional<DualFwd>& claim, const DualFwd& amount) {
    if (!claim) return amount;
    return DualFwd::from_add(*claim, amount);
}

CoreError array_elements_error(std::string_view operation, std::uint64_t count) {
    // UINT64_MAX stands for 2^64, the length of the full 64-bit range, which the type itself
    // cannot hold.
    const std::string held = count == UINT64_MAX ? "18446744073709551616" : std::to_string(count);
    return CoreError::evaluation(std::string(operation) + " would hold " + held +
                                 " elements; an array may hold at most " + std::to_string(max_array_elements) +
                                 " elements, nested arrays counted in full");
}

Result<ScriptArray> expand_range(std::int64_t start, std::int64_t end, ScriptElementTally tally) {
    if (end < start) return ScriptArray();
    // end - start in unsigned arithmetic cannot overflow; the count may (then it is 2^64).
    const std::uint64_t span = static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(start);
    // The span is one less than the count, so a span of 4194303 gives the 4194304 elements allowed
    // and the next one is refused. From -2 to 1 the span is 3 and the array holds 4 numbers.
    if (span >= max_array_elements) return array_elements_error("range", span == UINT64_MAX ? span : span + 1);
    std::vector<ScriptValue> values;
    values.reserve(static_cast<std::size_t>(span + 1));
    for (std::int64_t j = start;; ++j) {
        values.push_back(ScriptValue::number(DualFwd::variable(static_cast<double>(j))));
        // Leaving before the increment keeps j from overflowing when `end` is the largest 64-bit
        // integer.
        if (j == end) break;
    }
    return ScriptArray(std::move(values), std::move(tally));
}

}  // namespace corvane
