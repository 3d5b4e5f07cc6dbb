#include <gtest/gtest.h>

#include <string>

#include "core/errors/trade_refusal.hpp"
#include "core/request/request.hpp"

namespace corvane {
namespace {

// Whether a refusal is led by its trade is read from the mark its writer set, never
// from its text: a text that quotes the identifier by chance is still led, and a
// marked one is not led twice.
struct LeadCase {
    const char* name;
    CoreError error;
    const char* shown;
};

TEST(TradeRefusal, LedByTheMarkNotByTheText) {
    const CoreError plain = CoreError::not_found("Quote 'IRS-1' not found");
    const LeadCase cases[] = {
        {"a text quoting the identifier, unmarked", plain,
         "valuing trade IRS-1: Not found error: Quote 'IRS-1' not found"},
        {"a text quoting its trade", quoting_trade(CoreError::invalid_value("FxForward 'IRS-1' has no rate")),
         "Invalid value error: FxForward 'IRS-1' has no rate"},
        {"a quoting text wrapped by another context",
         CoreError::with_context(quoting_trade(CoreError::invalid_value("'IRS-1' expired")), "pricing"),
         "pricing: Invalid value error: 'IRS-1' expired"},
        {"already led", led_by_trade(CoreError::not_found("Curve SOFR"), "IRS-1"),
         "valuing trade IRS-1: Not found error: Curve SOFR"},
        {"a context whose words look like a lead, unmarked",
         CoreError::with_context(CoreError::not_found("Curve SOFR"), "valuing trade IRS-1"),
         "valuing trade IRS-1: valuing trade IRS-1: Not found error: Curve SOFR"},
    };
    for (const LeadCase& c : cases) EXPECT_EQ(refusal_of_trade(c.error, "IRS-1").to_string(), c.shown) << c.name;
}

TEST(TradeRefusal, ARequestIsLedOnceAndItsLeadCountsAsTheTrades) {
    const CoreError once = refusal_of_request(CoreError::solver("no root"), "B\x1b", Request::ZSpread);
    EXPECT_EQ(once.to_string(), "valuing trade B\\x1b, request ZSpread: Solver error: no root");
    EXPECT_EQ(refusal_of_trade(once, "B\x1b"), once);
    const CoreError led = led_by_trade(CoreError::solver("no root"), "B");
    EXPECT_EQ(refusal_of_request(led, "B", Request::ZSpread), led);
}

}  // namespace
}  // namespace corvane
