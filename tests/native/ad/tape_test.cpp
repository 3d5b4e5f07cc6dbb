// The thread's tape: recording switch, mark, clear and truncate, block reuse, stale
// links, and the reverse sweep with its segment protocol.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "ad/composites.hpp"
#include "ad/forward.hpp"

namespace corvane {
namespace {

double adjoint_of(const DualFwd& x) { return *x.adjoint(); }

TEST(Tape, FreshThreadDoesNotRecord) {
    std::thread worker([] {
        EXPECT_FALSE(new_tape_variable());
        EXPECT_EQ(tape_node_count(), 0u);
        EXPECT_EQ(this_thread_tape().block_count(), 0u);
    });
    worker.join();
}

TEST(Tape, VariablesMarkClearAndTruncate) {
    start_recording();
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(new_tape_variable().slot, i);
    set_tape_mark();
    EXPECT_EQ(tape_mark(), 3u);
    for (int i = 0; i < 7; ++i) new_tape_variable();
    truncate_tape_to_mark();
    EXPECT_EQ(tape_node_count(), 3u);
    EXPECT_EQ(new_tape_variable().slot, 3u);

    stop_recording();
    EXPECT_FALSE(new_tape_variable());
    EXPECT_EQ(tape_node_count(), 4u);

    start_recording();
    new_tape_variable();
    set_tape_mark();
    clear_tape();
    EXPECT_TRUE(is_recording());
    EXPECT_EQ(tape_node_count(), 0u);
    EXPECT_EQ(tape_mark(), 0u);
    EXPECT_EQ(new_tape_variable().slot, 0u);
    stop_recording();
}

TEST(Tape, BlocksAreAllocatedOnDemandAndKept) {
    start_recording();
    for (int i = 0; i < 4096; ++i) new_tape_variable();
    EXPECT_EQ(this_thread_tape().block_count(), 1u);
    new_tape_variable();
    EXPECT_EQ(this_thread_tape().block_count(), 2u);
    clear_tape();
    for (int i = 0; i < 5000; ++i) new_tape_variable();
    EXPECT_EQ(this_thread_tape().block_count(), 2u);
    stop_recording();
}

TEST(Tape, TruncatingBeyondTheLengthIsAFault) {
    BlockList<int, 8> list;
    for (int i = 0; i < 3; ++i) list.push(i);
    try {
        list.truncate(5);
        FAIL() << "expected a fault";
    } catch (const InternalFault& fault) {
        EXPECT_STREQ(fault.what(), "mark 5 exceeds len 3");
    }
}

TEST(Tape, ParentsBeyondFourSpillAndTruncateReleasesTheirEdges) {
    start_recording();
    DualFwd v[6];
    for (auto& x : v) x = DualFwd::variable(1.0);
    set_tape_mark();
    Tape& tape = this_thread_tape();
    NodeBuilder builder(tape);
    for (int i = 0; i < 6; ++i) builder.add_parent(v[i].node(), i + 1.0);
    const DualFwd y(0.0, record_tape_node(builder));
    const TapeNode& node = tape.node(y.node().slot);
    EXPECT_EQ(node.parent_count, 6u);
    EXPECT_EQ(node.partials[3], 4.0);
    EXPECT_EQ(tape.edge(node.spill_begin).partial, 5.0);
    EXPECT_EQ(tape.edge(node.spill_begin + 1).partial, 6.0);
    EXPECT_EQ(tape.edge_count(), 2u);
    ASSERT_TRUE(y.backward().ok());
    propagate_adjoints_below_mark();
    EXPECT_EQ(adjoint_of(v[5]), 6.0);
    truncate_tape_to_mark();
    EXPECT_EQ(tape.edge_count(), 0u);
    stop_recording();
}

TEST(Sweep, KnownGradients) {
    start_recording();
    const DualFwd x = DualFwd::variable(3.0);
    const DualFwd y = x * x;
    const DualFwd a = DualFwd::variable(2.0), b = DualFwd::variable(3.0), c = DualFwd::variable(4.0);
    const DualFwd z = record_mul_div_expr(a, b, c);
    stop_recording();
    ASSERT_TRUE(y.backward().ok());
    EXPECT_EQ(adjoint_of(x), 6.0);
    ASSERT_TRUE(z.backward().ok());
    EXPECT_EQ(adjoint_of(a), 0.75);
    EXPECT_EQ(adjoint_of(b), 0.5);
    EXPECT_EQ(adjoint_of(c), -0.375);
    // A sweep drops what the one before left: z does not depend on x.
    EXPECT_EQ(adjoint_of(x), 0.0);
}

// Sweeping the same result again, or after a sweep from another result, gives the
// same adjoints; the segment below the mark still gathers every path's share.
TEST(Sweep, RepeatedSweepsGiveTheSameAdjoints) {
    start_recording();
    const DualFwd a = DualFwd::variable(2.0), b = DualFwd::variable(3.0);
    const DualFwd y = record_mul_div_expr(a * b, a, b + 1.0);  // a^2 b / (b + 1), several levels
    const DualFwd other = a + b;
    stop_recording();
    ASSERT_TRUE(y.backward().ok());
    const double da = adjoint_of(a), db = adjoint_of(b);
    EXPECT_DOUBLE_EQ(da, 2.0 * 2.0 * 3.0 / 4.0);
    EXPECT_DOUBLE_EQ(db, 4.0 / 16.0);
    for (const DualFwd* first : {&y, &other}) {
        ASSERT_TRUE(first->backward().ok());
        ASSERT_TRUE(y.backward().ok());
        EXPECT_EQ(adjoint_of(a), da);
        EXPECT_EQ(adjoint_of(b), db);
    }

    start_recording();
    const DualFwd x = DualFwd::variable(2.0);
    const DualFwd setup = x * 3.0;
    set_tape_mark();
    const DualFwd path = setup * setup;
    ASSERT_TRUE(path.backward().ok());
    ASSERT_TRUE(path.backward().ok());
    propagate_adjoints_below_mark();
    EXPECT_EQ(adjoint_of(x), 2.0 * 36.0);  // both sweeps reached the set-up
    reset_tape_mark();
    ASSERT_TRUE(path.backward().ok());
    EXPECT_EQ(adjoint_of(x), 36.0);
    stop_recording();
}

TEST(Sweep, ConstantsAndStaleLinksAreRefused) {
    start_recording();
    const DualFwd a = DualFwd::variable(1.0);
    const DualFwd sum = a + DualFwd(2.0);
    ASSERT_TRUE(sum.backward().ok());
    EXPECT_EQ(adjoint_of(a), 1.0);
    EXPECT_EQ(DualFwd(2.0).adjoint().error().kind(), CoreError::Kind::NodeNotIndexedInTape);
    EXPECT_EQ(DualFwd(2.0).backward().error().to_string(), "Node not indexed in tape");

    // A link from before a clear is refused both while its slot is empty and after
    // the slot has been refilled, and acts as a constant in new records.
    for (int i = 0; i < 6; ++i) new_tape_variable();
    const DualFwd stale = DualFwd::variable(5.0);  // slot 8
    clear_tape();
    for (int i = 0; i < 5; ++i) new_tape_variable();
    EXPECT_FALSE(stale.backward().ok());
    for (int i = 0; i < 5; ++i) new_tape_variable();
    EXPECT_FALSE(stale.backward().ok());
    EXPECT_FALSE(stale.adjoint().ok());
    const DualFwd product = stale * DualFwd::variable(2.0);
    EXPECT_EQ(this_thread_tape().node(product.node().slot).parent_count, 1u);

    // The same holds after truncating to the mark.
    set_tape_mark();
    const DualFwd path = DualFwd::variable(1.0);
    truncate_tape_to_mark();
    new_tape_variable();
    EXPECT_FALSE(path.backward().ok());
    stop_recording();
}

TEST(Sweep, LinksFromAnotherThreadAreRefused) {
    start_recording();
    for (int i = 0; i < 4; ++i) new_tape_variable();
    DualFwd foreign;
    std::thread worker([&] {
        start_recording();
        foreign = DualFwd::variable(1.0) * 2.0;
        stop_recording();
    });
    worker.join();
    EXPECT_FALSE(foreign.backward().ok());
    stop_recording();
}

// Chunks of paths over one set-up: spending the set-up's adjoints gives its leaves the
// adjoints propagating gives, to the bit, leaves only the leaves' for the next clear,
// and a chunk cut short before its sweep is still cleared whole.
TEST(Sweep, SpendingTheSetUpKeepsTheLeavesAdjoints) {
    start_recording();
    const DualFwd x = DualFwd::variable(0.7), y = DualFwd::variable(1.3);
    const DualFwd u = x * y / 3.0;          // shared by both set-up results
    const DualFwd w = exp(u) + x * 0.1;     // several levels down to the leaves
    const DualFwd unused = y * 5.0;         // never swept into: stays at zero
    set_tape_mark();
    const auto chunk = [&](bool spend) {
        clear_adjoints_below_mark();
        for (int path = 1; path <= 3; ++path) {
            truncate_tape_to_mark();
            const DualFwd value = w * (0.3 * path) + u * u;
            EXPECT_TRUE(value.backward().ok());
        }
        if (spend) {
            spend_adjoints_below_mark();
        } else {
            propagate_adjoints_below_mark();
        }
        return std::pair{adjoint_of(x), adjoint_of(y)};
    };
    const auto propagated = chunk(false);
    EXPECT_NE(adjoint_of(u), 0.0);
    const auto spent = chunk(true);
    EXPECT_EQ(spent, propagated);
    EXPECT_EQ(adjoint_of(u), 0.0);
    EXPECT_EQ(adjoint_of(w), 0.0);
    EXPECT_EQ(adjoint_of(unused), 0.0);
    EXPECT_EQ(chunk(true), propagated);  // the leaves were cleared before the next chunk

    // Paths swept, no spend: the next clear zeroes the whole set-up.
    const DualFwd cut = w * u;
    ASSERT_TRUE(cut.backward().ok());
    EXPECT_NE(adjoint_of(u), 0.0);
    clear_adjoints_below_mark();
    for (const DualFwd* node : {&x, &y, &u, &w}) EXPECT_EQ(adjoint_of(*node), 0.0);
    EXPECT_EQ(chunk(true), propagated);
    stop_recording();
}

// Partials added below the mark leave the adjoints a sweep from a node recorded over
// them leaves, to the bit: a parent named twice, inline and spilled, after a path's
// own sweep.
TEST(Sweep, AddingBelowTheMarkIsASweepFromANode) {
    const auto adjoints_after = [](bool recorded) {
        start_recording();
        const DualFwd x = DualFwd::variable(0.7), y = DualFwd::variable(1.3);
        const DualFwd u = x * y;
        set_tape_mark();
        const DualFwd path = u * 0.1 + x / 3.0;
        EXPECT_TRUE(path.backward().ok());
        NodeBuilder builder(this_thread_tape());
        const double partials[] = {0.1, 1e-17, 0.3, -2.7, 1e16, 0.7, 1.0 / 3.0, -1e16, 0.2, 5.5};
        const DualFwd* parents[] = {&x, &x, &u, &y, &x, &u, &x, &x, &y, &u};
        for (std::size_t k = 0; k < std::size(partials); ++k) builder.add_parent(parents[k]->node(), partials[k]);
        if (recorded) {
            EXPECT_TRUE(backward_from_node(record_tape_node(builder)).ok());
        } else {
            add_below_mark(builder);
        }
        std::vector<double> adjoints{adjoint_of(x), adjoint_of(y), adjoint_of(u)};
        propagate_adjoints_below_mark();
        adjoints.insert(adjoints.end(), {adjoint_of(x), adjoint_of(y)});
        reset_tape_mark();
        stop_recording();
        return adjoints;
    };
    const std::vector<double> swept = adjoints_after(true);
    EXPECT_NE(swept[2], 0.0);
    EXPECT_EQ(adjoints_after(false), swept);
}

// A chunk's share of the set-up's adjoints, taken out as its nonzero slots, holds
// every nonzero adjoint below the mark and zeroes them all; the shares of two chunks
// added back and swept give the leaves the adjoints of one sweep over both.
TEST(Sweep, TakingTheSetUpsNonzeroAdjoints) {
    start_recording();
    const DualFwd x = DualFwd::variable(0.7), y = DualFwd::variable(1.3);
    const DualFwd u = x * y / 3.0;
    const DualFwd unused = y * 5.0;  // never swept into
    set_tape_mark();
    const auto sweep_paths = [&](int first, int last) {
        for (int path = first; path <= last; ++path) {
            truncate_tape_to_mark();
            EXPECT_TRUE((exp(u) * (0.3 * path) + x * y).backward().ok());
        }
    };
    clear_adjoints_below_mark();
    sweep_paths(1, 4);
    propagate_adjoints_below_mark();
    const std::pair whole{adjoint_of(x), adjoint_of(y)};

    std::vector<double> merged;
    for (const auto& [first, last] : {std::pair{1, 2}, std::pair{3, 4}}) {
        clear_adjoints_below_mark();
        sweep_paths(first, last);
        const std::vector<std::pair<const DualFwd*, double>> before{
            {&x, adjoint_of(x)}, {&y, adjoint_of(y)}, {&u, adjoint_of(u)}};
        NonzeroAdjoints taken;
        take_adjoints_below_mark(taken);
        ASSERT_EQ(taken.slots.size(), taken.values.size());
        EXPECT_TRUE(std::is_sorted(taken.slots.begin(), taken.slots.end()));
        EXPECT_EQ(std::count(taken.slots.begin(), taken.slots.end(), unused.node().slot), 0);
        for (const auto& [node, adjoint] : before) {
            const auto found = std::find(taken.slots.begin(), taken.slots.end(), node->node().slot);
            ASSERT_NE(found, taken.slots.end());
            EXPECT_EQ(taken.values[static_cast<std::size_t>(found - taken.slots.begin())], adjoint);
            EXPECT_EQ(adjoint_of(*node), 0.0);
        }
        taken.add_to(merged);
    }
    give_adjoints_below_mark(merged);
    propagate_adjoints_below_mark();
    EXPECT_DOUBLE_EQ(adjoint_of(x), whole.first);
    EXPECT_DOUBLE_EQ(adjoint_of(y), whole.second);
    stop_recording();
}

TEST(Sweep, SegmentsBelowTheMarkWaitForPropagation) {
    start_recording();
    const DualFwd x = DualFwd::variable(2.0);
    const DualFwd setup = x * 3.0;
    set_tape_mark();
    double expected = 0.0;
    for (int path = 1; path <= 3; ++path) {
        truncate_tape_to_mark();
        const DualFwd result = DualFwd::from_div_const(setup * double(path), 3.0);
        ASSERT_TRUE(result.backward().ok());
        EXPECT_EQ(adjoint_of(x), 0.0);
        expected += 3.0 * path / 3.0;
    }
    propagate_adjoints_below_mark();
    EXPECT_DOUBLE_EQ(adjoint_of(x), expected);
    reset_tape_mark();
    EXPECT_EQ(tape_mark(), 0u);

    // A result below the mark is seeded but not propagated.
    start_recording();
    const DualFwd u = DualFwd::variable(2.0);
    const DualFwd w = u * 4.0;
    set_tape_mark();
    ASSERT_TRUE(w.backward().ok());
    EXPECT_EQ(adjoint_of(w), 1.0);
    EXPECT_EQ(adjoint_of(u), 0.0);
    propagate_adjoints_below_mark();
    EXPECT_EQ(adjoint_of(u), 4.0);
    stop_recording();
}

// A node whose adjoint is zero still passes NaN on through a non-finite partial
// (0 * inf), inline or spilled, below the mark or above it, in every kind of sweep.
TEST(Sweep, ZeroAdjointsPassNaNThroughNonFinitePartials) {
    const double inf = std::numeric_limits<double>::infinity();
    for (const bool spilled : {false, true}) {
        start_recording();
        const DualFwd x = DualFwd::variable(1.0);
        NodeBuilder builder(this_thread_tape());
        for (int k = 0; k < (spilled ? 5 : 1); ++k) builder.add_parent(x.node(), k + 1 == (spilled ? 5 : 1) ? inf : 1.0);
        const DualFwd odd(1.0, record_tape_node(builder));
        const DualFwd unused = odd * 0.0;  // reached by a zero partial: adjoint 0
        const DualFwd setup = x * 2.0 + unused;
        set_tape_mark();
        const DualFwd value = setup * 3.0;
        ASSERT_TRUE(value.backward().ok());
        EXPECT_EQ(adjoint_of(odd), 0.0);
        EXPECT_TRUE(std::isnan(derivative_since(setup, x).take()));
        propagate_adjoints_below_mark();
        EXPECT_TRUE(std::isnan(adjoint_of(x)));
        clear_adjoints_below_mark();
        ASSERT_TRUE(value.backward().ok());
        spend_adjoints_below_mark();
        EXPECT_TRUE(std::isnan(adjoint_of(x)));

        // Above the mark: a path's non-finite node.
        clear_adjoints_below_mark();
        const DualFwd y = DualFwd::variable(2.0);
        set_tape_mark();
        NodeBuilder path(this_thread_tape());
        path.add_parent(y.node(), inf);
        const DualFwd dead(0.0, record_tape_node(path));
        const DualFwd result = y * 1.0 + dead * 0.0;
        ASSERT_TRUE(result.backward().ok());
        propagate_adjoints_below_mark();
        EXPECT_TRUE(std::isnan(adjoint_of(y)));
        stop_recording();
    }
}

// The derivative of a step recorded on top of a leaf, taken inside a set-up whose
// adjoints another sweep holds: an earlier node feeding the step is a constant, the
// spilled parents count, and every adjoint stays as it was.
TEST(Sweep, DerivativeSinceALeafLeavesTheAdjointsAlone) {
    start_recording();
    const DualFwd curve = DualFwd::variable(0.9);
    const DualFwd setup = curve * 2.0;
    ASSERT_TRUE(setup.backward().ok());
    const DualFwd z = DualFwd::variable(0.5);
    NodeBuilder wide(this_thread_tape());
    for (int k = 0; k < 6; ++k) wide.add_parent(z.node(), 1.0);  // 6 z, two parents spilled
    const DualFwd six_z(3.0, record_tape_node(wide));
    const DualFwd value = exp(z * setup) + six_z * setup;  // d/dz = setup exp(z setup) + 6 setup
    EXPECT_DOUBLE_EQ(derivative_since(value, z).take(), 1.8 * std::exp(0.9) + 6.0 * 1.8);
    EXPECT_EQ(derivative_since(setup, z).take(), 0.0);  // recorded before z
    EXPECT_EQ(derivative_since(DualFwd(1.0), z).take(), 0.0);
    EXPECT_FALSE(derivative_since(value, DualFwd(0.5)).ok());
    EXPECT_EQ(adjoint_of(curve), 2.0);
    EXPECT_EQ(adjoint_of(setup), 1.0);
    EXPECT_EQ(adjoint_of(z), 0.0);
    stop_recording();
}

}  // namespace
}  // namespace corvane
