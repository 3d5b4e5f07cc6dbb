// The shown text of a failed Result, shared by the native test programs.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "foundation/errors/result.hpp"

namespace corvane::testing {

// The shown text of a failed result; a failure of the test when it succeeded.
template <class T>
std::string error_text(const Result<T>& result) {
    if (result.ok()) {
        ADD_FAILURE() << "expected an error";
        return {};
    }
    return result.error().to_string();
}

}  // namespace corvane::testing
