// Run-time values of a script: what a variable slot holds (ScriptValue), the four
// typed evaluation stacks on which both evaluators compute, and the rules that move
// values between slots and stacks. Also the simulated market data of one path
// (ScriptScenario, one EventMarketData per event) and the small active-number
// helpers of the evaluators (claim amount, range expansion).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ad/forward.hpp"
#include "core/errors/result.hpp"
#include "models/lgm/event_responses.hpp"

namespace corvane {

class ScriptValue {
public:
    // The order of the alternatives is the value's tag.
    enum class Tag : std::uint8_t { Bool, Number, String, Array, Empty };
    using ArrayType = std::vector<ScriptValue>;
    using Payload = std::variant<bool, DualFwd, std::string, ArrayType, std::monostate>;

    ScriptValue() : payload_(std::monostate{}) {}  // Empty
    static ScriptValue boolean(bool value) { return ScriptValue(Payload(std::in_place_index<0>, value)); }
    static ScriptValue number(DualFwd value) { return ScriptValue(Payload(std::in_place_index<1>, value)); }
    static ScriptValue string(std::string text) { return ScriptValue(Payload(std::in_place_index<2>, std::move(text))); }
    static ScriptValue array(ArrayType values) { return ScriptValue(Payload(std::in_place_index<3>, std::move(values))); }
    static ScriptValue empty() { return ScriptValue(); }

    Tag tag() const { return static_cast<Tag>(payload_.index()); }
    bool is_number() const { return tag() == Tag::Number; }
    bool is_empty() const { return tag() == Tag::Empty; }

    // The payload of one alternative, or null.
    const bool* as_bool() const { return std::get_if<0>(&payload_); }
    const DualFwd* as_number() const { return std::get_if<1>(&payload_); }
    DualFwd* as_number() { return std::get_if<1>(&payload_); }
    const std::string* as_string() const { return std::get_if<2>(&payload_); }
    const ArrayType* as_array() const { return std::get_if<3>(&payload_); }
    ArrayType* as_array() { return std::get_if<3>(&payload_); }

    Payload& payload() { return payload_; }
    const Payload& payload() const { return payload_; }

private:
    explicit ScriptValue(Payload payload) : payload_(std::move(payload)) {}
    Payload payload_;
};

// Final variables of a path, by name.
using ScriptVariables = std::map<std::string, ScriptValue>;

// n copies of a value.
std::vector<ScriptValue> filled_script_value_vec(std::size_t n, const ScriptValue& value);
// Grows with copies of `value` up to n entries, or drops the entries from n on.
void resize_script_value_vec(std::vector<ScriptValue>& values, std::size_t n, ScriptValue value);
// Appends copies of `value` up to n entries (the last one is `value` itself).
void extend_script_value_vec(std::vector<ScriptValue>& values, std::size_t n, ScriptValue value);
std::vector<ScriptValue> clone_script_value_slice(std::span<const ScriptValue> values);
void push_string(std::vector<std::string>& stack, std::string text);
void push_array(std::vector<ScriptValue::ArrayType>& stack, ScriptValue::ArrayType array);
void push_script_value(std::vector<ScriptValue>& values, ScriptValue value);

// The typed stacks of an evaluation. A pop from an empty stack is an internal
// fault, except where a caller reads an empty array stack as an empty array.
struct EvaluationStacks {
    std::vector<DualFwd> numbers;
    std::vector<bool> booleans;
    std::vector<std::string> strings;
    std::vector<ScriptValue::ArrayType> arrays;

    DualFwd pop_number();
    bool pop_boolean();
    std::string pop_string();
    // An empty array stack gives an empty array.
    ScriptValue::ArrayType pop_array_or_empty();

    // A variable's value onto the stack of its kind; Empty fails with ValueNotSet
    // "Variable {name} not initialized".
    Result<void> push_variable_value(const ScriptValue& value, std::string_view name);
    // The top value of the first non-empty stack, tried as booleans, texts, arrays,
    // numbers; all empty is an internal fault.
    ScriptValue take_top_value();
    // An array element onto the stack of its kind; Empty pushes an empty array.
    void push_element_value(const ScriptValue& value);
};

// The simulated market data of one event on one path: the observations its
// requests asked for, in request order, and the path's numeraire at the event.
struct EventMarketData {
    std::vector<DualFwd> discount_factors;
    std::vector<DualFwd> forward_rates;
    std::vector<DualFwd> fx_rates;
    std::vector<DualFwd> spots;
    DualFwd numeraire{1.0};

    static EventMarketData from_responses(EventResponseBlock block);

    // The stored observation (tape link included), or NotFound.
    Result<DualFwd> discount_factor(std::size_t i) const;
    Result<DualFwd> forward_rate(std::size_t i) const;
    Result<DualFwd> fx_rate(std::size_t i) const;
    Result<DualFwd> spot(std::size_t i) const;
    EventMarketData clone() const { return *this; }
};

// One EventMarketData per event, in event order.
using ScriptScenario = std::vector<EventMarketData>;

ScriptScenario scenario_from_responses(std::vector<EventResponseBlock> blocks);

// The first amount itself (no new node), then recorded sums.
DualFwd add_to_claim_amount(const std::optional<DualFwd>& claim, const DualFwd& amount);

// Largest number of elements a script range may hold.
inline constexpr std::uint64_t max_range_elements = std::uint64_t{1} << 24;

// Numbers start..end inclusive, each a fresh tape leaf; empty when end < start.
// Evaluation "range(...) would hold {} elements; at most {} are allowed" beyond
// max_range_elements.
Result<std::vector<ScriptValue>> expand_range(std::int64_t start, std::int64_t end);

}  // namespace corvane
