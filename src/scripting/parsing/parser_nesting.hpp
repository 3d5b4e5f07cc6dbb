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

    // One more level, or the error once the bound is reached.
    Result<void> add() {
        if (parser_.nesting_ >= Parser::max_nesting) return parser_.error("Nesting too deep");
        ++parser_.nesting_;
        ++count_;
        return {};
    }

private:
    Parser& parser_;
    std::size_t count_ = 0;
};

}  // namespace corvane
