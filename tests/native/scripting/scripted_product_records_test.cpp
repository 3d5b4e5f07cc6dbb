// Scripted products read from JSON text: aliases, the default name, the array
// forms and every refusal.
#include <gtest/gtest.h>

#include <string>

#include "records/descriptions/scripted_product.hpp"
#include "records/documents.hpp"
#include "records/write.hpp"

namespace corvane::records {
namespace {

// Reduces a read to one string, so accepted and refused documents can be compared in the same way.
// Success gives the marker "<read>", and failure gives the bare message.
std::string outcome(const std::string& document) {
    auto result = read_json_text_document<ScriptedProduct>(document);
    return result.ok() ? "<read>" : result.error().message;
}

TEST(ScriptedProductRecord, AliasesDefaultsAndArrayForms) {
    // Uses the alternative keys event_date and script, and the object form of a currency, {"EUR":
    // null}. The name is left out and becomes "script"; a null discount_index and an absent
    // result_variable both read as no value, and absent models as an empty list.
    auto product = read_json_text_document<ScriptedProduct>(
        R"({"events": [{"event_date": "2026-06-30", "script": "x = 1;"}], "currency": {"EUR": null},
            "discount_index": null})");
    ASSERT_TRUE(product.ok()) << product.error().to_string();
    EXPECT_EQ(product->name, "script");
    ASSERT_EQ(product->events.size(), 1u);
    EXPECT_EQ(product->events[0].date, Date::from_ymd(2026, 6, 30));
    EXPECT_EQ(product->events[0].code, "x = 1;");
    EXPECT_EQ(product->currency, Currency::EUR);
    EXPECT_FALSE(product->discount_index.has_value());
    EXPECT_FALSE(product->result_variable.has_value());
    EXPECT_TRUE(product->models.empty());

    // In the array form position decides the field: name, events, currency, then the optional
    // ones, which may be left off at the end. Events can be arrays too, as date and code.
    auto positional = read_json_text_document<ScriptedProduct>(R"(["p1", [["2026-06-30", "x = 1;"]], "USD"])");
    ASSERT_TRUE(positional.ok()) << positional.error().to_string();
    EXPECT_EQ(positional->name, "p1");
    EXPECT_EQ(outcome(R"({"identifier": "p1", "events": [], "currency": "USD"})"), "<read>");

    // Writing always uses the main key names, whatever form was read. Fields without a value are
    // still written, as null or an empty list, so the output has all six.
    auto text = to_json_text(*positional);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, R"({"name":"p1","events":[{"date":"2026-06-30","code":"x = 1;"}],"currency":"USD",)"
                     R"("discount_index":null,"result_variable":null,"models":[]})");
}

// Each row pairs a document with the exact message. An alias and its main key count as the same
// field, so giving both is a duplicate, reported under the main name. With several fields missing,
// events is reported before currency. In the array form, the reported length is the position of
// the first required element that is missing: "[]" gives 1, because the name at position 0 has a
// default, and ["p1", []] gives 2, the place of the currency.
TEST(ScriptedProductRecord, Refusals) {
    // The unknown-field message lists aliases beside the main names, in this order.
    const std::string keys = "`identifier`, `name`, `events`, `currency`, `discount_index`, `result_variable`, `models`";
    const struct {
        std::string document;
        std::string outcome;
    } cases[] = {
        {R"({"identifier": "p1", "name": "p2", "events": [], "currency": "USD"})", "duplicate field `name`"},
        {R"({"Name": "p1", "events": [], "currency": "USD"})", "unknown field `Name`, expected one of " + keys},
        {R"({"currency": "USD"})", "missing field `events`"},
        {R"({})", "missing field `events`"},
        {R"({"events": []})", "missing field `currency`"},
        {R"({"events": [], "currency": "eur"})",
         "unknown variant `eur`, expected one of `USD`, `EUR`, `JPY`, `ZAR`, `CLP`, `CLF`, `CHF`, `BRL`, `COP`, "
         "`MXN`, `AUD`, `CAD`, `CNY`, `GBP`, `NZD`, `NOK`, `SEK`, `PEN`, `CNH`, `INR`, `TWD`, `HKD`, `KRW`, `DKK`, "
         "`IDR`; a currency code is written in capitals here: `EUR` (field `currency`)"},
        {R"({"events": [], "currency": null})", "expected value"},
        {R"({"events": [], "currency": "USD", "models": null})",
         "invalid type: null, expected a sequence (field `models`)"},
        {R"({"events": [{"date": "2026-06-30", "event_date": "2026-06-30"}], "currency": "USD"})",
         "duplicate field `date`"},
        {R"({"events": [{"code": "a", "script": "b"}], "currency": "USD"})", "duplicate field `code`"},
        {R"({"events": [{"date": "2026-06-30", "when": 1}], "currency": "USD"})",
         "unknown field `when`, expected one of `date`, `event_date`, `code`, `script`"},
        {R"({"events": [{"code": "x"}], "currency": "USD"})", "missing field `date`"},
        {R"({"events": [{"date": "2026-06-30"}], "currency": "USD"})", "missing field `code`"},
        {R"({"events": [[]], "currency": "USD"})", "invalid length 0, expected struct ScriptEvent with 2 elements"},
        {R"({"events": [["2026-06-30"]], "currency": "USD"})",
         "invalid length 1, expected struct ScriptEvent with 2 elements"},
        {"[]", "invalid length 1, expected struct ScriptedProduct with 6 elements"},
        {R"(["p1", []])", "invalid length 2, expected struct ScriptedProduct with 6 elements"},
        {R"(["p1", [], "USD", null, null, [], 1])", "trailing characters"},
    };
    // The document is printed on a mismatch, since the loop would not otherwise show which row
    // failed.
    for (const auto& c : cases) EXPECT_EQ(outcome(c.document), c.outcome) << c.document;
}

}  // namespace
}  // namespace corvane::records
