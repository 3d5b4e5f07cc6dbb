/*
 * Records operations as nodes whose parent edges form one contiguous run in a shared array, then
 * sweeps them backwards for derivatives. The inputs take the lowest node numbers, so comparing an
 * index with the input count tells the sweep whether a share goes to the caller's gradient or to
 * an inner node's adjoint. A reset must come before recording.
 */
#include "ad/partials_tape.hpp"

#include <atomic>

namespace corvane {

PartialsTape*& active_partials_tape() {
    thread_local PartialsTape* tape = nullptr;
    return tape;
}

void PartialsTape::reset(std::size_t inputs) {
    inputs_ = inputs;
    // Unique across tapes, so that a tape made where another one was never
    // inherits its generations.
    static std::atomic<std::uint64_t> generations{0};
    generation_ = generations.fetch_add(1, std::memory_order_relaxed) + 1;
    nodes_.assign(inputs, Node{0, 0});
    edges_.clear();
}

// Only b is tested for `none`; the inline push overloads make sure a is a real parent.
std::uint32_t PartialsTape::add(Edge a, Edge b) {
    const std::uint32_t first = static_cast<std::uint32_t>(edges_.size());
    edges_.push_back(a);
    std::uint32_t count = 1;
    if (b.parent != none) {
        edges_.push_back(b);
        ++count;
    }
    nodes_.push_back(Node{first, count});
    return static_cast<std::uint32_t>(nodes_.size() - 1);
}

std::uint32_t PartialsTape::push(std::span<const Edge> edges) {
    const std::uint32_t first = static_cast<std::uint32_t>(edges_.size());
    for (const Edge& edge : edges)
        if (edge.parent != none) edges_.push_back(edge);
    const std::uint32_t count = static_cast<std::uint32_t>(edges_.size()) - first;
    // With no edge kept, no node is stored and the result acts as a constant.
    if (count == 0) return none;
    nodes_.push_back(Node{first, count});
    return static_cast<std::uint32_t>(nodes_.size() - 1);
}

Result<void> PartialsTape::add_gradient(const Traced& value, std::uint32_t first, double seed,
                                        std::span<double> gradient) {
    if (!value.traced()) return {};
    const std::uint32_t out = live_node(value);
    if (out == none) return CoreError::node_not_indexed_in_tape();
    // An input's derivative with respect to itself is 1, so the seed goes straight in.
    if (out < inputs_) {
        gradient[out] += seed;
        return {};
    }
    // Growing is enough: each visited adjoint is zeroed below, so old entries are already 0, even
    // after a reset.
    if (adjoints_.size() < nodes_.size()) adjoints_.resize(nodes_.size(), 0.0);
    adjoints_[out] = seed;
    // With out = 5 and first = 3 this visits 5, 4, 3; parents precede their readers, so an adjoint
    // is complete when reached.
    for (std::uint32_t i = out + 1; i-- > first;) {
        const double adjoint = adjoints_[i];
        if (adjoint == 0.0) continue;
        adjoints_[i] = 0.0;
        const Node& node = nodes_[i];
        for (std::uint32_t e = node.first_edge; e < node.first_edge + node.edge_count; ++e) {
            const Edge& edge = edges_[e];
            if (edge.parent < inputs_) gradient[edge.parent] += adjoint * edge.partial;
            else adjoints_[edge.parent] += adjoint * edge.partial;
        }
        if (i == first) break;
    }
    return {};
}

}  // namespace corvane
