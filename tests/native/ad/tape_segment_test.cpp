// A run of nodes taken off the tape and replayed over other inputs: a sweep through
// the replay does the arithmetic of a fresh recording, bit for bit, a run that
// cannot stand for a fresh recording is refused, and a replay over inputs whose
// values moved is a fault.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <string>

#include "ad/forward.hpp"
#include "ad/tape_segment.hpp"
#include "foundation/errors/internal_fault.hpp"

namespace corvane {
namespace {

using Inputs = std::array<DualFwd, 6>;

// A computation whose inputs meet on many paths, one node with six parents among them.
DualFwd computed(const Inputs& x) {
    NodeBuilder wide(this_thread_tape());
    double value = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        wide.add_parent(x[i].node(), 0.1 * double(i + 1));
        value += 0.1 * double(i + 1) * x[i].v();
    }
    const DualFwd sum(value, record_tape_node(wide));
    return log(sum * x[0] / x[1]) + exp(x[2] - sum) * x[3];
}

Inputs variables(double shift) {
    Inputs x;
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = DualFwd::variable(1.0 + 0.37 * double(i) + shift);
    return x;
}

// The adjoints of the inputs after a sweep from a result that reads y and the inputs.
std::array<double, 6> swept(const Inputs& x, const DualFwd& y) {
    const DualFwd result = y * y + x[0] * y + x[5];
    EXPECT_TRUE(result.backward().ok());
    std::array<double, 6> adjoints{};
    for (std::size_t i = 0; i < x.size(); ++i) adjoints[i] = *x[i].adjoint();
    return adjoints;
}

TEST(TapeSegment, AReplayOverOtherInputsSweepsToTheBitsOfAFreshRecording) {
    start_recording();
    const Inputs first_inputs = variables(0.0);
    const std::size_t start = tape_node_count();
    const DualFwd first = computed(first_inputs);
    const std::size_t run = tape_node_count() - start;
    const std::vector<TapeLink> first_outputs{first.node()};
    const std::optional<TapeSegment> segment =
        TapeSegment::take(this_thread_tape(), start, first_inputs, first_outputs, "the computation");
    ASSERT_TRUE(segment.has_value());
    EXPECT_EQ(segment->size(), run);

    // Another recording: the inputs elsewhere on the tape, nodes before them; after
    // the most, the replay runs across the end of the tape's first block.
    for (const std::size_t filler : {std::size_t{5}, Tape::block_size - 10}) {
        start_recording();
        for (std::size_t i = 0; i < filler; ++i) (void)DualFwd::variable(2.0);
        const Inputs x = variables(0.0);
        const std::size_t fresh_start = tape_node_count();
        const DualFwd fresh = computed(x);
        const std::array<double, 6> expected = swept(x, fresh);
        truncate_tape_to(fresh_start);

        const std::optional<std::vector<TapeLink>> replayed = segment->replay(this_thread_tape(), x);
        ASSERT_TRUE(replayed.has_value());
        EXPECT_EQ(tape_node_count() - fresh_start, segment->size());
        const std::array<double, 6> adjoints = swept(x, DualFwd(first.v(), replayed->at(0)));
        for (std::size_t i = 0; i < x.size(); ++i) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(adjoints[i]), std::bit_cast<std::uint64_t>(expected[i]))
                << filler << " " << i;
        }
    }
    stop_recording();
    this_thread_tape().release();  // the blocks grown here are not the next test's
}

TEST(TapeSegment, RunsThatCannotStandForAFreshRecordingAreRefused) {
    start_recording();
    const Inputs x = variables(0.0);
    const DualFwd outside = x[4] * 2.0;
    const std::size_t start = tape_node_count();
    const std::vector<TapeLink> result{computed(x).node()};
    const std::vector<DualFwd> inputs(x.begin(), x.end());
    EXPECT_TRUE(TapeSegment::take(this_thread_tape(), start, inputs, result, "x").has_value());
    // An output below the run, and a node of the run reading a node below it that is
    // not an input.
    EXPECT_FALSE(TapeSegment::take(this_thread_tape(), start, inputs, std::vector{x[0].node()}, "x").has_value());
    const std::vector<TapeLink> reading_outside{(outside + x[0]).node()};
    EXPECT_FALSE(TapeSegment::take(this_thread_tape(), start, inputs, reading_outside, "x").has_value());

    // Taken with input 5 not on the tape: a replay needs the same inputs live.
    std::vector<DualFwd> five_live = inputs;
    five_live[5] = DualFwd(x[5].v());
    const std::size_t again = tape_node_count();
    const std::vector<TapeLink> product{(x[0] * x[1]).node()};
    const std::optional<TapeSegment> segment = TapeSegment::take(this_thread_tape(), again, five_live, product, "x");
    ASSERT_TRUE(segment.has_value());
    const std::size_t before = tape_node_count();
    EXPECT_FALSE(segment->replay(this_thread_tape(), inputs).has_value());
    EXPECT_FALSE(segment->replay(this_thread_tape(), std::span(five_live).first(5)).has_value());
    EXPECT_EQ(tape_node_count(), before);
    EXPECT_TRUE(segment->replay(this_thread_tape(), five_live).has_value());
    stop_recording();
    EXPECT_FALSE(segment->replay(this_thread_tape(), five_live).has_value());
}

// The partials kept are those of the values the inputs had: over an input that has
// moved, even in its last bit, a replay records nothing and names the run, the
// input and both values.
TEST(TapeSegment, AReplayOverMovedInputsIsAFault) {
    start_recording();
    const Inputs x = variables(0.0);
    const std::size_t start = tape_node_count();
    const std::vector<TapeLink> result{computed(x).node()};
    const std::optional<TapeSegment> segment =
        TapeSegment::take(this_thread_tape(), start, x, result, "the sigmas of a calibration");
    ASSERT_TRUE(segment.has_value());
    struct Case {
        std::size_t input;
        double value;
        std::string message;
    };
    const Case cases[] = {
        {2, std::nextafter(x[2].v(), 2.0),
         "the sigmas of a calibration: a replay over inputs that moved (input 2 was 1.74, is 1.7400000000000002)"},
        {5, 2.0, "the sigmas of a calibration: a replay over inputs that moved (input 5 was 2.85, is 2)"},
    };
    for (const Case& c : cases) {
        Inputs moved = variables(0.0);
        moved[c.input] = DualFwd::variable(c.value);
        const std::size_t before = tape_node_count();
        try {
            (void)segment->replay(this_thread_tape(), moved);
            ADD_FAILURE() << "replayed over moved input " << c.input;
        } catch (const InternalFault& fault) {
            EXPECT_EQ(std::string(fault.what()), c.message);
        }
        EXPECT_EQ(tape_node_count(), before);
    }
    stop_recording();
}

}  // namespace
}  // namespace corvane
