// The nesting counter of the parser, shared by its source files.
#pragma once

#include "scripting/parsing/parser.hpp"

namespace corvane {

class Parser::NestingGuard {
public:
    explicit NestingGuard(Parser& parser) : parser_(parser) {}
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    ~NestingGuard() { parser_.nesting_ -= count_; }

    // Spends `cost` of the nesting budget, or fails once the budget is used up.
    Result<void> add(std::size_t cost) {
        if (parser_.nesting_ + cost > Parser::max_nesting) return parser_.error("Nesting too deep");
        parser_.nesting_ += cost;
        count_ += cost;
        return {};
    }

private:
    Parser& parser_;
    std::size_t count_ = 0;
};

}  // namespace corvane
