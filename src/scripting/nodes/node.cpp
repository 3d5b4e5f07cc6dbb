/*
 * Implements the parts of Node that depend on which kind it holds: names for messages, empty
 * construction, access to operands and the written form of comparisons. All of it relies on the
 * variant index being equal to the NodeKind value, so the enum, the payload variant and the name
 * table must keep one order. The public child accessors go through child_list, which decides what
 * each kind allows, and the written_ methods build on written(). Misuse, such as asking a leaf for
 * children, ends in an internal fault, not a returned error.
 */
#include "scripting/nodes/node.hpp"

#include <array>

#include "foundation/errors/internal_fault.hpp"

namespace corvane {
namespace {

// Indexed by the enum value. Too few entries would still compile and leave the last names empty,
// so add each new name at its enum position.
constexpr std::array<std::string_view, 40> node_kind_names = {
    "Block",      "Variable",  "Constant",  "String",   "Spot",     "DF",          "RateIndex",
    "Pays",       "Add",       "Sub",       "Mul",      "Div",      "Assign",      "Min",
    "Max",        "Exp",       "Ln",        "Pow",      "Fif",      "Cvg",         "Append",
    "Mean",       "Std",       "ArrayIndex", "Negate",  "True",     "False",       "Equal",
    "NotEqual",   "Superior",  "SuperiorOrEqual",       "Inferior", "InferiorOrEqual",
    "And",        "Or",        "Not",       "If",       "For",      "Range",       "Array",
};

static_assert(std::variant_size_v<Node::Payload> == node_kind_names.size());
// Together with the size check, these two anchors catch a kind inserted in only one of the lists:
// If must sit at 36 and Array at 39 in both. Swapping two neighbours elsewhere, such as Add and
// Sub, would not be noticed.
static_assert(nodes::alternative<nodes::Array, Node::Payload>::index ==
              static_cast<std::size_t>(NodeKind::Array));
static_assert(nodes::alternative<nodes::If, Node::Payload>::index ==
              static_cast<std::size_t>(NodeKind::If));

// The word used in the fault messages of the leaf kinds.
std::string_view leaf_word(NodeKind kind) {
    switch (kind) {
        case NodeKind::Constant: return "constant";
        case NodeKind::String: return "string";
        case NodeKind::Spot: return "spot";
        case NodeKind::DF: return "df";
        case NodeKind::RateIndex: return "rate index";
        case NodeKind::True: return "true";
        case NodeKind::False: return "false";
        // Kinds with children give an empty word; child_list asks only for kinds that have none.
        default: return {};
    }
}

template <class T>
Node::Payload default_payload() {
    // ArrayIndex and For own a Box, which has no default constructor, so T{} would not compile for
    // them. An empty Block stands in until the real sub-expression is set.
    if constexpr (std::is_same_v<T, nodes::ArrayIndex>) {
        return nodes::ArrayIndex{{}, Box<Node>(Node(nodes::Block{}))};
    } else if constexpr (std::is_same_v<T, nodes::For>) {
        return nodes::For{std::nullopt, {}, {}, Box<Node>(Node(nodes::Block{}))};
    } else {
        return T{};
    }
}

// Turns a run-time index into a compile-time type through a table with one maker per alternative:
// 36 calls default_payload for nodes::If. The index is not checked and must be below the number of
// alternatives.
template <std::size_t... I>
Node::Payload payload_of(std::size_t index, std::index_sequence<I...>) {
    using Maker = Node::Payload (*)();
    static constexpr Maker makers[] = {&default_payload<std::variant_alternative_t<I, Node::Payload>>...};
    return makers[index]();
}

}  // namespace

std::string_view name(NodeKind kind) { return node_kind_names[static_cast<std::size_t>(kind)]; }

std::string_view operation_name(NodeKind kind) {
    switch (kind) {
        case NodeKind::Add: return "+";
        case NodeKind::Sub: return "-";
        case NodeKind::Mul: return "*";
        case NodeKind::Div: return "/";
        case NodeKind::Pow: return "power";
        case NodeKind::Min: return "min";
        case NodeKind::Max: return "max";
        case NodeKind::Exp: return "exp";
        case NodeKind::Ln: return "ln";
        case NodeKind::Negate: return "unary minus";
        case NodeKind::Fif: return "fif";
        case NodeKind::Cvg: return "cvg";
        case NodeKind::Equal: return "==";
        case NodeKind::NotEqual: return "!=";
        case NodeKind::Superior: return ">";
        case NodeKind::SuperiorOrEqual: return ">=";
        case NodeKind::Inferior: return "<";
        case NodeKind::InferiorOrEqual: return "<=";
        case NodeKind::And: return "and";
        case NodeKind::Or: return "or";
        case NodeKind::Not: return "not";
        case NodeKind::Range: return "range";
        case NodeKind::Mean: return "mean";
        case NodeKind::Std: return "std";
        case NodeKind::ArrayIndex: return "array index";
        // Kinds without an operator word fall back to the table, so Assign gives "Assign".
        default: return name(kind);
    }
}

std::ostream& operator<<(std::ostream& out, NodeKind kind) { return out << name(kind); }

Node::Node(const Node& other) = default;
// Moving from an ArrayIndex or For leaves its Box null; afterwards that node may only be destroyed
// or assigned to.
Node::Node(Node&& other) noexcept = default;
Node& Node::operator=(const Node& other) = default;
Node& Node::operator=(Node&& other) noexcept = default;
Node::~Node() = default;

Node Node::empty(NodeKind kind) {
    // Node has no default constructor, so a Block is built first and its payload replaced.
    Node node(nodes::Block{});
    node.payload_ = payload_of(static_cast<std::size_t>(kind),
                               std::make_index_sequence<std::variant_size_v<Payload>>{});
    return node;
}

// The flag picks the wording of the fault and whether an If is accepted. The pointer leads into
// this node's payload and is void once the payload is replaced.
std::vector<Node>* Node::child_list(bool adding) {
    return std::visit(
        [&](auto& kind) -> std::vector<Node>* {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, nodes::If>) {
                // An If keeps condition, then and else statements in one list split by else_start,
                // so plain reading is refused. Appending is allowed and lands in the else part
                // once else_start is set.
                if (!adding) raise_internal_fault("Cannot get children from if node directly");
                return &kind.children;
            } else if constexpr (requires { kind.children; }) {
                return &kind.children;
            } else {
                const std::string verb = adding ? "Cannot add child to " : "Cannot get children from ";
                raise_internal_fault(verb + std::string(leaf_word(this->kind())) + " node");
            }
        },
        payload_);
}

std::vector<Node>& Node::children() { return *child_list(false); }

// The cast only reuses the shared look-up, which changes nothing, and the result is const again.
const std::vector<Node>& Node::children() const { return *const_cast<Node*>(this)->child_list(false); }

void Node::add_child(Node child) { child_list(true)->push_back(std::move(child)); }

void Node::add_children(std::vector<Node> children) {
    // Each child is checked on its own, so an empty list given to a leaf does nothing and raises
    // no fault.
    for (Node& child : children) add_child(std::move(child));
}

nodes::Written* Node::written() {
    return std::visit(
        [](auto& kind) -> nodes::Written* {
            // Only the comparison kinds have this member.
            if constexpr (requires { kind.written; }) {
                return &kind.written;
            } else {
                return nullptr;
            }
        },
        payload_);
}

// For `a < b` rewritten as `b - a > 0`, kind() is Superior while this returns Inferior, provided
// the written kind was recorded.
NodeKind Node::written_kind() const {
    const nodes::Written* form = written();
    return form != nullptr && form->kind ? *form->kind : kind();
}

std::string Node::written_position() const {
    const nodes::Written* form = written();
    if (form == nullptr || form->line == 0) return {};
    // The leading space lets callers append the text directly to a message, and the empty result
    // leaves that message unchanged.
    return " at line " + std::to_string(form->line) + ", column " + std::to_string(form->column);
}

void Node::wrong_kind(std::size_t wanted) const {
    raise_internal_fault("expected a " + std::string(name(static_cast<NodeKind>(wanted))) + " node, found " +
                         std::string(name(kind())));
}

// Compares kind and fields through the whole subtree. Slots and request positions count, so an
// indexed tree differs from its unindexed copy, and a NaN constant makes a node unequal even to
// itself.
bool operator==(const Node& a, const Node& b) { return a.payload_ == b.payload_; }

}  // namespace corvane
