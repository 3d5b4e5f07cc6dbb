// A compact text of a script tree for table-driven tests:
//   Add(1, Mul(2, x))   If[2](Superior(x, 0); Assign(y, 1); Assign(y, 2))
#pragma once

#include <string>
#include <variant>

#include "foundation/text/float_text.hpp"
#include "indices/currency.hpp"
#include "scripting/nodes/node.hpp"

namespace corvane::testing {

// Declared ahead because list_text and tree_text call each other.
inline std::string tree_text(const Node& node);

// The separator goes in front of a child once some text has been written. The test is on the text,
// not on the position, so a first child with empty text would be followed by no separator.
inline std::string list_text(const std::vector<Node>& nodes, const char* separator = ", ") {
    std::string out;
    for (const Node& child : nodes) out += (out.empty() ? "" : separator) + tree_text(child);
    return out;
}

// Walks the tree recursively and writes children in their stored order. Kinds that carry data
// outside their children have a case of their own; the rest fall through to the default, so a new
// kind with extra fields needs a case here or those fields will not show up in comparisons.
inline std::string tree_text(const Node& node) {
    const std::string kind(name(node.kind()));
    switch (node.kind()) {
        case NodeKind::Variable: return node.as<nodes::Variable>().name;
        case NodeKind::Constant: return plain_float(node.as<nodes::Constant>().value);
        case NodeKind::String: return "\"" + node.as<nodes::String>().text + "\"";
        // Written bare, where the default would add an empty pair of brackets.
        case NodeKind::True:
        case NodeKind::False: return kind;
        case NodeKind::Spot: {
            const auto& spot = node.as<nodes::Spot>();
            std::string out = "Spot(";
            if (const auto* pair = std::get_if<nodes::CurrencyPairUnderlying>(&spot.underlying)) {
                out += to_string(pair->base_currency) + "/" + to_string(pair->quote_currency);
            } else {
                // std::get throws if the variant holds anything but a named underlying, so a
                // further alternative would need its own branch. The quotes keep names apart from
                // currency pairs.
                out += "'" + std::get<nodes::NamedUnderlying>(spot.underlying).name + "'";
            }
            if (spot.date) out += " @" + spot.date->to_string();
            return out + ")";
        }
        case NodeKind::DF: {
            const auto& df = node.as<nodes::DF>();
            return "DF(" + df.date.to_string() + (df.index_name ? ", '" + *df.index_name + "'" : "") + ")";
        }
        case NodeKind::RateIndex: {
            const auto& rate = node.as<nodes::RateIndex>();
            return "RateIndex('" + rate.index_name + "', " + rate.start_date.to_string() + ", " +
                   rate.end_date.to_string() + ")";
        }
        case NodeKind::Pays: {
            const auto& pays = node.as<nodes::Pays>();
            // Date and currency appear only when set, so a plain payment reads Pays(x) and a full
            // one Pays(x on 2025-06-16 in USD).
            std::string out = "Pays(" + list_text(pays.children);
            if (pays.payment_date) out += " on " + pays.payment_date->to_string();
            if (pays.currency) out += " in " + to_string(*pays.currency);
            return out + ")";
        }
        case NodeKind::ArrayIndex: {
            const auto& indexed = node.as<nodes::ArrayIndex>();
            // The index expression is held apart from the children, so it is written separately
            // after "at".
            return "ArrayIndex(" + list_text(indexed.children) + " at " + tree_text(*indexed.index) + ")";
        }
        case NodeKind::If: {
            const auto& branch = node.as<nodes::If>();
            // Condition, then-branch and else-branch share one flat child list, and the number in
            // brackets is the index where the else-branch starts. In If[2](c; a; b), c is the
            // condition, a runs when it holds and b otherwise. Without an else-branch the brackets
            // are left out.
            return "If" + (branch.else_start ? "[" + std::to_string(*branch.else_start) + "]" : std::string()) +
                   "(" + list_text(branch.children, "; ") + ")";
        }
        case NodeKind::For: {
            const auto& loop = node.as<nodes::For>();
            return "For(" + loop.name + " in " + tree_text(*loop.iterable) + ": " + list_text(loop.children, "; ") +
                   ")";
        }
        case NodeKind::Block: return "Block(" + list_text(node.children(), "; ") + ")";
        // A kind without children still gets its brackets, as in Kind().
        default: return kind + "(" + list_text(node.children()) + ")";
    }
}

}  // namespace corvane::testing
