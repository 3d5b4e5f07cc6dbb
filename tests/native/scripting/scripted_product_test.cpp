/*
 * Checks that parse_script_events turns dated script texts into one tree per event, kept in the
 * order given, and that a failure comes back as one error naming the event's date. Trees are
 * compared through tree_text, errors through their whole message.
 */
#include "scripting/parsing/scripted_product.hpp"

#include <gtest/gtest.h>

#include "scripting/tree_text.hpp"

namespace corvane {
namespace {

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d); }

TEST(ScriptEvents, ParsesEveryEventInOrder) {
    // The second text holds only a comment and blank lines, yet still yields an event with an
    // empty block. Each event therefore keeps its index.
    const std::vector<ScriptEvent> events = {
        {ymd(2025, 6, 16), "x = Spot(\"EUR\");\npays x;"},
        {ymd(2025, 1, 15), "# nothing yet\n\n"},  // dates are not checked here
        {ymd(2025, 1, 15), ""},
    };
    Result<ParsedScript> script = parse_script_events(events);
    ASSERT_TRUE(script.ok());
    ASSERT_EQ(script->events.size(), 3u);
    EXPECT_EQ(testing::tree_text(script->events[0].node), "Block(Assign(x, Spot(EUR/USD)); Pays(x))");
    EXPECT_EQ(testing::tree_text(script->events[1].node), "Block()");
    EXPECT_EQ(script->events[0].date, ymd(2025, 6, 16));
    EXPECT_EQ(script->events[2].date, ymd(2025, 1, 15));

    Result<ParsedScript> again = parse_script_events(events);
    ASSERT_TRUE(again.ok());
    // Compares the nodes themselves, so parsing the same text twice must give equal trees.
    for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(again->events[i].node, script->events[i].node);
}

// Parsing stops at the first bad event: in the third case the July event is reported, although the
// "?" after it is invalid too. Columns count from 1, so the semicolon in "x = ;" is at column 5.
TEST(ScriptEvents, FirstFailingEventIsNamed) {
    struct Case {
        std::vector<ScriptEvent> events;
        std::string error;
    };
    const Case cases[] = {
        {{{ymd(2025, 1, 15), "x = 1 ? 2;"}},
         "parsing script event dated 2025-01-15: Parsing error: Invalid character: ? at line 1, column 7"},
        {{{ymd(2025, 1, 15), "exp = 1;"}},
         "parsing script event dated 2025-01-15: Parsing error: Error at line 1, column 1: Reserved keyword"},
        {{{ymd(2025, 1, 15), "x = 1;"}, {ymd(2025, 7, 15), "x = ;"}, {ymd(2026, 1, 15), "?"}},
         "parsing script event dated 2025-07-15: Parsing error: Error at line 1, column 5: Expected "
         "expression, found Semicolon"},
        {{{ymd(2025, 1, 15), "pays 1 on \"2025-13-01\";"}},
         "parsing script event dated 2025-01-15: parsing date \"2025-13-01\" (YYYY-MM-DD) at line 1, column 11: Date parsing error: input is "
         "out of range"},
    };
    for (const Case& c : cases) {
        Result<ParsedScript> script = parse_script_events(c.events);
        ASSERT_FALSE(script.ok());
        EXPECT_EQ(script.error().to_string(), c.error);
        // The outer error is the context that adds the event's date; the parsing error is wrapped
        // inside it.
        EXPECT_EQ(script.error().kind(), CoreError::Kind::Context);
    }
}

}  // namespace
}  // namespace corvane
