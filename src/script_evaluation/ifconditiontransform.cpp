/*
 * Rewrites the comparisons inside if conditions as differences against zero, which gives the fuzzy
 * evaluator a signed distance to smooth. apply_if_condition_transform walks the tree and hands the
 * condition of each If it reaches to transform_condition; comparisons outside conditions stay as
 * they are. The operator as written travels along in nodes::Written, and written_sides later uses
 * it to recover the two operands and their order.
 */
#include "script_evaluation/ifconditiontransform.hpp"

#include "foundation/errors/internal_fault.hpp"

namespace corvane {
namespace {

bool is_leaf(NodeKind kind) {
    switch (kind) {
        case NodeKind::Constant:
        case NodeKind::String:
        case NodeKind::Spot:
        case NodeKind::DF:
        case NodeKind::RateIndex:
        case NodeKind::True:
        case NodeKind::False: return true;
        default: return false;
    }
}

template <class Kind>
Node with_children(Node first, Node second) {
    Node node(Kind{});
    node.add_child(std::move(first));
    node.add_child(std::move(second));
    return node;
}

// kind(Sub(minuend, subtrahend), 0)
template <class Kind>
Node difference_against_zero(const Node& minuend, const Node& subtrahend) {
    return with_children<Kind>(with_children<nodes::Sub>(minuend.clone(), subtrahend.clone()),
                               Node(nodes::Constant{0.0}));
}

// `a < b` and `a <= b` become `b - a > 0` and `b - a >= 0`; the other comparisons
// keep their sides in the written order.
bool swaps_sides(NodeKind written) { return written == NodeKind::Inferior || written == NodeKind::InferiorOrEqual; }

}  // namespace

std::optional<WrittenSides> written_sides(const Node& comparison) {
    const nodes::Written* written = comparison.written();
    if (written == nullptr || !written->rewritten || comparison.children().empty()) return std::nullopt;
    const Node& difference = comparison.children().front();
    if (!difference.is<nodes::Sub>() || difference.children().size() != 2) return std::nullopt;
    // The pointers refer into `comparison`, so they hold only while that node is alive and
    // unchanged.
    return WrittenSides{&difference.children()[0], &difference.children()[1],
                        swaps_sides(comparison.written_kind())};
}

void apply_if_condition_transform(Node& node) {
    if (is_leaf(node.kind())) return;
    // An If is handled before the call to node.children() below, which faults on it. Each child is
    // rewritten in its own position, so else_start still marks the first else statement.
    if (auto* branch = std::get_if<nodes::If>(&node.payload())) {
        if (branch->children.empty()) return;
        IfConditionTransform::transform_condition(branch->children.front());
        for (std::size_t i = 1; i < branch->children.size(); ++i) apply_if_condition_transform(branch->children[i]);
        return;
    }
    for (Node& child : node.children()) apply_if_condition_transform(child);
}

void IfConditionTransform::transform_condition(Node& node) {
    if (is_leaf(node.kind())) return;
    std::vector<Node>& children = node.children();  // an If here is an internal fault
    // Children go first, so comparisons nested in an operand are already rewritten when the
    // operand is cloned.
    for (Node& child : children) transform_condition(child);

    const NodeKind kind = node.kind();
    switch (kind) {
        case NodeKind::Equal:
        case NodeKind::Superior:
        case NodeKind::SuperiorOrEqual:
        case NodeKind::NotEqual:
        case NodeKind::Inferior:
        case NodeKind::InferiorOrEqual: break;
        default: return;
    }
    CORVANE_ASSERT(children.size() >= 2, "comparison node without two operands");
    // For 3 < 5 the sides swap, and the test becomes 5 - 3 = 2 > 0.
    const bool swap = swaps_sides(kind);
    const Node& minuend = swap ? children[1] : children[0];
    const Node& subtrahend = swap ? children[0] : children[1];
    Node rewritten(nodes::Block{});
    switch (kind) {
        case NodeKind::Equal: rewritten = difference_against_zero<nodes::Equal>(minuend, subtrahend); break;
        case NodeKind::Superior:
        case NodeKind::Inferior: rewritten = difference_against_zero<nodes::Superior>(minuend, subtrahend); break;
        case NodeKind::SuperiorOrEqual:
        case NodeKind::InferiorOrEqual:
            rewritten = difference_against_zero<nodes::SuperiorOrEqual>(minuend, subtrahend);
            break;
        // `a != b` becomes not (a - b == 0), so equal operands get the equality degree 1 and then
        // 1 - 1 = 0.
        case NodeKind::NotEqual: {
            Node negation(nodes::Not{});
            negation.add_child(difference_against_zero<nodes::Equal>(minuend, subtrahend));
            rewritten = std::move(negation);
            break;
        }
        default: return;
    }
    // The rewritten comparison (under the Not of a `!=`) keeps the written operator.
    nodes::Written written = *node.written();
    // A kind recorded earlier is kept, so a node that was already rewritten still reports the
    // operator first written.
    if (!written.kind) written.kind = kind;
    written.rewritten = true;
    Node& comparison = rewritten.is<nodes::Not>() ? rewritten.children().front() : rewritten;
    *comparison.written() = written;
    // minuend and subtrahend refer into node's children, so node is replaced only after they have
    // been cloned and its written data copied.
    node = std::move(rewritten);
}

}  // namespace corvane
