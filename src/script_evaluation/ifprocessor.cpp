/*
 * Walks a statement tree and leaves in each If it reaches the ascending, duplicate-free slots
 * gathered from its statements. An If being walked owns the top set of a shared stack; on leaving,
 * that set is stored in the node and merged into the enclosing If's.
 */
#include "script_evaluation/ifprocessor.hpp"

#include "foundation/errors/internal_fault.hpp"

namespace corvane {

Result<void> IfProcessor::visit_all(std::vector<Node>& nodes) {
    for (Node& node : nodes) CORVANE_TRY(visit(node));
    return {};
}

Result<void> IfProcessor::visit_if(nodes::If& branch) {
    // For an If inside an If the outer call saves 0 and the inner 1, so the maximum becomes 2;
    // restoring the saved depth lets a sibling start level.
    const std::size_t depth = if_depth;
    if_depth = depth + 1;
    if (max_if_depth < depth + 1) max_if_depth = depth + 1;
    stack.emplace_back();
    // Child 0 is the condition, which is read and not written, so its variables stay out of the
    // set.
    for (std::size_t i = 1; i < branch.children.size(); ++i) CORVANE_TRY(visit(branch.children[i]));
    CORVANE_ASSERT(!stack.empty(), "if processor stack is empty");
    std::set<std::size_t> written = std::move(stack.back());
    stack.pop_back();
    branch.assigned_variables.assign(written.begin(), written.end());
    if_depth = depth;
    // Inner writes also depend on the outer condition: inner {1} and outer {3} leave {1, 3} in the
    // outer node.
    if (depth > 0 && !stack.empty()) stack.back().insert(written.begin(), written.end());
    return {};
}

Result<void> IfProcessor::visit(Node& node) {
    return std::visit(
        [&](auto& kind) -> Result<void> {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, nodes::Variable>) {
                if (if_depth > 0 && kind.slot && !stack.empty()) stack.back().insert(*kind.slot);
                return {};
            } else if constexpr (std::is_same_v<K, nodes::Assign>) {
                // Only the target is walked: x = y inside an If records x's slot, not y's.
                if (if_depth > 0 && !kind.children.empty()) return visit(kind.children.front());
                return {};
            } else if constexpr (std::is_same_v<K, nodes::Constant> || std::is_same_v<K, nodes::String> ||
                                 std::is_same_v<K, nodes::Spot> || std::is_same_v<K, nodes::DF> ||
                                 std::is_same_v<K, nodes::RateIndex> || std::is_same_v<K, nodes::Pays> ||
                                 std::is_same_v<K, nodes::True> || std::is_same_v<K, nodes::False>) {
                return {};
            } else if constexpr (std::is_same_v<K, nodes::ArrayIndex>) {
                CORVANE_TRY(visit_all(kind.children));
                return visit(*kind.index);
            } else if constexpr (std::is_same_v<K, nodes::For>) {
                CORVANE_TRY(visit(*kind.iterable));
                return visit_all(kind.children);
            } else if constexpr (std::is_same_v<K, nodes::If>) {
                return visit_if(kind);
            } else {
                return visit_all(kind.children);
            }
        },
        node.payload());
}

}  // namespace corvane
