// The if processor: records in every If node the sorted slots of the variables
// its statements can write (assignment targets, append targets and values, for
// iterables and what their bodies write), and measures the deepest nesting of if
// statements over the whole script. The smoothed evaluator saves and blends
// exactly those slots and sizes its saved states by that depth.
#pragma once

#include <cstddef>
#include <set>
#include <vector>

#include "foundation/errors/result.hpp"
#include "scripting/nodes/node.hpp"

namespace corvane {

struct IfProcessor {
    std::vector<std::set<std::size_t>> stack;  // one set per If being walked, innermost last
    std::size_t if_depth = 0;
    std::size_t max_if_depth = 0;

    Result<void> visit(Node& node);

private:
    Result<void> visit_if(nodes::If& branch);
    Result<void> visit_all(std::vector<Node>& nodes);
};

}  // namespace corvane
