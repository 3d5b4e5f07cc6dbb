#include "ad/tape_segment.hpp"

#include <algorithm>
#include <utility>

namespace corvane {

namespace {

// The parent and partial of a node's k-th edge.
TapeEdge edge_of(const Tape& tape, const TapeNode& node, std::uint32_t k) {
    return k < 4 ? TapeEdge{node.parents[k], node.partials[k]} : tape.edge(node.spill_begin + (k - 4));
}

}  // namespace

std::optional<TapeSegment> TapeSegment::take(const Tape& tape, std::size_t start, std::span<const TapeLink> inputs,
                                             std::span<const TapeLink> outputs) {
    CORVANE_ASSERT(start <= tape.node_count(), "a segment must start on the tape");
    const std::size_t end = tape.node_count();
    if (inputs.size() >= input_flag || end - start >= input_flag) return std::nullopt;
    for (const TapeLink& output : outputs) {
        if (!tape.is_live(output) || output.slot < start) return std::nullopt;
    }

    TapeSegment segment;
    // The live inputs below the run by slot; the first of two naming one node wins.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> below;
    segment.live_inputs_.reserve(inputs.size());
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const bool live = tape.is_live(inputs[k]);
        segment.live_inputs_.push_back(live);
        if (live && inputs[k].slot < start) below.emplace_back(inputs[k].slot, static_cast<std::uint32_t>(k));
    }
    std::stable_sort(below.begin(), below.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    bool readable = true;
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
        node.spill_begin = static_cast<std::uint32_t>(segment.edges_.size());
        for (std::uint32_t k = 4; k < node.parent_count; ++k) {
            const TapeEdge edge = edge_of(tape, taken, k);
            segment.edges_.push_back({code_of(edge.parent), edge.partial});
        }
        node.adjoint = 0.0;
        segment.nodes_.push_back(node);
    }
    if (!readable) return std::nullopt;
    for (const TapeLink& output : outputs) segment.outputs_.push_back(output.slot - static_cast<std::uint32_t>(start));
    return segment;
}

std::optional<std::vector<TapeLink>> TapeSegment::replay(Tape& tape, std::span<const TapeLink> inputs) const {
    if (!tape.recording() || inputs.size() != live_inputs_.size()) return std::nullopt;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        if (tape.is_live(inputs[k]) != live_inputs_[k]) return std::nullopt;
    }
    const TapeLink first = tape.append_copies(nodes_, edges_, [&](std::uint32_t code, std::uint32_t first_slot) {
        return (code & input_flag) != 0 ? inputs[code & ~input_flag].slot : first_slot + code;
    });
    std::vector<TapeLink> links;
    links.reserve(outputs_.size());
    for (const std::uint32_t offset : outputs_) links.push_back({first.generation, first.slot + offset});
    return links;
}

}  // namespace corvane
