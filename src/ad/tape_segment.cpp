/*
 * Lifts the top run of a tape into a copy that no longer depends on where the run stood, and later
 * puts that copy on a tape again. take rewrites each parent slot as a code: an offset in the run,
 * or an input's index with the top bit set. replay first holds the new inputs against the values
 * and liveness take kept, then appends the copies while a callback turns each code back into a
 * slot. A refusal is nullopt, except that an input whose value changed raises a fault.
 */
#include "ad/tape_segment.hpp"

#include <algorithm>
#include <bit>
#include <utility>

#include "foundation/errors/internal_fault.hpp"
#include "foundation/text/float_text.hpp"

namespace corvane {

namespace {

// The parent and partial of a node's k-th edge.
TapeEdge edge_of(const Tape& tape, const TapeNode& node, std::uint32_t k) {
    // Edges 0 to 3 sit in the node itself and later ones in the tape's spill: with spill_begin 10,
    // k = 5 reads tape edge 11.
    return k < 4 ? TapeEdge{node.parents[k], node.partials[k]} : tape.edge(node.spill_begin + (k - 4));
}

}  // namespace

std::optional<TapeSegment> TapeSegment::take(const Tape& tape, std::size_t start, std::span<const DualFwd> inputs,
                                             std::span<const TapeLink> outputs, std::string computes) {
    CORVANE_ASSERT(start <= tape.node_count(), "a segment must start on the tape");
    const std::size_t end = tape.node_count();
    // Offsets and input indices share their 32 bits with the flag, so both must stay below it, or
    // an offset would read as an input.
    if (inputs.size() >= input_flag || end - start >= input_flag) return std::nullopt;
    for (const TapeLink& output : outputs) {
        // An output below the run has no offset: the subtraction that fills outputs_ would wrap.
        if (!tape.is_live(output) || output.slot < start) return std::nullopt;
    }

    TapeSegment segment;
    // The live inputs below the run by slot; the first of two naming one node wins.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> below;
    segment.input_values_.reserve(inputs.size());
    segment.live_inputs_.reserve(inputs.size());
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const TapeLink link = inputs[k].node();
        const bool live = tape.is_live(link);
        segment.input_values_.push_back(inputs[k].v());
        segment.live_inputs_.push_back(live);
        // A live input at or above start needs no entry, since code_of codes it as an offset in
        // the run.
        if (live && link.slot < start) below.emplace_back(link.slot, static_cast<std::uint32_t>(k));
    }
    // Stability keeps inputs on one slot in index order, and lower_bound lands on the first:
    // inputs 0 and 2 both on slot 7 code as input 0.
    std::stable_sort(below.begin(), below.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    bool readable = true;
    // With start 100, parent 103 becomes 3, and parent 40 held by input 2 becomes 0x80000002. A
    // parent that is neither clears readable; the 0 returned then goes nowhere, as the whole take
    // is refused.
    const auto code_of = [&](std::uint32_t parent) -> std::uint32_t {
        if (parent >= start) return static_cast<std::uint32_t>(parent - start);
        const auto it = std::lower_bound(below.begin(), below.end(), parent,
                                         [](const auto& entry, std::uint32_t slot) { return entry.first < slot; });
        if (it == below.end() || it->first != parent) {
            readable = false;
            return 0;
        }
        return it->second | input_flag;
    };
    segment.nodes_.reserve(end - start);
    for (std::size_t slot = start; slot < end && readable; ++slot) {
        const TapeNode& taken = tape.node(static_cast<std::uint32_t>(slot));
        TapeNode node = taken;
        const std::uint32_t inline_count = std::min<std::uint32_t>(node.parent_count, 4);
        for (std::uint32_t k = 0; k < inline_count; ++k) node.parents[k] = code_of(node.parents[k]);
        // Set before this node's edges are pushed, so it points at the first of them in edges_.
        node.spill_begin = static_cast<std::uint32_t>(segment.edges_.size());
        for (std::uint32_t k = 4; k < node.parent_count; ++k) {
            // Read through taken, because node.spill_begin already counts from edges_ and no
            // longer from the tape.
            const TapeEdge edge = edge_of(tape, taken, k);
            segment.edges_.push_back({code_of(edge.parent), edge.partial});
        }
        segment.nodes_.push_back(node);
    }
    if (!readable) return std::nullopt;
    for (const TapeLink& output : outputs) segment.outputs_.push_back(output.slot - static_cast<std::uint32_t>(start));
    segment.computes_ = std::move(computes);
    return segment;
}

std::optional<std::vector<TapeLink>> TapeSegment::replay(Tape& tape, std::span<const DualFwd> inputs) const {
    if (!tape.recording() || inputs.size() != live_inputs_.size()) return std::nullopt;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const double now = inputs[k].v();
        // Comparing bits tells 0.0 from -0.0, which == would not, and lets a NaN match the same
        // NaN.
        if (std::bit_cast<std::uint64_t>(now) != std::bit_cast<std::uint64_t>(input_values_[k])) {
            raise_internal_fault(computes_ + ": a replay over inputs that moved (input " + std::to_string(k) +
                                 " was " + message_float(input_values_[k]) + ", is " + message_float(now) + ")");
        }
        if (tape.is_live(inputs[k].node()) != live_inputs_[k]) return std::nullopt;
    }
    const TapeLink first = tape.append_copies(nodes_, edges_, [&](std::uint32_t code, std::uint32_t first_slot) {
        // Code 0x80000002 gives the slot inputs[2] has on this tape; code 3 with first_slot 500
        // gives 503. Only live inputs were coded, and the liveness check above has confirmed they
        // are live here too.
        return (code & input_flag) != 0 ? inputs[code & ~input_flag].node().slot : first_slot + code;
    });
    std::vector<TapeLink> links;
    links.reserve(outputs_.size());
    for (const std::uint32_t offset : outputs_) links.push_back({first.generation, first.slot + offset});
    return links;
}

}  // namespace corvane
