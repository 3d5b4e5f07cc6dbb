#include "ad/tape.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>

#include "ad/path_loop.hpp"

namespace corvane {

namespace {

// Generations are drawn from one process-wide counter, in ranges reserved per tape,
// so that no two tapes and no two segments ever share one.
std::atomic<std::uint64_t> next_generation_range{1};
constexpr std::uint64_t generation_range = 1u << 16;


// Owns the thread's tape and frees it at thread exit; afterwards the tape is gone
// for good on this thread.
struct ThreadTapeOwner {
    Tape* tape = nullptr;
    ~ThreadTapeOwner() {
        delete tape;
        detail::thread_tape = nullptr;
        destroyed = true;
    }
    static thread_local bool destroyed;
};
thread_local bool ThreadTapeOwner::destroyed = false;
thread_local ThreadTapeOwner thread_tape_owner;

}  // namespace

namespace detail {
Tape& create_thread_tape() {
    if (ThreadTapeOwner::destroyed) raise_internal_fault("tape used after its thread ended");
    thread_tape_owner.tape = new Tape();
    thread_tape = thread_tape_owner.tape;
    return *thread_tape;
}
}  // namespace detail

Tape::Tape() { begin_generation(0); }

void NodeBuilder::spill(std::uint32_t parent, double partial) { overflow_.push_back({parent, partial}); }

bool Tape::is_live_below_top(const TapeLink& link) const {
    return link.generation != 0 && link.slot < nodes_.size() && generation_at(link.slot) == link.generation;
}

std::uint64_t Tape::fresh_generation() {
    if (next_generation_ == generation_limit_) {
        next_generation_ = next_generation_range.fetch_add(generation_range);
        generation_limit_ = next_generation_ + generation_range;
    }
    return next_generation_++;
}

void Tape::begin_generation(std::uint32_t start) {
    while (!segments_.empty() && segments_.back().start >= start) segments_.pop_back();
    top_generation_ = fresh_generation();
    top_start_ = start;
    segments_.push_back({start, top_generation_});
}

std::uint64_t Tape::generation_at(std::uint32_t slot) const {
    for (auto it = segments_.rbegin(); it != segments_.rend(); ++it) {
        if (it->start <= slot) return it->generation;
    }
    return 0;
}

void Tape::start_recording() {
    clear();
    recording_ = true;
}

void Tape::clear() {
    ExclusiveUse use(*this);
    nodes_.clear();
    adjoints_.clear();
    edges_.clear();
    mark_ = 0;
    swept_end_ = 0;
    below_spent_ = false;
    spent_leaves_.clear();
    segments_.clear();
    begin_generation(0);
}

void Tape::release() {
    clear();
    ExclusiveUse use(*this);
    nodes_.release();
    adjoints_.release();
    edges_.release();
    segments_.shrink_to_fit();
}

void Tape::truncate_to_mark() {
    ExclusiveUse use(*this);
    if (mark_ < nodes_.size()) edges_.truncate(nodes_[mark_].spill_begin);
    nodes_.truncate(mark_);
    adjoints_.truncate(mark_);
    swept_end_ = std::min(swept_end_, mark_);
    begin_generation(static_cast<std::uint32_t>(mark_));
}

void Tape::truncate_to(std::size_t size) {
    if (size >= nodes_.size()) return;
    const std::size_t mark = std::min(mark_, size);
    mark_ = size;
    truncate_to_mark();
    mark_ = mark;
}

CORVANE_PATH_LOOP
TapeLink Tape::push_node(const NodeBuilder* node) {
    const std::size_t slot = nodes_.size();
    if (slot >= std::numeric_limits<std::uint32_t>::max()) raise_internal_fault("tape is full");
    TapeNode& stored = nodes_.push(TapeNode{});
    adjoints_.push(0.0);
    stored.spill_begin = static_cast<std::uint32_t>(edges_.size());
    if (node != nullptr) {
        const std::uint32_t count = node->parent_count();
        const std::uint32_t inline_count = std::min<std::uint32_t>(count, 4);
        for (std::uint32_t i = 0; i < inline_count; ++i) {
            stored.parents[i] = node->parent(i);
            stored.partials[i] = node->partial(i);
        }
        for (std::uint32_t i = 4; i < count; ++i) edges_.push({node->parent(i), node->partial(i)});
        stored.parent_count = count;
    }
    return {top_generation_, static_cast<std::uint32_t>(slot)};
}

// Whether every partial of the node is finite, so that a zero adjoint adds only
// signed zeros to its parents.
inline bool Tape::has_finite_partials(const TapeNode& node) const {
    // Unused inline slots hold 0. p - p is 0 for a finite p and NaN otherwise.
    const double inline_check = ((node.partials[0] - node.partials[0]) + (node.partials[1] - node.partials[1])) +
                                ((node.partials[2] - node.partials[2]) + (node.partials[3] - node.partials[3]));
    if (!(inline_check == 0.0)) return false;
    const std::uint32_t count = node.parent_count;
    if (count <= 4) [[likely]] return true;
    for (std::uint32_t k = 4; k < count; ++k) {
        if (!std::isfinite(edges_[node.spill_begin + (k - 4)].partial)) return false;
    }
    return true;
}

// Adds the node's adjoint `a` times each partial to its `count` parents, in order.
[[gnu::always_inline]] inline void Tape::pass_on(const TapeNode& node, double a, std::uint32_t count) {
    const std::uint32_t inline_count = count < 4 ? count : 4;
    for (std::uint32_t k = 0; k < inline_count; ++k) {
        adjoints_[node.parents[k]] += a * node.partials[k];
    }
    for (std::uint32_t k = 4; k < count; ++k) {
        const TapeEdge& edge = edges_[node.spill_begin + (k - 4)];
        adjoints_[edge.parent] += a * edge.partial;
    }
}

CORVANE_PATH_LOOP
void Tape::propagate_range(std::size_t from_top, std::size_t down_to) {
    for (std::size_t i = from_top; i-- > down_to;) {
        const double a = adjoints_[i];
        const TapeNode& node = nodes_[i];
        // A node the result does not depend on (zero adjoint) would add +0 or -0 to
        // each parent; adjoints start at +0 and a sum in round-to-nearest never turns
        // them into -0, so those additions change no bit and are skipped. A
        // non-finite partial still propagates (0 * inf is NaN).
        if (a == 0.0 && has_finite_partials(node)) continue;
        pass_on(node, a, node.parent_count);
    }
}

Result<void> Tape::backward(const TapeLink& from) {
    ExclusiveUse use(*this);
    if (!is_live(from)) return CoreError::node_not_indexed_in_tape();
    below_spent_ = false;
    const std::size_t n = nodes_.size();
    // The sweep owns the adjoints of the segment it walks: whatever an earlier sweep
    // left there is dropped, so sweeping again gives the same adjoints. Nodes
    // recorded since the last sweep hold zero already. What earlier sweeps passed
    // below the mark stays for propagate_below_mark to carry on.
    for (std::size_t i = mark_; i < swept_end_; ++i) adjoints_[i] = 0.0;
    swept_end_ = n;
    adjoints_[from.slot] = 1.0;
    if (mark_ < n) propagate_range(n, mark_);
    return {};
}

void Tape::propagate_below_mark() {
    ExclusiveUse use(*this);
    CORVANE_ASSERT(mark_ <= nodes_.size(), "tape mark beyond the recorded nodes");
    below_spent_ = false;
    propagate_range(mark_, 0);
    swept_end_ = std::max(swept_end_, mark_);
}

void Tape::spend_below_mark() {
    ExclusiveUse use(*this);
    CORVANE_ASSERT(mark_ <= nodes_.size(), "tape mark beyond the recorded nodes");
    spent_leaves_.clear();
    // The arithmetic of propagate_range, node for node; a node passed on (or a zero
    // of either sign) is left at +0, as clear_adjoints_below_mark leaves it.
    for (std::size_t i = mark_; i-- > 0;) {
        double& a = adjoints_[i];
        const TapeNode& node = nodes_[i];
        if (a == 0.0 && has_finite_partials(node)) {
            a = 0.0;
            continue;
        }
        const std::uint32_t count = node.parent_count;
        if (count == 0) {
            spent_leaves_.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        pass_on(node, a, count);
        a = 0.0;
    }
    swept_end_ = std::max(swept_end_, mark_);
    below_spent_ = true;
}

void Tape::clear_adjoints_below_mark() {
    ExclusiveUse use(*this);
    CORVANE_ASSERT(mark_ <= nodes_.size(), "tape mark beyond the recorded nodes");
    if (below_spent_) {
        // Nodes recorded since the spend hold +0; a leaf dropped by a truncation since
        // may stand for another node now, which holds +0 as well.
        for (const std::uint32_t slot : spent_leaves_) {
            if (slot < nodes_.size()) adjoints_[slot] = 0.0;
        }
    } else {
        for (std::size_t i = 0; i < mark_; ++i) adjoints_[i] = 0.0;
    }
    spent_leaves_.clear();
    below_spent_ = true;
}

void Tape::take_adjoints_below_mark(NonzeroAdjoints& into) {
    ExclusiveUse use(*this);
    CORVANE_ASSERT(mark_ <= nodes_.size() && mark_ <= std::numeric_limits<std::uint32_t>::max(),
                   "tape mark beyond the recorded nodes");
    into.size = mark_;
    into.slots.clear();
    into.values.clear();
    for (std::size_t i = 0; i < mark_; i += block_size) {
        const std::size_t n = std::min(block_size, mark_ - i);
        double* block = adjoints_.block_data(i);
        const auto take = [&](std::size_t k) {
            // A zero of either sign is left at +0, the others taken.
            if (std::bit_cast<std::uint64_t>(block[k]) == 0) return;
            if (block[k] != 0.0) {
                into.slots.push_back(static_cast<std::uint32_t>(i + k));
                into.values.push_back(block[k]);
            }
            block[k] = 0.0;
        };
        // Mostly +0: eight at a time, looked into only when one is not.
        std::size_t k = 0;
        for (; k + 8 <= n; k += 8) {
            std::uint64_t bits = 0;
            for (std::size_t q = 0; q < 8; ++q) bits |= std::bit_cast<std::uint64_t>(block[k + q]);
            if (bits == 0) continue;
            for (std::size_t q = 0; q < 8; ++q) take(k + q);
        }
        for (; k < n; ++k) take(k);
    }
    spent_leaves_.clear();
    below_spent_ = true;
}

void Tape::add_below_mark(const NodeBuilder& node) {
    ExclusiveUse use(*this);
    for (std::uint32_t i = 0; i < node.parent_count(); ++i) {
        const std::uint32_t parent = node.parent(i);
        CORVANE_ASSERT(parent < mark_, "a partial added below the mark towards a node above it");
        adjoints_[parent] += 1.0 * node.partial(i);
    }
    below_spent_ = false;
}

void Tape::give_adjoints_below_mark(std::span<const double> adjoints) {
    ExclusiveUse use(*this);
    CORVANE_ASSERT(adjoints.size() == mark_ && mark_ <= nodes_.size(), "set-up adjoints of another set-up");
    for (std::size_t i = 0; i < mark_; i += block_size) {
        const std::size_t n = std::min(block_size, mark_ - i);
        std::copy(adjoints.data() + i, adjoints.data() + i + n, adjoints_.block_data(i));
    }
    spent_leaves_.clear();
    below_spent_ = false;
}

Result<double> Tape::derivative_since(const TapeLink& output, const TapeLink& input) {
    ExclusiveUse use(*this);
    if (!is_live(output) || !is_live(input)) return CoreError::node_not_indexed_in_tape();
    if (output.slot < input.slot) return 0.0;
    const std::uint32_t first = input.slot;
    std::vector<double> kept;
    kept.reserve(output.slot - first + 1);
    for (std::uint32_t i = first; i <= output.slot; ++i) {
        kept.push_back(adjoints_[i]);
        adjoints_[i] = 0.0;
    }
    adjoints_[output.slot] = 1.0;
    const auto pass = [&](std::uint32_t parent, double contribution) {
        if (parent >= first) adjoints_[parent] += contribution;
    };
    for (std::uint32_t i = output.slot + 1; i-- > first;) {
        const TapeNode& node = nodes_[i];
        const double a = adjoints_[i];
        if (a == 0.0 && has_finite_partials(node)) continue;
        const std::uint32_t count = node.parent_count;
        for (std::uint32_t k = 0; k < count && k < 4; ++k) pass(node.parents[k], a * node.partials[k]);
        for (std::uint32_t k = 4; k < count; ++k) {
            const TapeEdge& edge = edges_[node.spill_begin + (k - 4)];
            pass(edge.parent, a * edge.partial);
        }
    }
    const double derivative = adjoints_[first];
    for (std::uint32_t i = first; i <= output.slot; ++i) adjoints_[i] = kept[i - first];
    return derivative;
}

Result<double> Tape::adjoint(const TapeLink& link) const {
    if (!is_live(link)) return CoreError::node_not_indexed_in_tape();
    return adjoints_[link.slot];
}

}  // namespace corvane
