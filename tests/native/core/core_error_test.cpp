/*
 * Pins the message text of CoreError, the independence of copied context chains, and the early
 * return that CORVANE_TRY makes when a Result holds an error.
 */
#include <gtest/gtest.h>

#include "core/errors/result.hpp"

namespace corvane {
namespace {

struct ShownCase {
    CoreError error;
    const char* text;
};

TEST(CoreError, ShownTexts) {
    const ShownCase cases[] = {
        {CoreError::not_found("Curve for index SOFR"), "Not found error: Curve for index SOFR"},
        {CoreError::not_implemented("x"), "Not implemented: x"},
        {CoreError::node_not_indexed_in_tape(), "Node not indexed in tape"},
        {CoreError::solver(""), "Solver error: "},
        {CoreError::date_parsing(DateParseErrorKind::TooLong), "Date parsing error: trailing input"},
        {CoreError::ad_real("m"), "AD Real error: m"},
        {CoreError::make_schedule("m"), "MakeSchedule error: m"},
        {CoreError::with_context(CoreError::with_context(CoreError::invalid_value("bad"), "inner"), "outer"),
         "outer: inner: Invalid value error: bad"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
}

TEST(CoreError, ContextCopiesAreDeep) {
    CoreError a = CoreError::with_context(CoreError::not_found("x"), "ctx");
    CoreError b = a;
    // Overwriting a must leave b's wrapped error intact; a copy that shared the inner error with a
    // could change or dangle here.
    a = CoreError::tape("other");
    EXPECT_EQ(b.to_string(), "ctx: Not found error: x");
    EXPECT_EQ(b.inner()->kind(), CoreError::Kind::NotFound);
}

Result<int> half(int x) {
    if (x % 2) return CoreError::invalid_value("odd");
    return x / 2;
}

Result<int> quarter(int x) {
    // On success the macro yields the int; on failure it returns the error from quarter at once,
    // so the second half never runs.
    int h = CORVANE_TRY(half(x));
    return CORVANE_TRY(half(h));
}

TEST(Result, TryPropagatesTheFirstError) {
    EXPECT_EQ(quarter(8).value(), 2);
    // half(6) gives 3, then half(3) fails, so the error comes from the second step.
    EXPECT_EQ(quarter(6).error().to_string(), "Invalid value error: odd");
    EXPECT_THROW((void)quarter(6).value(), InternalFault);
}

}  // namespace
}  // namespace corvane
