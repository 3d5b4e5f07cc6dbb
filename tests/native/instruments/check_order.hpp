// Test helper for builders that report the first missing term: given the terms in
// check order, each with the edit that unsets it, unsetting term i and every term
// after it must report term i.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing_support {

template <class R>
std::string error_text(const R& result) {
    return result.ok() ? "" : result.error().to_string();
}

template <class Builder, class Build>
void expect_check_order(const char* what, const Builder& complete, Build build,
                        const std::vector<std::pair<const char*, std::function<void(Builder&)>>>& terms) {
    for (std::size_t i = 0; i < terms.size(); ++i) {
        Builder builder = complete;
        for (std::size_t j = i; j < terms.size(); ++j) terms[j].second(builder);
        EXPECT_EQ(error_text(build(std::move(builder))), std::string("Value not set error: ") + terms[i].first)
            << what;
    }
    EXPECT_TRUE(build(Builder(complete)).ok()) << what;
}

}  // namespace corvane::testing_support
