// Preparation of scripted products: event-date checks, variable slots, market
// requests and their flattening, the if-condition transform and the if processor.
#include <gtest/gtest.h>

#include "script_eval_support.hpp"
#include "script_evaluation/ifconditiontransform.hpp"
#include "script_evaluation/ifprocessor.hpp"
#include "tree_text.hpp"

namespace corvane {
namespace {

using testing::failure_text;
using testing::prepare;
using testing::script_reference;
using testing::tree_text;
using testing::try_prepare;

// Checks what indexing leaves behind for the evaluators: slots numbered by first visit, request
// positions written into the nodes, and one flat request list with a range per event. Requests are
// gathered while the trees still have their written form; conditions are then rewritten as
// differences against zero, and each If receives its variable slots and adds to the nesting depth.
// Most tests go through prepare or try_prepare, which run the entire chain, while some call the
// indexer or the condition transform alone to reach its contract errors or its bare result.
Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d); }

// Equal dates are accepted, so the order is non-decreasing. The event of 2024-12-31 breaks two
// rules, as it precedes both event 0 and the reference date, and the reference date is what gets
// reported. A rate may start on the reference date itself but not before it.
TEST(ScriptPreparation, EventDateChecks) {
    struct Case {
        std::vector<std::pair<Date, std::string>> events;
        std::string expected;  // empty: accepted
    } cases[] = {
        {{{script_reference, "x = 1;"}, {script_reference, "y = 2;"}}, ""},
        {{{ymd(2025, 3, 1), "x = 1;"}, {ymd(2025, 2, 1), "y = 2;"}},
         "Invalid value error: scripted events must be ordered by date: event 1 dated 2025-02-01 follows event 0 "
         "dated 2025-03-01"},
        {{{ymd(2025, 2, 1), "x = 1;"}, {ymd(2024, 12, 31), "y = 2;"}},
         "Invalid value error: scripted event dates cannot precede the reference date: event 1 dated 2024-12-31, "
         "reference date 2025-01-01"},
        {{}, "Invalid value error: a script must contain at least one event"},
        // A rate that starts before the reference date has fixed in part and is not simulated.
        {{{script_reference, "x = 1;"},
          {ymd(2025, 2, 1), "y = RateIndex(\"SOFR\", \"2024-12-02\", \"2025-06-02\");"}},
         "Invalid value error: script event 1 dated 2025-02-01 reads RateIndex on SOFR starting 2024-12-02, before "
         "the reference date 2025-01-01: a simulated rate must start on or after the reference date"},
        {{{script_reference, "x = 1;"},
          {ymd(2025, 2, 1), "y = RateIndex(\"SOFR\", \"2025-01-01\", \"2025-06-02\");"}},
         ""},
    };
    for (const Case& c : cases) {
        Result<IndexedScript> script = try_prepare(c.events);
        if (c.expected.empty()) {
            ASSERT_TRUE(script.ok()) << script.error().to_string();
            // Two events on one date stay two events and are not merged.
            EXPECT_EQ(script->events.size(), c.events.size());
            EXPECT_EQ(script->variables, (std::map<std::string, std::size_t>{{"x", 0}, {"y", 1}}));
        } else {
            EXPECT_EQ(failure_text(script), c.expected);
        }
    }
}

// A name gets its slot at its first visit, and later events reuse it. An assignment visits its
// target before its right side, so z = y + x gives z 0, y 1 and x 2. A loop visits its range
// before its own variable, which puts n ahead of i.
TEST(ScriptPreparation, SlotsFollowTheWalkOrder) {
    struct Case {
        std::vector<std::string> events;
        std::map<std::string, std::size_t> slots;
    } cases[] = {
        {{"x = 1;", "y + x;"}, {{"x", 0}, {"y", 1}}},
        {{"for i in range(0, n) { s = s + i; }"}, {{"n", 0}, {"i", 1}, {"s", 2}}},
        {{"z = y + x;"}, {{"z", 0}, {"y", 1}, {"x", 2}}},
        {{"for x in [1] { } x = 2;"}, {{"x", 0}}},  // loop and plain variables share names
    };
    for (const Case& c : cases) {
        std::vector<std::pair<Date, std::string>> events;
        // All events share the reference date, which the date checks accept, so the slots alone
        // are under test.
        for (const std::string& code : c.events) events.emplace_back(script_reference, code);
        Result<IndexedScript> script = try_prepare(events);
        ASSERT_TRUE(script.ok());
        EXPECT_EQ(script->variables, c.slots) << c.events.front();
        EXPECT_EQ(script->variable_count, c.slots.size());
    }
}

TEST(ScriptPreparation, RequestsOfLookupsAndPayments) {
    const Date d1 = ymd(2025, 3, 31);
    const Date d2 = ymd(2025, 6, 30);
    Result<IndexedScript> script = try_prepare({
        {d1, "a = Spot(\"EUR\"); b = Spot(\"EUR\"); c = Spot(\"ACME\", \"2025-06-30\");"
             "d = DF(\"2026-01-15\"); e = DF(\"2026-01-15\", \"XYZ\");"
             "f = RateIndex(\"SOFR\", \"2025-04-15\", \"2025-07-15\"); x = 0; x pays 1 in \"USD\";"},
        {d2, "y = 0;"},
        {d2, "y pays 2;"},
    });
    ASSERT_TRUE(script.ok()) << script.error().to_string();

    const EventRequests& first = script->event_requests[0];
    // Requests are not merged: the two equal EUR lookups each get an entry, and the payment's
    // explicit currency adds a third, even though USD is the local currency.
    EXPECT_EQ(first.fx, (std::vector<FxRequest>{{d1, Currency::USD, Currency::EUR},
                                                 {d1, Currency::USD, Currency::EUR},
                                                 {d1, Currency::USD, Currency::USD}}));
    // ACME is no currency, so the lookup goes to the spot list and not to the FX list, with its
    // own date in place of the event date.
    ASSERT_EQ(first.spots.size(), 1u);
    EXPECT_EQ(first.spots[0].market_index, MarketIndex::equity("ACME"));
    EXPECT_EQ(first.spots[0].date, d2);
    ASSERT_EQ(first.discounts.size(), 3u);
    // A DF without an index takes the local market index, here SOFR.
    EXPECT_EQ(first.discounts[0].market_index, MarketIndex(MarketIndex::Tag::SOFR));
    EXPECT_EQ(first.discounts[1].market_index, MarketIndex::other("XYZ"));
    EXPECT_EQ(first.discounts[2].maturity, d1);  // the payment, on the event date
    ASSERT_EQ(first.forwards.size(), 1u);
    // The fixing date is the start of the rate period, not the date of the event that reads it.
    EXPECT_EQ(first.forwards[0].fixing_date, ymd(2025, 4, 15));
    EXPECT_EQ(first.forwards[0].start, ymd(2025, 4, 15));
    EXPECT_EQ(first.forwards[0].end, ymd(2025, 7, 15));
    EXPECT_TRUE(first.has_payments);
    // Events 1 and 2 share a date, so the flag belongs to the event and not to the date.
    EXPECT_FALSE(script->event_requests[1].has_payments);
    EXPECT_TRUE(script->event_requests[2].has_payments);

    // Node annotations: positions within their own lists, payments numbered across events.
    const std::vector<Node>& statements = script->events[0].node.children();
    // Reads the lookup on the right side of an assignment, which is child 1. Just statements 0 to
    // 5 have that shape; anything that is not a Spot or a DF is taken for a RateIndex.
    const auto request_of = [&](std::size_t i) -> std::optional<std::size_t> {
        const Node& value = statements[i].children()[1];
        if (value.is<nodes::Spot>()) return value.as<nodes::Spot>().request;
        if (value.is<nodes::DF>()) return value.as<nodes::DF>().request;
        return value.as<nodes::RateIndex>().request;
    };
    EXPECT_EQ(request_of(0), 0u);
    EXPECT_EQ(request_of(1), 1u);
    // The third lookup written, yet position 0, because ACME is the first entry of the spot list.
    EXPECT_EQ(request_of(2), 0u);
    EXPECT_EQ(request_of(3), 0u);
    EXPECT_EQ(request_of(4), 1u);
    EXPECT_EQ(request_of(5), 0u);
    // A payment to x is stored as an assignment to x whose right side has the Pays node as its
    // second operand, hence the two steps through child 1.
    const auto& first_pays = statements[7].children()[1].children()[1].as<nodes::Pays>();
    EXPECT_EQ(first_pays.payment_slot, 0u);
    // Position 2 follows the two DF lookups: a payment's discount shares their list.
    EXPECT_EQ(first_pays.discount_request, 2u);
    EXPECT_EQ(first_pays.fx_request, 2u);
    const auto& second_pays = script->events[2].node.children()[0].children()[1].children()[1].as<nodes::Pays>();
    EXPECT_EQ(second_pays.payment_slot, 1u);
    // Without an "in" clause the payment asks for no FX rate.
    EXPECT_EQ(second_pays.fx_request, std::nullopt);

    // Flat list: discount, forward, forward-discount, FX and spot groups per event.
    ASSERT_EQ(script->event_ranges.size(), 3u);
    // The groups lie end to end: discounts at 0 to 2, the forward at 3, its discount at 4, FX at 5
    // to 7 and the spot at 8, nine in all.
    const EventRequestRanges& r0 = script->event_ranges[0];
    EXPECT_EQ((std::vector<std::uint64_t>{r0.discount_offset, r0.discount_count, r0.forward_offset, r0.forward_count,
                                          r0.other_offset, r0.other_count, r0.fx_offset, r0.fx_count, r0.spot_offset,
                                          r0.spot_count, r0.base_offset}),
              (std::vector<std::uint64_t>{0, 3, 3, 1, 4, 1, 5, 3, 8, 1, 0}));
    // An event without requests still has a range. Its offsets all stand at 9, where the next
    // event starts, so offset arithmetic needs no special case.
    const EventRequestRanges& r1 = script->event_ranges[1];
    EXPECT_EQ((std::vector<std::uint64_t>{r1.discount_offset, r1.forward_offset, r1.other_offset, r1.fx_offset,
                                          r1.spot_offset, r1.base_offset}),
              std::vector<std::uint64_t>(6, 9));
    EXPECT_EQ(r1.discount_count + r1.forward_count + r1.fx_count + r1.spot_count, 0u);
    EXPECT_EQ(script->event_ranges[2].discount_count, 1u);

    ASSERT_EQ(script->requests.size(), 10u);
    // One date per request in the same order: nine for the first event and one for the payment of
    // the last. A model pairs the two lists by position.
    EXPECT_EQ(script->request_dates, (std::vector<Date>{d1, d1, d1, d1, d1, d1, d1, d1, d1, d2}));
    // No statement asks for this one. Each forward brings a discount to the end of its period,
    // which the forward control needs.
    const MarketModelRequest& forward_discount = script->requests[4];
    ASSERT_TRUE(forward_discount.discount.has_value());
    EXPECT_EQ(forward_discount.discount->market_index, MarketIndex(MarketIndex::Tag::SOFR));
    EXPECT_EQ(forward_discount.discount->maturity, ymd(2025, 7, 15));
    EXPECT_TRUE(script->requests[3].forward.has_value());
    EXPECT_EQ(script->requests[5].fx_currency, Currency::EUR);
    EXPECT_EQ(script->requests[7].fx_currency, Currency::USD);
    EXPECT_TRUE(script->requests[8].spot.has_value());
    for (const MarketModelRequest& request : script->requests) {
        EXPECT_FALSE(request.path_dependent.has_value());
        EXPECT_TRUE(request.cutoff_date.is_null());
    }
}

TEST(ScriptPreparation, IndexingTwiceKeepsSlotsAndAddsNoRequest) {
    IndexedScript script = prepare("x = DF(\"2026-01-01\"); y pays x;");
    VarIndexer again;
    // The currency has to be supplied because a new indexer has none, whereas it does start with a
    // market index.
    again.local_currency = Currency::USD;
    // Moves the annotated events out and leaves the script's variables in place for the comparison
    // below.
    std::vector<ParsedEvent> events = std::move(script.events);
    const std::vector<ParsedEvent> before = events;
    ASSERT_TRUE(again.index_events(events).ok());
    EXPECT_EQ(again.variables, script.variables);
    // Nodes that already carry a request position keep it, so the second pass collects nothing.
    // Slots are assigned anew but come out the same, because the walk is the same.
    EXPECT_TRUE(again.event_requests[0].discounts.empty());
    // The payment is still counted on the second pass, although it adds no request.
    EXPECT_EQ(again.payment_count, 1u);
    EXPECT_EQ(events[0].node, before[0].node);
}

TEST(ScriptPreparation, IndexerContractErrors) {
    struct Case {
        std::string code;
        bool with_market_index;
        bool with_currency;
        std::string expected;
    } cases[] = {
        {"x = DF(\"2026-01-01\");", false, true, "Value not set error: Local market index is not set"},
        {"pays 1;", false, true, "Value not set error: Local market index is not set"},
        {"pays 1 in \"EUR\";", true, false, "Value not set error: Local currency is not set"},
    };
    for (const Case& c : cases) {
        Result<ParsedScript> parsed = parse_script_events({ScriptEvent{script_reference, c.code}});
        ASSERT_TRUE(parsed.ok());
        VarIndexer indexer;
        // A new indexer already has a market index, so the case without one must remove it. The
        // currency works the other way round and is added where wanted.
        if (!c.with_market_index) indexer.local_market_index.reset();
        if (c.with_currency) indexer.local_currency = Currency::USD;
        EXPECT_EQ(failure_text(indexer.index_events(parsed->events)),
                  "indexing script event dated 2025-01-01: " + c.expected)
            << c.code;
    }
    // Without an event being indexed there is no record and no event date.
    Result<ParsedScript> parsed = parse_script_events({ScriptEvent{script_reference, "Spot(\"EUR\"); DF(\"2026-01-01\");"}});
    ASSERT_TRUE(parsed.ok());
    VarIndexer indexer;
    Node& root = parsed->events[0].node;
    // Calling visit directly skips the set-up that index_events does for each event. Spot without
    // a date falls back on the event date and fails there, while DF brings its own maturity and
    // gets as far as storing its request.
    EXPECT_EQ(failure_text(indexer.visit(root.children()[0])), "Value not set error: Event date is not set");
    EXPECT_EQ(failure_text(indexer.visit(root.children()[1])), "Not found error: No market requests found");
}

std::string condition_text(const Node& root) {
    // Expects the first statement to be an If, as std::get throws otherwise. Child 0 is the
    // condition and the body follows it.
    return tree_text(std::get<nodes::If>(root.children()[0].payload()).children[0]);
}

// Each comparison becomes a difference against zero. The less-than forms swap their operands, so a
// < b turns into b - a > 0 and two ordering nodes serve four operators. An inequality is a negated
// equality, and a condition that is no comparison stays as it is.
TEST(IfConditionTransform, RewritesConditionsOnly) {
    struct Case {
        std::string code;
        std::string condition;
    } cases[] = {
        {"if a < b { }", "Superior(Sub(b, a), 0)"},
        {"if a <= b { }", "SuperiorOrEqual(Sub(b, a), 0)"},
        {"if x != 1 { }", "Not(Equal(Sub(x, 1), 0))"},
        {"if x == 1 { }", "Equal(Sub(x, 1), 0)"},
        {"if a > b and c <= d { }", "And(Superior(Sub(a, b), 0), SuperiorOrEqual(Sub(d, c), 0))"},
        {"if flag { }", "flag"},
        {"if true { }", "True"},
    };
    for (const Case& c : cases) {
        Result<Node> root = parse_script_code(c.code);
        ASSERT_TRUE(root.ok()) << c.code;
        apply_if_condition_transform(*root);
        EXPECT_EQ(condition_text(*root), c.condition) << c.code;
    }

    // Comparisons outside conditions keep their form; nested conditions are reached.
    Result<Node> root = parse_script_code(
        "y = a < b; for i in [a < b] { if c > 0 { } else { if d < e { } } }");
    ASSERT_TRUE(root.ok());
    // A comparison already against zero is not left out: c > 0 becomes Sub(c, 0) > 0, so
    // conditions have one form at each depth.
    apply_if_condition_transform(*root);
    EXPECT_EQ(tree_text(*root),
              "Block(Assign(y, Inferior(a, b)); For(i in Array(Inferior(a, b)): If[1](Superior(Sub(c, 0), 0); "
              "If(Superior(Sub(e, d), 0)))))");
}

// The sides of a rewritten comparison are those the user wrote, whichever order the
// difference holds them in; a comparison outside a condition has none of its own,
// even when its first operand is a difference.
TEST(IfConditionTransform, WrittenSidesOfEachOperator) {
    const std::string operators[] = {"<", "<=", ">", ">=", "==", "!="};
    for (const std::string& op : operators) {
        Result<Node> root = parse_script_code("if a " + op + " b { }");
        ASSERT_TRUE(root.ok()) << op;
        apply_if_condition_transform(*root);
        const Node& condition = std::get<nodes::If>(root->children()[0].payload()).children[0];
        // For != the rewritten comparison sits one level down, beneath the Not.
        const Node& comparison = condition.is<nodes::Not>() ? condition.children().front() : condition;
        const std::optional<WrittenSides> sides = written_sides(comparison);
        ASSERT_TRUE(sides.has_value()) << op;
        // For a < b the tree holds Sub(b, a) with swapped set, so the left side as written is the
        // subtrahend, a. For a > b it holds Sub(a, b) and the minuend is the left side.
        const Node& left = sides->swapped ? *sides->subtrahend : *sides->minuend;
        const Node& right = sides->swapped ? *sides->minuend : *sides->subtrahend;
        EXPECT_EQ(tree_text(left), "a") << op;
        EXPECT_EQ(tree_text(right), "b") << op;
    }
    // This parses to a difference compared with zero, the same shape the transform produces. The
    // shape alone can therefore not tell the two apart, and a plain expression must yield no
    // sides.
    Result<Node> root = parse_script_code("y = a - b > 0;");
    ASSERT_TRUE(root.ok());
    apply_if_condition_transform(*root);
    const Node& comparison = root->children()[0].children()[1];
    ASSERT_TRUE(comparison.is<nodes::Superior>()) << tree_text(comparison);
    EXPECT_FALSE(written_sides(comparison).has_value());
}

TEST(IfProcessor, WrittenSlotsAndDepth) {
    struct Case {
        std::vector<std::string> events;
        // The expected lists hold more than assignment targets: y, read inside append, and n, a
        // range bound, are both listed, while the loop variable k is not. A variable that appears
        // just in the condition, such as c, is left out.
        std::vector<std::vector<std::string>> written;  // per top-level If, in walk order
        std::size_t depth;
    } cases[] = {
        {{"x = 0; y = 0; z = 0; if x > 0 { y = 1; } else { z = y; }"}, {{"y", "z"}}, 1},
        {{"c = 1; x = 0; y = 0; if c { x.append(y + 1); }"}, {{"x", "y"}}, 1},
        {{"c = 1; n = 2; s = 0; if c { for k in range(0, n) { s = s + k; } }"}, {{"n", "s"}}, 1},
        {{"c = 1; if c { }"}, {{}}, 1},
        {{"c = 1; a = 0; if c { a = 1; }", "b = 0; if c { b = 1; }"}, {{"a"}, {"b"}}, 1},
        {{"c = 1; a = 0; b = 0; if c { a = 1; if c { b = 2; } }"}, {{"a", "b"}}, 2},
        {{"x = 1;"}, {}, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<Date, std::string>> events;
        for (const std::string& code : c.events) events.emplace_back(script_reference, code);
        Result<IndexedScript> script = try_prepare(events);
        ASSERT_TRUE(script.ok());
        // Depth counts nesting and not the number of ifs: two in separate events give 1, and one
        // inside another gives 2.
        EXPECT_EQ(script->max_if_depth, c.depth) << c.events.front();
        std::vector<std::vector<std::string>> written;
        for (const ParsedEvent& event : script->events) {
            for (const Node& statement : event.node.children()) {
                if (!statement.is<nodes::If>()) continue;
                std::vector<std::string> names;
                // Turns slots back into names through the variable map, so the expected lists can
                // be read without working out slot numbers. The names keep the order of the stored
                // slots.
                for (const std::size_t slot : statement.as<nodes::If>().assigned_variables) {
                    for (const auto& [name, s] : script->variables) {
                        if (s == slot) names.push_back(name);
                    }
                }
                written.push_back(names);
            }
        }
        EXPECT_EQ(written, c.written) << c.events.front();
    }

    // The inner If lists its own writes only.
    IndexedScript nested = prepare("c = 1; a = 0; b = 0; if c { a = 1; if c { b = 2; } }");
    // Statement 3 follows the three assignments. In the outer If, child 0 is the condition, child
    // 1 is a = 1 and child 2 is the inner If. Slots are c 0, a 1 and b 2, so the inner list holds
    // just 2.
    const auto& outer = nested.events[0].node.children()[3].as<nodes::If>();
    EXPECT_EQ(outer.children[2].as<nodes::If>().assigned_variables, std::vector<std::size_t>{2});
}

TEST(ScriptPreparation, TreesAreRewrittenAfterTheRequests) {
    IndexedScript script = prepare("if DF(\"2026-01-01\") < 1 { x = 1; }");
    EXPECT_EQ(condition_text(script.events[0].node), "Superior(Sub(1, DF(2026-01-01)), 0)");
    // Exactly one request: rewriting the condition moves the DF node but does not index it again.
    EXPECT_EQ(script.event_requests[0].discounts.size(), 1u);
    EXPECT_EQ(script.requests.size(), 1u);
    // Walks from the If to its condition, then to the difference and its second operand. DF was
    // written on the left and the swap put it there, with its request position kept.
    const Node& df = std::get<nodes::If>(script.events[0].node.children()[0].payload()).children[0].children()[0]
                         .children()[1];
    EXPECT_EQ(df.as<nodes::DF>().request, 0u);
}

}  // namespace
}  // namespace corvane
