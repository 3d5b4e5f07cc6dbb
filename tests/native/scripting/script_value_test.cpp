// Script values and the evaluators' small active-number helpers: the rules that
// move values between slots and stacks, the observation look-ups of a path's
// market data, the claim amount and range expansion.
#include <gtest/gtest.h>

#include "script_eval_support.hpp"
#include "script_evaluation/script_value.hpp"

namespace corvane {
namespace {

using testing::failure_text;

// Turns tape recording on for each test of the fixture and clears the tape afterwards, so nodes
// left by one test do not stay on the tape for the next.
class Recording : public ::testing::Test {
protected:
    void SetUp() override { start_recording(); }
    // Recording stops before the tape is cleared, so the clearing happens with nothing being
    // recorded.
    void TearDown() override {
        stop_recording();
        clear_tape();
    }
};

TEST(ScriptValues, TopValueIsTakenByStackOrder) {
    EvaluationStacks stacks;
    stacks.numbers.push_back(DualFwd(1.0));
    stacks.numbers.push_back(DualFwd(2.0));
    stacks.arrays.push_back({ScriptValue::number(DualFwd(3.0))});
    stacks.strings.push_back("s");
    stacks.booleans.push_back(true);
    EXPECT_EQ(stacks.take_top_value().tag(), ScriptValue::Tag::Bool);
    EXPECT_EQ(stacks.take_top_value().tag(), ScriptValue::Tag::String);
    EXPECT_EQ(stacks.take_top_value().tag(), ScriptValue::Tag::Array);
    EXPECT_EQ(stacks.take_top_value().as_number()->v(), 2.0);
    EXPECT_EQ(stacks.take_top_value().as_number()->v(), 1.0);
    // The five takes above have emptied every stack. Taking any value or a number then throws
    // InternalFault, whereas pop_array_or_empty accepts the empty stack and yields an array
    // without elements.
    EXPECT_THROW(stacks.take_top_value(), InternalFault);
    EXPECT_THROW(stacks.pop_number(), InternalFault);
    EXPECT_TRUE(stacks.pop_array_or_empty().empty());
}

TEST(ScriptValues, VariablesAndElementsOntoTheirStacks) {
    EvaluationStacks stacks;
    const ScriptValue values[] = {ScriptValue::boolean(false), ScriptValue::number(DualFwd(1.5)),
                                  ScriptValue::string("t"), ScriptValue::array({ScriptValue::string("u")})};
    // One value of each kind goes in, so each stack must end up with exactly one entry. ASSERT
    // stops the test at the first refused value.
    for (const ScriptValue& value : values) ASSERT_TRUE(stacks.push_variable_value(value, "v").ok());
    EXPECT_EQ(stacks.booleans, std::vector<bool>{false});
    EXPECT_EQ(stacks.numbers.size(), 1u);
    EXPECT_EQ(stacks.strings, std::vector<std::string>{"t"});
    EXPECT_EQ(stacks.arrays.size(), 1u);

    // An empty slot read as a variable is an error that carries the variable's name. The same
    // empty value pushed as an array element is accepted and becomes an empty array, so the array
    // stack grows from one entry to two.
    EXPECT_EQ(failure_text(stacks.push_variable_value(ScriptValue::empty(), "x")),
              "Value not set error: Variable x not initialized");
    stacks.push_element_value(ScriptValue::empty());
    ASSERT_EQ(stacks.arrays.size(), 2u);
    EXPECT_TRUE(stacks.arrays.back().empty());
}

TEST(ScriptValues, ArraysAreSharedUntilWrittenAndCountTheirElements) {
    const ScriptArray inner{ScriptValue::number(DualFwd(1.0)), ScriptValue::number(DualFwd(2.0))};
    // The same inner array is used twice, and each use counts: 2 outer elements plus 2 + 2 nested
    // ones make 6. Depth counts levels of nesting, here the outer array and the inner ones.
    ScriptValue outer = ScriptValue::array({ScriptValue::array(inner), ScriptValue::array(inner)});
    EXPECT_EQ(outer.as_array()->element_count(), 6u);  // two arrays of two, nested counted in full
    EXPECT_EQ(outer.as_array()->depth(), 2u);
    // Copying a value shares the array storage, and the first write through the copy must detach
    // it. After the push the copy has 3 elements of its own and 4 nested ones, 7 in all, while the
    // original still has 2.
    ScriptValue copy = outer;
    EXPECT_TRUE(copy.as_array()->shared());
    copy.as_array()->push_back(ScriptValue::string("x"));
    EXPECT_FALSE(copy.as_array()->shared());
    EXPECT_EQ(outer.as_array()->size(), 2u);
    EXPECT_EQ(copy.as_array()->size(), 3u);
    EXPECT_EQ(copy.as_array()->element_count(), 7u);
    EXPECT_EQ((*outer.as_array())[0].as_array()->size(), 2u);

    // Growing from 2 to 4 leaves the old slots as they were and puts the fill value only in slots
    // 2 and 3. Shrinking to 1 drops the tail, so the fill value passed there has no effect.
    std::vector<ScriptValue> slots = filled_script_value_vec(2, ScriptValue::empty());
    resize_script_value_vec(slots, 4, ScriptValue::boolean(true));
    ASSERT_EQ(slots.size(), 4u);
    EXPECT_TRUE(slots[1].is_empty());
    EXPECT_EQ(slots[3].tag(), ScriptValue::Tag::Bool);
    resize_script_value_vec(slots, 1, ScriptValue::empty());
    EXPECT_EQ(slots.size(), 1u);
    EXPECT_EQ(clone_script_value_slice(slots).size(), 1u);
}

TEST(ScriptValues, ObservationLookups) {
    // The members are given by position: two discount factors come first and one FX rate third.
    // The second and fourth lists, forward rates and spots, are both empty, so this data does not
    // tell their order apart.
    const EventMarketData data{{DualFwd(0.9), DualFwd(0.8)}, {}, {DualFwd(1.1)}, {}, DualFwd(1.0)};
    EXPECT_EQ(data.discount_factor(1)->v(), 0.8);
    EXPECT_EQ(data.fx_rate(0)->v(), 1.1);
    // Indices start at zero, so an index equal to the count is already out of range: index 2 fails
    // with 2 discount factors, index 1 with 1 FX rate. The message gives both the index asked for
    // and the number available.
    struct Case {
        Result<DualFwd> result;
        std::string expected;
    } cases[] = {
        {data.discount_factor(2), "Not found error: discount factor at index 2; scenario contains 2 discount factor observations"},
        {data.forward_rate(0), "Not found error: forward rate at index 0; scenario contains 0 forward rate observations"},
        {data.fx_rate(1), "Not found error: FX rate at index 1; scenario contains 1 FX rate observations"},
        {data.spot(3), "Not found error: spot at index 3; scenario contains 0 spot observations"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure_text(c.result), c.expected);
}

TEST_F(Recording, ClaimAmountAndLookupsKeepTapeLinks) {
    const DualFwd first = DualFwd::variable(2.0);
    const DualFwd second = DualFwd::variable(3.0);
    // Counted after both inputs are on the tape, so later differences show only what the helpers
    // record.
    const std::size_t nodes = tape_node_count();
    // With no claim so far, the first amount is taken over as it is, on its own node. Adding it to
    // a zero would have recorded an extra node.
    const DualFwd claim = add_to_claim_amount(std::nullopt, first);
    EXPECT_EQ(claim.node(), first.node());
    EXPECT_EQ(tape_node_count(), nodes);
    // The second amount needs a real addition, 2.0 + 3.0, which records exactly one node.
    const DualFwd sum = add_to_claim_amount(claim, second);
    EXPECT_EQ(sum.v(), 5.0);
    EXPECT_EQ(tape_node_count(), nodes + 1);

    // Look-ups and clone hand back numbers that still point at the original input's node, so
    // derivatives flow to that input. The unchanged count shows that neither enters a new leaf.
    const EventMarketData data{{first}, {}, {}, {}, DualFwd(1.0)};
    EXPECT_EQ(data.discount_factor(0)->node(), first.node());
    EXPECT_EQ(data.clone().discount_factors[0].node(), first.node());
    EXPECT_EQ(tape_node_count(), nodes + 1);
}

// Both ends belong to the range, so it holds end - start + 1 numbers: 1 to 3 gives three. A start
// above the end gives an empty array, not an error.
TEST_F(Recording, RangeExpansion) {
    struct Case {
        std::int64_t start, end;
        std::vector<double> values;
    } cases[] = {{3, 1, {}}, {2, 2, {2.0}}, {1, 3, {1.0, 2.0, 3.0}}, {-1, 0, {-1.0, 0.0}}};
    for (const Case& c : cases) {
        // Taken anew for each case, because the tape keeps the nodes of the earlier cases.
        const std::size_t nodes = tape_node_count();
        Result<ScriptArray> range = expand_range(c.start, c.end);
        ASSERT_TRUE(range.ok());
        std::vector<double> values;
        for (const ScriptValue& v : *range) values.push_back(v.as_number()->v());
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(tape_node_count(), nodes + c.values.size());  // one leaf each
    }
    // 2^40 is 1099511627776, and the included zero adds one more. The refusal reports the exact
    // count.
    EXPECT_EQ(failure_text(expand_range(0, std::int64_t{1} << 40)),
              "Evaluation error: range would hold 1099511627777 elements; an array may hold at most 4194304 "
              "elements, nested arrays counted in full");
    // The full 64-bit span holds 2^64 numbers, one more than an unsigned 64-bit integer can
    // represent, so the count in the message must be worked out without wrapping to zero.
    EXPECT_EQ(failure_text(expand_range(INT64_MIN, INT64_MAX)),
              "Evaluation error: range would hold 18446744073709551616 elements; an array may hold at most 4194304 "
              "elements, nested arrays counted in full");
    // One element at the very top of the type. A loop that steps past the end before it stops
    // would overflow here.
    EXPECT_TRUE(expand_range(INT64_MAX, INT64_MAX).ok());
}

}  // namespace
}  // namespace corvane
