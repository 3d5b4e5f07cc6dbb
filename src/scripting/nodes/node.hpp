// Node: one node of a parsed script event. A closed set of kinds, each a plain
// struct in `corvane::nodes`, held in one std::variant whose index is the kind.
// A node owns its whole subtree (children by value, the two single sub-expressions
// boxed); copying a node copies the subtree deeply, annotations included.
//
// The parser fills the syntax; the preparation passes later fill the optional
// slots, request positions and the written variables of `If` in place. A pass
// branches on `kind()` or visits `payload()` with std::visit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "indices/currency.hpp"
#include "time/date.hpp"

namespace corvane {

class Node;

// In the order of the alternatives of Node::Payload.
enum class NodeKind : std::uint8_t {
    Block,
    Variable,
    Constant,
    String,
    Spot,
    DF,
    RateIndex,
    Pays,
    Add,
    Sub,
    Mul,
    Div,
    Assign,
    Min,
    Max,
    Exp,
    Ln,
    Pow,
    Fif,
    Cvg,
    Append,
    Mean,
    Std,
    ArrayIndex,
    Negate,
    True,
    False,
    Equal,
    NotEqual,
    Superior,
    SuperiorOrEqual,
    Inferior,
    InferiorOrEqual,
    And,
    Or,
    Not,
    If,
    For,
    Range,
    Array,
};

std::string_view name(NodeKind kind);
// The name of the operation of a kind in error messages ("+", "unary minus", "max");
// the kind's name for the kinds that are no operation.
std::string_view operation_name(NodeKind kind);
std::ostream& operator<<(std::ostream& out, NodeKind kind);

// A slot or request position filled by a preparation pass.
using NodeIndex = std::size_t;

// A single owned sub-node with value semantics (deep copy).
template <class T>
class Box {
public:
    Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
    Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other) {
        if (this != &other) ptr_ = std::make_unique<T>(*other.ptr_);
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    ~Box() = default;

    T& operator*() { return *ptr_; }
    const T& operator*() const { return *ptr_; }
    T* operator->() { return ptr_.get(); }
    const T* operator->() const { return ptr_.get(); }

    friend bool operator==(const Box& a, const Box& b) { return *a.ptr_ == *b.ptr_; }

private:
    std::unique_ptr<T> ptr_;  // never null, except in a moved-from box
};

namespace nodes {

// Kinds whose whole payload is their operands.
template <NodeKind K>
struct WithChildren {
    std::vector<Node> children;
    bool operator==(const WithChildren&) const = default;
};

// Kinds without payload.
template <NodeKind K>
struct Leaf {
    bool operator==(const Leaf&) const = default;
};

using Block = WithChildren<NodeKind::Block>;

struct Variable {
    std::optional<NodeIndex> slot;  // variable indexer
    std::string name;
    std::vector<Node> children;
    bool operator==(const Variable&) const = default;
};

struct Constant {
    double value = 0.0;
    bool operator==(const Constant&) const = default;
};

struct String {
    std::string text;
    bool operator==(const String&) const = default;
};

// Spot of an FX pair: the price of one base_currency in quote_currency.
struct CurrencyPairUnderlying {
    Currency base_currency = Currency::USD;
    Currency quote_currency = Currency::USD;
    bool operator==(const CurrencyPairUnderlying&) const = default;
};

// Spot of a named (equity) underlying, the name as written.
struct NamedUnderlying {
    std::string name;
    bool operator==(const NamedUnderlying&) const = default;
};

using SpotUnderlying = std::variant<CurrencyPairUnderlying, NamedUnderlying>;

struct Spot {
    std::optional<NodeIndex> request;  // variable indexer
    SpotUnderlying underlying;
    std::optional<Date> date;  // absent: the event date
    bool operator==(const Spot&) const = default;
};

struct DF {
    std::optional<NodeIndex> request;      // variable indexer
    std::optional<std::string> index_name;  // absent: the product's discount index
    Date date;
    bool operator==(const DF&) const = default;
};

struct RateIndex {
    std::optional<NodeIndex> request;  // variable indexer
    std::string index_name;
    Date start_date;
    Date end_date;
    bool operator==(const RateIndex&) const = default;
};

struct Pays {
    // Variable indexer.
    std::optional<NodeIndex> payment_slot;
    std::optional<NodeIndex> discount_request;
    std::optional<NodeIndex> fx_request;
    std::vector<Node> children;           // the amounts
    std::optional<Date> payment_date;     // absent: the event date
    std::optional<Currency> currency;     // absent: the product's currency
    bool operator==(const Pays&) const = default;
};

using Add = WithChildren<NodeKind::Add>;
using Sub = WithChildren<NodeKind::Sub>;
using Mul = WithChildren<NodeKind::Mul>;
using Div = WithChildren<NodeKind::Div>;
using Assign = WithChildren<NodeKind::Assign>;  // [target Variable, value]
using Min = WithChildren<NodeKind::Min>;
using Max = WithChildren<NodeKind::Max>;
using Exp = WithChildren<NodeKind::Exp>;
using Ln = WithChildren<NodeKind::Ln>;
using Pow = WithChildren<NodeKind::Pow>;
using Fif = WithChildren<NodeKind::Fif>;  // [x, a, b, width]
using Cvg = WithChildren<NodeKind::Cvg>;  // three String nodes
using Append = WithChildren<NodeKind::Append>;
using Mean = WithChildren<NodeKind::Mean>;
using Std = WithChildren<NodeKind::Std>;

struct ArrayIndex {
    std::vector<Node> children;  // [indexed expression]
    Box<Node> index;
    bool operator==(const ArrayIndex&) const = default;
};

using Negate = WithChildren<NodeKind::Negate>;
using True = Leaf<NodeKind::True>;
using False = Leaf<NodeKind::False>;
// Where a comparison was written and as which operator: the if-condition transform
// rewrites `a < b` as `b - a > 0`, and an error must still name the `<` the user
// wrote. Line 0 stands for no known position. `rewritten` marks a comparison the
// transform made: its first operand is the difference of the two sides the user
// wrote, which compare as written (equal infinities are equal; their difference
// would be a NaN). None takes part in equality.
struct Written {
    std::optional<NodeKind> kind;  // absent: the node's own kind
    std::size_t line = 0;
    std::size_t column = 0;
    bool rewritten = false;
    bool operator==(const Written&) const { return true; }
};

template <NodeKind K>
struct Comparison {
    std::vector<Node> children;
    Written written;
    bool operator==(const Comparison&) const = default;
};

using Equal = Comparison<NodeKind::Equal>;
using NotEqual = Comparison<NodeKind::NotEqual>;
using Superior = Comparison<NodeKind::Superior>;
using SuperiorOrEqual = Comparison<NodeKind::SuperiorOrEqual>;
using Inferior = Comparison<NodeKind::Inferior>;
using InferiorOrEqual = Comparison<NodeKind::InferiorOrEqual>;
using And = WithChildren<NodeKind::And>;
using Or = WithChildren<NodeKind::Or>;
using Not = WithChildren<NodeKind::Not>;

struct If {
    // Index into `children` of the first else statement; absent without else.
    std::optional<NodeIndex> else_start;
    std::vector<Node> children;  // [condition, then..., else...]
    std::vector<NodeIndex> assigned_variables;  // if processor; ascending slots
    bool operator==(const If&) const = default;
};

struct For {
    std::optional<NodeIndex> slot;  // variable indexer
    std::string name;
    std::vector<Node> children;  // the body
    Box<Node> iterable;
    bool operator==(const For&) const = default;
};

using Range = WithChildren<NodeKind::Range>;
using Array = WithChildren<NodeKind::Array>;

// Whether T is one of the kinds of a payload variant, and its position there.
template <class T, class Variant>
struct alternative;
template <class T, class... Kinds>
struct alternative<T, std::variant<Kinds...>> {
    static constexpr bool is_kind = (std::is_same_v<T, Kinds> || ...);
    static constexpr std::size_t index = [] {
        std::size_t i = 0;
        (void)((std::is_same_v<T, Kinds> ? false : (++i, true)) && ...);
        return i;
    }();
};

}  // namespace nodes

class Node {
public:
    using Payload = std::variant<nodes::Block, nodes::Variable, nodes::Constant, nodes::String, nodes::Spot,
                                 nodes::DF, nodes::RateIndex, nodes::Pays, nodes::Add, nodes::Sub, nodes::Mul,
                                 nodes::Div, nodes::Assign, nodes::Min, nodes::Max, nodes::Exp, nodes::Ln,
                                 nodes::Pow, nodes::Fif, nodes::Cvg, nodes::Append, nodes::Mean, nodes::Std,
                                 nodes::ArrayIndex, nodes::Negate, nodes::True, nodes::False, nodes::Equal,
                                 nodes::NotEqual, nodes::Superior, nodes::SuperiorOrEqual, nodes::Inferior,
                                 nodes::InferiorOrEqual, nodes::And, nodes::Or, nodes::Not, nodes::If,
                                 nodes::For, nodes::Range, nodes::Array>;

    template <class Kind, class = std::enable_if_t<nodes::alternative<std::decay_t<Kind>, Payload>::is_kind>>
    Node(Kind&& payload) : payload_(std::forward<Kind>(payload)) {}

    Node(const Node& other);
    Node(Node&& other) noexcept;
    Node& operator=(const Node& other);
    Node& operator=(Node&& other) noexcept;
    ~Node();

    // A node of `kind` with every field empty (children none, indices absent,
    // texts empty, dates null, a Spot on the pair USD/USD).
    static Node empty(NodeKind kind);

    NodeKind kind() const { return static_cast<NodeKind>(payload_.index()); }
    Payload& payload() { return payload_; }
    const Payload& payload() const { return payload_; }

    template <class Kind>
    bool is() const { return std::holds_alternative<Kind>(payload_); }
    // The payload of the kind the caller knows this node to have; asking for
    // another kind is an internal fault.
    template <class Kind>
    Kind& as() {
        if (Kind* kind = std::get_if<Kind>(&payload_)) return *kind;
        wrong_kind(nodes::alternative<Kind, Payload>::index);
    }
    template <class Kind>
    const Kind& as() const {
        if (const Kind* kind = std::get_if<Kind>(&payload_)) return *kind;
        wrong_kind(nodes::alternative<Kind, Payload>::index);
    }

    // The operand list: the body for Variable and For, the amounts for Pays. The
    // ArrayIndex index and the For iterable are never part of it. Asking a leaf or
    // an If is an internal fault ("Cannot get children from ... node").
    std::vector<Node>& children();
    const std::vector<Node>& children() const;
    // Appends to the operand list (for If too); a leaf is an internal fault.
    void add_child(Node child);
    void add_children(std::vector<Node> children);

    // The written form of a comparison node; null for every other kind.
    nodes::Written* written();
    const nodes::Written* written() const { return const_cast<Node*>(this)->written(); }
    // The operator as the user wrote it: a comparison's written kind, else the kind.
    NodeKind written_kind() const;
    // " at line L, column C" where a comparison's position is known, else empty.
    std::string written_position() const;

    // A deep copy, annotations included.
    Node clone() const { return *this; }

    friend bool operator==(const Node& a, const Node& b);

private:
    std::vector<Node>* child_list(bool adding);
    [[noreturn]] void wrong_kind(std::size_t wanted) const;

    Payload payload_;
};

}  // namespace corvane
