/*
 * Checks the error type and the result type that carries it. A table builds errors through the
 * CoreError factories and compares to_string() with literal texts; context is written in front of
 * the wrapped error and details behind it. A second test overwrites the source of a copy and then
 * reads the copy. The last one runs two small functions, where quarter calls half twice through
 * CORVANE_TRY, to cover both the unwrapped value and the early return.
 */
#include <gtest/gtest.h>

#include "foundation/errors/result.hpp"

namespace corvane {
namespace {

struct ShownCase {
    CoreError error;
    const char* text;
};

TEST(CoreError, ShownTexts) {
    // An empty message keeps its prefix and separator, so solver("") shows "Solver error: " with
    // the trailing blank. Nested contexts read from the outside in.
    const ShownCase cases[] = {
        {CoreError::not_found("Curve for index SOFR"), "Not found error: Curve for index SOFR"},
        {CoreError::not_implemented("x"), "Not implemented: x"},
        {CoreError::node_not_indexed_in_tape(), "Node not indexed in tape"},
        {CoreError::solver(""), "Solver error: "},
        {CoreError::date_parsing(DateParseErrorKind::TooLong), "Date parsing error: trailing input"},
        {CoreError::ad_real("m"), "AD Real error: m"},
        {CoreError::make_schedule("m"), "MakeSchedule error: m"},
        {CoreError::period_parsing("m"), "Period parsing error: m"},
        {CoreError::parsing("m"), "Parsing error: m"},
        {CoreError::period_operation("m"), "Period operation error: m"},
        {CoreError::evaluation("m"), "Evaluation error: m"},
        {CoreError::serialization("m"), "Serialization error: m"},
        {CoreError::deserialization("m"), "Deserialization error: m"},
        {CoreError::value_not_set("Notional"), "Value not set error: Notional"},
        {CoreError::interpolation("m"), "Interpolation error: m"},
        {CoreError::node("m"), "Node error: m"},
        {CoreError::tape("m"), "Tape error: m"},
        {CoreError::unexpected("m"), "Unexpected error: m"},
        {CoreError::quote_parsing("m"), "Quote parsing error: m"},
        {CoreError::instrument_resolution("m"), "Instrument resolution error: m"},
        {CoreError::date_parsing(DateParseErrorKind::OutOfRange), "Date parsing error: input is out of range"},
        {CoreError::date_parsing(DateParseErrorKind::Impossible),
         "Date parsing error: no possible date and time matching input"},
        {CoreError::date_parsing(DateParseErrorKind::NotEnough),
         "Date parsing error: input is not enough for unique date and time"},
        {CoreError::date_parsing(DateParseErrorKind::Invalid), "Date parsing error: input contains invalid characters"},
        {CoreError::date_parsing(DateParseErrorKind::TooShort), "Date parsing error: premature end of input"},
        {CoreError::date_parsing(DateParseErrorKind::BadFormat),
         "Date parsing error: bad or unsupported format string"},
        {CoreError::with_context(CoreError::with_context(CoreError::invalid_value("bad"), "inner"), "outer"),
         "outer: inner: Invalid value error: bad"},
        // A detail follows the innermost text, which stays first after any context.
        {CoreError::with_detail(CoreError::invalid_value("bad"), "mend it"), "Invalid value error: bad; mend it"},
        {CoreError::with_detail(CoreError::with_context(CoreError::not_found("x"), "ctx"), "d"),
         "ctx: Not found error: x; d"},
        {CoreError::with_detail(CoreError::date_parsing(DateParseErrorKind::TooLong), "d"),
         "Date parsing error: trailing input; d"},
        {CoreError::with_detail(CoreError::node_not_indexed_in_tape(), "d"), "Node not indexed in tape; d"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text) << c.text;
}

TEST(CoreError, ContextCopiesAreDeep) {
    CoreError a = CoreError::with_context(CoreError::not_found("x"), "ctx");
    CoreError b = a;
    // Replacing a discards the wrapped error it held, so b passes the checks below because it has
    // an inner error of its own.
    a = CoreError::tape("other");
    EXPECT_EQ(b.to_string(), "ctx: Not found error: x");
    // The context wraps the first error without changing its kind, which stays readable through
    // inner().
    EXPECT_EQ(b.inner()->kind(), CoreError::Kind::NotFound);
}

// Odd input fails, negative odd numbers too, since -3 % 2 is -1 and not zero. Both returns rely on
// Result<int> converting from an error and from a plain value.
Result<int> half(int x) {
    if (x % 2) return CoreError::invalid_value("odd");
    return x / 2;
}

Result<int> quarter(int x) {
    // CORVANE_TRY yields the value or returns the error from quarter at once. For 8 the steps are
    // 4, then 2; for 6 this call gives 3 and the next one fails.
    int h = CORVANE_TRY(half(x));
    return CORVANE_TRY(half(h));
}

TEST(Result, TryPropagatesTheFirstError) {
    EXPECT_EQ(quarter(8).value(), 2);
    EXPECT_EQ(quarter(6).error().to_string(), "Invalid value error: odd");
    // Asking a failed result for its value throws instead of returning a default. The cast marks
    // the value as dropped on purpose.
    EXPECT_THROW((void)quarter(6).value(), InternalFault);
}

}  // namespace
}  // namespace corvane
