// The per-thread recording tape of reverse-mode differentiation.
//
// Nodes live in a block arena (4096 per block, never moved) and are addressed by a
// 32-bit slot. A node keeps up to four parents inline; further parents go to a
// shared edge arena, so nothing is allocated or freed per node. The adjoints lie in
// an arena of their own beside the nodes: a sweep adds to its parents' adjoints
// within a few cache lines, and a set-up's adjoints are taken out and put back in
// one run. The tape stores the graph and the adjoints only, never values.
//
// A link to a node carries the generation of the tape segment that recorded it.
// Clearing or truncating the tape starts a new generation for the refilled slots,
// and generations are unique across all threads, so a link made before a clear or
// truncate (or on another thread) is never taken for the node that now occupies
// its slot: it acts as a constant when recorded with and is refused by the sweep.
//
// Partials and adjoints are plain doubles: a sweep gives first derivatives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ad/blocklist.hpp"
#include "foundation/errors/internal_fault.hpp"
#include "foundation/errors/result.hpp"

namespace corvane {

// Link from an active number to the tape node that recorded it. A default link is
// null (the number is a constant).
struct TapeLink {
    std::uint64_t generation = 0;
    std::uint32_t slot = 0;

    bool is_null() const { return generation == 0; }
    explicit operator bool() const { return generation != 0; }
    friend bool operator==(const TapeLink&, const TapeLink&) = default;
};

// One recorded operation: 64 bytes, one cache line (its adjoint is kept apart).
struct alignas(64) TapeNode {
    double partials[4];
    std::uint32_t parents[4];
    std::uint32_t parent_count;
    std::uint32_t spill_begin;  // position of this node's fifth parent in the edge arena
};
static_assert(sizeof(TapeNode) == 64);

// A parent beyond the fourth.
struct TapeEdge {
    std::uint32_t parent;
    double partial;
};

class Tape;

// The adjoints below a tape's mark that are not zero, in slot order, of `size` slots:
// a batch of sweeps leaves most of the set-up's at zero.
struct NonzeroAdjoints {
    std::size_t size = 0;
    std::vector<std::uint32_t> slots;
    std::vector<double> values;

    // Adds each to its slot of `dense` (`size` long, zeros first where it is empty).
    // A zero left out would add +0, which changes no bit.
    void add_to(std::vector<double>& dense) const {
        if (dense.empty()) dense.assign(size, 0.0);
        CORVANE_ASSERT(dense.size() == size && slots.size() == values.size(), "adjoints of another set-up");
        for (std::size_t k = 0; k < slots.size(); ++k) {
            CORVANE_ASSERT(slots[k] < size, "an adjoint beyond the set-up");
            dense[slots[k]] += values[k];
        }
    }
};

// A node under construction: the parents an operation adds, in order. Operands
// without a live link add nothing.
class NodeBuilder {
public:
    static constexpr std::uint32_t inline_capacity = 8;

    explicit NodeBuilder(const Tape& tape) : tape_(tape) {}

    [[gnu::always_inline]] inline void add_parent(const TapeLink& link, double partial);
    // Room for this many parents in all, so a wide node adds them without regrowing.
    void reserve(std::size_t parents) {
        if (parents > inline_capacity) overflow_.reserve(parents - inline_capacity);
    }

    // Empties the builder for another node; the spill storage stays allocated.
    void clear() {
        count_ = 0;
        overflow_.clear();
    }

    std::uint32_t parent_count() const { return count_; }
    bool fits_inline() const { return count_ <= 4; }
    std::uint32_t parent(std::uint32_t i) const {
        return i < inline_capacity ? parents_[i] : overflow_[i - inline_capacity].parent;
    }
    double partial(std::uint32_t i) const {
        return i < inline_capacity ? partials_[i] : overflow_[i - inline_capacity].partial;
    }

private:
    friend class Tape;
    void spill(std::uint32_t parent, double partial);

    const Tape& tape_;
    std::uint32_t count_ = 0;
    std::uint32_t parents_[inline_capacity];
    double partials_[inline_capacity];
    std::vector<TapeEdge> overflow_;
};

class Tape {
public:
    static constexpr std::size_t block_size = 4096;

    Tape();
    Tape(const Tape&) = delete;
    Tape& operator=(const Tape&) = delete;

    bool recording() const { return recording_; }
    std::size_t node_count() const { return nodes_.size(); }
    std::size_t mark() const { return mark_; }
    std::size_t block_count() const { return nodes_.block_count(); }
    std::size_t edge_count() const { return edges_.size(); }

    void start_recording();
    void stop_recording() { recording_ = false; }
    // Switches recording back on after a pause, keeping what the tape holds.
    void resume_recording() { recording_ = true; }
    void clear();
    // As clear, and the node blocks are freed too: for a thread whose tape grew for a
    // large job and should not keep that memory.
    void release();
    // Allocates the first node and adjoint blocks ahead of the first recording.
    void reserve_first_blocks() {
        nodes_.reserve_first_block();
        adjoints_.reserve_first_block();
    }
    void set_mark() { mark_ = nodes_.size(); }
    void reset_mark() { mark_ = 0; }
    void truncate_to_mark();
    // Drops every node from `size` on (nothing when the tape is not longer); the
    // mark moves down with it when it stood above.
    void truncate_to(std::size_t size);

    // A leaf node while recording; a null link otherwise.
    TapeLink new_variable() {
        if (!recording_) return {};
        ExclusiveUse use(*this);
        return push_node(nullptr);
    }

    // Stores the builder's node while recording; a null link otherwise.
    inline TapeLink record(const NodeBuilder& node);
    // Appends copies of `nodes` while recording, the parents beyond a node's fourth
    // taken from `edges` (its spill_begin counting from the start of `edges`) and
    // each parent p stored as parent_slot(p, first), `first` the slot of the first
    // copy: a slot recorded before the copy that reads it. Returns the link of the
    // first copy; a null link when nothing is stored.
    template <class ParentSlot>
    TapeLink append_copies(std::span<const TapeNode> nodes, std::span<const TapeEdge> edges,
                           ParentSlot&& parent_slot);

    // Whether the link names a node now on this tape.
    bool is_live(const TapeLink& link) const {
        if (link.generation == top_generation_ && link.slot >= top_start_) {
            return link.slot < nodes_.size();
        }
        return is_live_below_top(link);
    }

    // Clears the adjoints from the mark up, seeds the node with adjoint 1 and
    // propagates every node from the top of the tape down to the mark: a repeated
    // sweep gives the same adjoints. NodeNotIndexedInTape when the link is not live.
    Result<void> backward(const TapeLink& from);
    // Propagates the nodes below the mark, top down, without seeding.
    void propagate_below_mark();
    // As propagate_below_mark, zeroing each node's adjoint once it is passed on: only
    // the leaves below the mark (the set-up's inputs) keep theirs, and the next
    // clear_adjoints_below_mark zeroes just those. Same adjoints at the leaves, to the
    // bit; one pass over the set-up instead of two.
    void spend_below_mark();
    // Zeroes the adjoints below the mark, so that the set-up serves further sweeps.
    void clear_adjoints_below_mark();
    // The adjoints below the mark that are not zero, into `into`; every one is zeroed
    // here, as clear_adjoints_below_mark leaves them.
    void take_adjoints_below_mark(NonzeroAdjoints& into);
    // Sets the adjoints below the mark to `adjoints` (one per slot below it), to be
    // swept: shares taken from several batches of sweeps and added, swept once.
    void give_adjoints_below_mark(std::span<const double> adjoints);
    // Adds each of the builder's partials to its parent's adjoint, in the builder's
    // order: what a sweep from a node of adjoint 1 recorded from it passes on, to the
    // bit, when every parent lies below the mark; nothing is recorded, and the nodes
    // above the mark are not walked.
    void add_below_mark(const NodeBuilder& node);
    // d output / d input over the nodes recorded from `input` on alone (a parent
    // below `input` stands for a constant), leaving every adjoint as it was: the
    // derivative of a step recorded on top of a leaf, inside a set-up that other
    // sweeps own. 0 for an output recorded before the input; NodeNotIndexedInTape
    // when either link is not live.
    Result<double> derivative_since(const TapeLink& output, const TapeLink& input);

    Result<double> adjoint(const TapeLink& link) const;
    const TapeNode& node(std::uint32_t slot) const { return nodes_[slot]; }
    const TapeEdge& edge(std::size_t i) const { return edges_[i]; }

private:
    struct Segment {
        std::uint32_t start;  // first slot recorded under this generation
        std::uint64_t generation;
    };

    class ExclusiveUse {
    public:
        explicit ExclusiveUse(Tape& tape) : tape_(tape) {
            if (tape_.busy_) raise_internal_fault("already borrowed");
            tape_.busy_ = true;
        }
        ~ExclusiveUse() { tape_.busy_ = false; }
        ExclusiveUse(const ExclusiveUse&) = delete;
        ExclusiveUse& operator=(const ExclusiveUse&) = delete;

    private:
        Tape& tape_;
    };

    bool is_live_below_top(const TapeLink& link) const;
    TapeLink push_node(const NodeBuilder* node);
    std::uint64_t generation_at(std::uint32_t slot) const;
    void begin_generation(std::uint32_t start);
    std::uint64_t fresh_generation();
    bool has_finite_partials(const TapeNode& node) const;
    void pass_on(const TapeNode& node, double a, std::uint32_t count);
    void propagate_range(std::size_t from_top, std::size_t down_to);

    BlockList<TapeNode, block_size> nodes_;
    BlockList<double, block_size> adjoints_;  // one per node, at its slot
    BlockList<TapeEdge, block_size> edges_;
    std::vector<Segment> segments_;
    std::uint64_t top_generation_ = 0;
    std::uint32_t top_start_ = 0;
    std::size_t mark_ = 0;
    std::size_t swept_end_ = 0;  // nodes below it may hold adjoints of an earlier sweep
    // After spend_below_mark, until anything else sweeps: the leaves below the mark
    // that hold adjoints, every other adjoint there being +0.
    bool below_spent_ = false;
    std::vector<std::uint32_t> spent_leaves_;
    bool recording_ = false;
    bool busy_ = false;
    std::uint64_t next_generation_ = 0;   // generations reserved for this tape
    std::uint64_t generation_limit_ = 0;  // end of the reserved range
};

namespace detail {
// Every active operation reads it: the initial-exec model makes that one load from
// the thread pointer, also where the library is loaded into Python as a module
// (one pointer fits the static TLS that a loaded module may take).
[[gnu::tls_model("initial-exec")]] inline thread_local Tape* thread_tape = nullptr;
Tape& create_thread_tape();
}  // namespace detail

// The calling thread's tape, created on first use.
inline Tape& this_thread_tape() {
    Tape* tape = detail::thread_tape;
    if (tape != nullptr) [[likely]] return *tape;
    return detail::create_thread_tape();
}

inline void NodeBuilder::add_parent(const TapeLink& link, double partial) {
    if (link.is_null() || !tape_.is_live(link)) return;
    if (count_ < inline_capacity) {
        parents_[count_] = link.slot;
        partials_[count_] = partial;
    } else {
        spill(link.slot, partial);
    }
    ++count_;
}

inline TapeLink Tape::record(const NodeBuilder& node) {
    if (!recording_) return {};
    if (!node.fits_inline() || nodes_.size() >= 0xFFFFFFFFu) {
        ExclusiveUse use(*this);
        return push_node(&node);
    }
    ExclusiveUse use(*this);
    const auto slot = static_cast<std::uint32_t>(nodes_.size());
    TapeNode& stored = nodes_.push_uninitialized();
    adjoints_.push_uninitialized() = 0.0;
    stored.parent_count = node.count_;
    stored.spill_begin = static_cast<std::uint32_t>(edges_.size());
    for (std::uint32_t i = 0; i < 4; ++i) {
        stored.parents[i] = i < node.count_ ? node.parents_[i] : 0u;
        stored.partials[i] = i < node.count_ ? node.partials_[i] : 0.0;
    }
    return {top_generation_, slot};
}

template <class ParentSlot>
TapeLink Tape::append_copies(std::span<const TapeNode> nodes, std::span<const TapeEdge> edges,
                             ParentSlot&& parent_slot) {
    if (!recording_ || nodes.empty()) return {};
    ExclusiveUse use(*this);
    if (nodes.size() >= 0xFFFFFFFFu - nodes_.size()) raise_internal_fault("tape is full");
    const auto first = static_cast<std::uint32_t>(nodes_.size());
    const auto edge_base = static_cast<std::uint32_t>(edges_.size());
    // A block at a time: the nodes and their adjoints lie in blocks of one size, so
    // both runs end at the same slot.
    for (std::size_t done = 0; done < nodes.size();) {
        const std::span<TapeNode> stored = nodes_.push_run_uninitialized(nodes.size() - done);
        const std::span<double> adjoints = adjoints_.push_run_uninitialized(stored.size());
        for (std::size_t i = 0; i < stored.size(); ++i) {
            const TapeNode& node = nodes[done + i];
            TapeNode copy = node;
            copy.spill_begin = edge_base + node.spill_begin;
            const std::uint32_t inline_count = node.parent_count < 4 ? node.parent_count : 4;
            for (std::uint32_t k = 0; k < inline_count; ++k) copy.parents[k] = parent_slot(node.parents[k], first);
            stored[i] = copy;
            adjoints[i] = 0.0;
        }
        done += stored.size();
    }
    for (const TapeEdge& edge : edges) edges_.push({parent_slot(edge.parent, first), edge.partial});
    return {top_generation_, first};
}

}  // namespace corvane
