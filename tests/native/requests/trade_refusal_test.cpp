#include <gtest/gtest.h>

#include <string>

#include "foundation/errors/core_error.hpp"
#include "foundation/errors/internal_fault.hpp"
#include "requests/request.hpp"

namespace corvane {
namespace {

// Whether a refusal is led by its trade is read from the trade its writer kept on
// it, never from its text: a text that quotes the identifier by chance is still led,
// and one that quotes or is led by its trade is not led twice.
struct LeadCase {
    const char* name;
    CoreError error;
    const char* shown;
};

TEST(TradeRefusal, LedByTheTradeItNamesNotByTheText) {
    const CoreError plain = CoreError::not_found("Quote 'IRS-1' not found");
    const LeadCase cases[] = {
        {"a text quoting the identifier by chance", plain,
         "valuing trade IRS-1: Not found error: Quote 'IRS-1' not found"},
        {"a text quoting its trade", CoreError::invalid_value(TradeQuote{"FxForward ", "IRS-1", " has no rate"}),
         "Invalid value error: FxForward 'IRS-1' has no rate"},
        {"a quoting text wrapped by another context",
         CoreError::with_context(CoreError::invalid_value(TradeQuote{"", "IRS-1", " expired"}), "pricing"),
         "pricing: Invalid value error: 'IRS-1' expired"},
        {"a context quoting its trade",
         CoreError::with_context(CoreError::solver("no root"), TradeQuote{"pricing Cap ", "IRS-1", " at expiry"}),
         "pricing Cap 'IRS-1' at expiry: Solver error: no root"},
        {"a detail quoting its trade",
         CoreError::with_detail(CoreError::with_context(CoreError::make_schedule("no dates"), "building"),
                                TradeQuote{"Swap ", "IRS-1", " matures early"}),
         "building: MakeSchedule error: no dates; Swap 'IRS-1' matures early"},
        {"already led", CoreError::led_by_trade(CoreError::not_found("Curve SOFR"), "IRS-1"),
         "valuing trade IRS-1: Not found error: Curve SOFR"},
        {"a context whose words look like a lead",
         CoreError::with_context(CoreError::not_found("Curve SOFR"), "valuing trade IRS-1"),
         "valuing trade IRS-1: valuing trade IRS-1: Not found error: Curve SOFR"},
    };
    for (const LeadCase& c : cases) EXPECT_EQ(refusal_of_trade(c.error, "IRS-1").to_string(), c.shown) << c.name;
}

TEST(TradeRefusal, ARequestIsLedOnceAndItsLeadCountsAsTheTrades) {
    const CoreError once = refusal_of_request(CoreError::solver("no root"), "B\x1b", Request::ZSpread);
    EXPECT_EQ(once.to_string(), "valuing trade B\\x1b, request ZSpread: Solver error: no root");
    EXPECT_EQ(refusal_of_trade(once, "B\x1b"), once);
    const CoreError led = CoreError::led_by_trade(CoreError::solver("no root"), "B");
    EXPECT_EQ(refusal_of_request(led, "B", Request::ZSpread), led);
}

// The trade is kept as data, as it was given, and written into the text (cut and
// escaped) only where the text is shown; a level names one trade, so no writer can
// name it twice.
TEST(TradeRefusal, TheTradeIsDataNamedOnce) {
    const CoreError led = refusal_of_request(CoreError::solver("no root"), "B\n1", Request::ZSpread);
    ASSERT_NE(led.trade_lead(), nullptr);
    EXPECT_EQ(*led.trade_lead(), (TradeLead{"B\n1", "ZSpread"}));
    EXPECT_EQ(led.message(), "valuing trade B\\x0a1, request ZSpread");
    EXPECT_EQ(CoreError::led_by_trade(led, "C"), led);
    EXPECT_NE(led, CoreError::with_context(CoreError::solver("no root"), led.message()));

    const CoreError quoted = CoreError::invalid_value(TradeQuote{"FxForward ", "F\n1", " has no rate"});
    ASSERT_NE(quoted.quoted_trade(), nullptr);
    EXPECT_EQ(*quoted.quoted_trade(), "F\n1");
    EXPECT_EQ(quoted.trade_lead(), nullptr);
    EXPECT_NE(quoted, CoreError::invalid_value(TradeQuote{"FxForward ", "F\n2", " has no rate"}));
    // A detail follows the whole text, past the quoted trade.
    EXPECT_EQ(CoreError::with_detail(quoted, "mend it").to_string(),
              "Invalid value error: FxForward 'F\\x0a1' has no rate; mend it");
    EXPECT_THROW((void)CoreError::with_detail(quoted, TradeQuote{"Swap ", "F\n1", " matures early"}), InternalFault);
}

}  // namespace
}  // namespace corvane
