// Run-time values of a script: what a variable slot holds (ScriptValue), the four
// typed evaluation stacks on which both evaluators compute, and the rules that move
// values between slots and stacks. Also the simulated market data of one path
// (ScriptScenario, one EventMarketData per event) and the small active-number
// helpers of the evaluators (claim amount, range expansion).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "models/lgm/event_responses.hpp"

namespace corvane {

class ScriptValue;

// The elements that the arrays of one evaluation hold while they live, counted once
// however many values share them (nested arrays count their own elements). Each
// array keeps a share of its evaluation's tally, so an array that outlives the
// evaluation still gives its count back to a live counter.
using ScriptElementTally = std::shared_ptr<std::atomic<std::int64_t>>;

// The elements of an array value, shared between copies until one of them is
// written (copy on write): reading an array variable, passing it on or storing it
// in another array copies one pointer. Each array knows how many elements it
// holds with its nested arrays counted in full, and how deeply it nests.
class ScriptArray {
public:
    ScriptArray() = default;
    // Counted in `tally` while the elements live (not counted without one).
    ScriptArray(std::vector<ScriptValue> values, ScriptElementTally tally = {});
    ScriptArray(std::initializer_list<ScriptValue> values);

    std::size_t size() const { return data_ ? data_->values.size() : 0; }
    bool empty() const { return size() == 0; }
    // Elements, nested arrays counted in full (an array of two arrays of three
    // holds 8); 0 for an empty array.
    std::uint64_t element_count() const { return data_ ? data_->element_count : 0; }
    // 1 for an array without arrays inside, 1 + the deepest element otherwise.
    std::uint32_t depth() const { return data_ ? data_->depth : 1; }

    const ScriptValue& operator[](std::size_t i) const;
    const ScriptValue& front() const;
    const ScriptValue& back() const;
    const ScriptValue* begin() const;
    const ScriptValue* end() const;

    // Appends at the end, first copying the elements when another value shares them.
    // With a tally, the elements are counted in it from then on.
    void push_back(ScriptValue value, const ScriptElementTally& tally = {});
    // Whether another array value shares these elements.
    bool shared() const { return data_ && data_.use_count() > 1; }

    friend bool operator==(const ScriptArray& a, const ScriptArray& b);

private:
    // Counted in its tally, if any, while it lives.
    struct Data {
        Data() = default;
        Data(const Data& other);
        Data& operator=(const Data&) = delete;
        ~Data();
        // Moves the count of the elements from the current tally to `to`.
        void count_in(const ScriptElementTally& to);
        std::vector<ScriptValue> values;
        std::uint64_t element_count = 0;
        std::uint32_t depth = 1;
        ScriptElementTally tally;
    };
    std::shared_ptr<Data> data_;  // null: empty
};

class ScriptValue {
public:
    // The order of the alternatives is the value's tag.
    enum class Tag : std::uint8_t { Bool, Number, String, Array, Empty };
    using ArrayType = ScriptArray;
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

    // What an array holding this value counts for it: 1, plus the nested elements
    // of an array.
    std::uint64_t element_weight() const { return 1 + (as_array() ? as_array()->element_count() : 0); }

    Payload& payload() { return payload_; }
    const Payload& payload() const { return payload_; }

private:
    explicit ScriptValue(Payload payload) : payload_(std::move(payload)) {}
    Payload payload_;
};

inline const ScriptValue* ScriptArray::begin() const { return data_ ? data_->values.data() : nullptr; }
inline const ScriptValue* ScriptArray::end() const { return data_ ? data_->values.data() + data_->values.size() : nullptr; }

// "a number", "a boolean", "a text", "an array", "no value": the kind of a value
// as the evaluation errors name it.
std::string_view kind_name(ScriptValue::Tag tag);

// Asked by a long evaluation whether to stop (true: stop). Set by the caller, which
// knows what an interruption is; the evaluation only stops with an error.
using InterruptCheck = std::function<bool()>;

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
// Operands are taken with `take_pushed`: the one value an operand expression left,
// whatever its kind, so a value of the wrong kind is reported, never mistaken.
struct EvaluationStacks {
    // The heights of the four stacks.
    struct Heights {
        std::size_t numbers = 0, booleans = 0, strings = 0, arrays = 0;
    };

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

    Heights heights() const { return {numbers.size(), booleans.size(), strings.size(), arrays.size()}; }
    // Pops the one value pushed since `before`; an Empty value when nothing or more
    // than one value was pushed (the stacks are then cut back to `before`).
    ScriptValue take_pushed(const Heights& before);
    // Drops whatever was pushed since `before`.
    void cut_to(const Heights& before);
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

// Bounds on the work and memory of one path of a script, each refused with an
// evaluation error that names it:
// - an array holds at most `max_array_elements` elements, nested arrays counted in
//   full (a range, an array literal or an append beyond it is refused);
// - arrays nest at most `max_array_depth` levels;
// - a path runs at most `max_loop_iterations` loop iterations in all, nested loops
//   included;
// - a path records at most `max_path_tape_nodes` nodes on the tape (64 bytes each);
// - the arrays of a path hold at most `max_path_elements` elements at once, however
//   many values share them (a range, a literal, an append or the copy an append
//   makes of a shared array beyond it is refused);
// - a path goes through at most `max_path_element_work` array elements in all
//   (the elements a range or a literal makes, an append copies, mean or std reads).
inline constexpr std::uint64_t max_array_elements = std::uint64_t{1} << 22;
inline constexpr std::uint32_t max_array_depth = 64;
inline constexpr std::uint64_t max_loop_iterations = std::uint64_t{1} << 24;
inline constexpr std::uint64_t max_path_tape_nodes = std::uint64_t{1} << 22;
inline constexpr std::uint64_t max_path_elements = std::uint64_t{1} << 23;
inline constexpr std::uint64_t max_path_element_work = std::uint64_t{1} << 26;

// The error of a value beyond the array bound, for the operation that would build it.
CoreError array_elements_error(std::string_view operation, std::uint64_t count);

// Numbers start..end inclusive, each a fresh tape leaf, counted in `tally`; empty
// when end < start. More than max_array_elements is refused.
Result<ScriptArray> expand_range(std::int64_t start, std::int64_t end, ScriptElementTally tally = {});

}  // namespace corvane
