/*
 * Checks the script tree's Node: which kinds accept children, which faults misuse raises, and
 * whether a clone is independent. Faults are thrown as InternalFault rather than returned, so
 * fault_of() turns them into text that can be compared. The clone check parses a real loop, alters
 * the copy and then compares the tree text of the source.
 */
#include "scripting/nodes/node.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "foundation/errors/internal_fault.hpp"
#include "scripting/parsing/scripted_product.hpp"
#include "scripting/tree_text.hpp"

namespace corvane {
namespace {

// Only InternalFault is caught; another exception escapes and fails the test. An action that
// throws nothing gives "no fault", so a missing fault shows as a text difference.
std::string fault_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const InternalFault& fault) {
        return fault.what();
    }
    return "no fault";
}

TEST(Node, LeafKindsHaveNoChildren) {
    struct Case {
        NodeKind kind;
        std::string get_fault;
        std::string add_fault;
    };
    const Case cases[] = {
        {NodeKind::Constant, "Cannot get children from constant node", "Cannot add child to constant node"},
        {NodeKind::String, "Cannot get children from string node", "Cannot add child to string node"},
        {NodeKind::Spot, "Cannot get children from spot node", "Cannot add child to spot node"},
        {NodeKind::DF, "Cannot get children from df node", "Cannot add child to df node"},
        {NodeKind::RateIndex, "Cannot get children from rate index node", "Cannot add child to rate index node"},
        {NodeKind::True, "Cannot get children from true node", "Cannot add child to true node"},
        {NodeKind::False, "Cannot get children from false node", "Cannot add child to false node"},
    };
    for (const Case& c : cases) {
        Node node = Node::empty(c.kind);
        EXPECT_EQ(node.kind(), c.kind);
        EXPECT_EQ(fault_of([&] { node.children(); }), c.get_fault);
        // The child is the same in each case while the message follows the parent, so the parent's
        // kind alone decides the refusal.
        EXPECT_EQ(fault_of([&] { node.add_child(Node(nodes::True{})); }), c.add_fault);
    }
}

TEST(Node, ChildListsOfEveryOtherKind) {
    for (std::size_t k = 0; k < std::variant_size_v<Node::Payload>; ++k) {
        // The cast relies on NodeKind listing its values in the order of the Payload alternatives.
        const auto kind = static_cast<NodeKind>(k);
        Node node = Node::empty(kind);
        EXPECT_EQ(node.kind(), kind);
        // A new kind without children must be added here and to the table above, or the loop will
        // try to give it children.
        const bool leaf = kind == NodeKind::Constant || kind == NodeKind::String || kind == NodeKind::Spot ||
                          kind == NodeKind::DF || kind == NodeKind::RateIndex || kind == NodeKind::True ||
                          kind == NodeKind::False;
        if (leaf) continue;
        node.add_children({Node(nodes::Constant{1.0}), Node(nodes::Constant{2.0})});
        // An If takes children through add_children() but refuses children(), so its list is read
        // from the payload.
        if (kind == NodeKind::If) {
            EXPECT_EQ(fault_of([&] { node.children(); }), "Cannot get children from if node directly");
            EXPECT_EQ(node.as<nodes::If>().children.size(), 2u);
        } else {
            EXPECT_EQ(testing::list_text(node.children()), "1, 2") << name(kind);
        }
    }
    EXPECT_TRUE(Node(nodes::Block{}).children().empty());
    EXPECT_EQ(fault_of([] { Node(nodes::True{}).as<nodes::For>(); }), "expected a For node, found True");
}

TEST(Node, CloneIsDeepAndKeepsAnnotations) {
    Result<Node> block = parse_script_code("for i in [1, 2] { s += x[i]; }");
    ASSERT_TRUE(block.ok());
    Node& loop = block->children()[0];
    // Tree text leaves the slot out, which is why the copy's slot gets its own check.
    loop.as<nodes::For>().slot = 3;

    Node copy = loop.clone();
    EXPECT_EQ(copy, loop);
    EXPECT_EQ(copy.as<nodes::For>().slot, std::optional<NodeIndex>(3));
    EXPECT_EQ(testing::tree_text(copy), "For(i in Array(1, 2): Assign(s, Add(s, ArrayIndex(x at i))))");

    copy.children().clear();
    // The iterable hangs behind a pointer, so a shallow copy would share it and this third element
    // would appear in the source loop.
    copy.as<nodes::For>().iterable->add_child(Node(nodes::Constant{3.0}));
    EXPECT_EQ(testing::tree_text(loop), "For(i in Array(1, 2): Assign(s, Add(s, ArrayIndex(x at i))))");
    EXPECT_NE(copy, loop);
}

}  // namespace
}  // namespace corvane
