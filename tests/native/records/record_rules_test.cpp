// Keys with aliases: an alias is the same field, and the unknown-field message
// lists each field's key and aliases alphabetically, fields in declaration order.
// Also a record's finishing step.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/errors/record_messages.hpp"
#include "foundation/json/json_value.hpp"
#include "records/codecs.hpp"
#include "records/documents.hpp"

namespace corvane::records {
namespace {

// Checks how described records are read from JSON along two paths: straight from text, and through
// a parsed value. Three small structs get a Described specialization that ties keys to members,
// and the readers find that description by type. The tables compare whole error or notice strings,
// positions included. A text read places a refused scalar or key at its last character, while a
// value read points at the value's first character, or at the record when the fault concerns a
// key. The expected columns therefore often differ for one document.
struct Event {
    Date date;
    std::string code;
};

// A record whose finishing step checks its fields together, charging a refusal to
// the later field.
struct Window {
    double start = 0.0;
    double end = 0.0;
};

// A record holding one: a finishing step's refusal names the whole path.
struct Schedule {
    std::vector<Window> windows;
};

}  // namespace

// A specialization must stand in a namespace that encloses its template, which an unnamed
// namespace does not, so the unnamed one closes before these three and reopens after them. They
// must also come before the first use that would instantiate them.
template <>
struct Described<Window> {
    // Skip lets a Window with unknown keys pass and reports those keys as notices. The unary plus
    // turns the captureless lambda into a plain function pointer.
    static constexpr auto description =
        describe<Window>("Window", UnknownKeys::Skip, required("start", &Window::start), required("end", &Window::end))
            .with_finish(+[](Window& window) -> Finished {
                // Equal bounds pass, so a window of zero length is accepted; with start 2 and end
                // 1 the condition is false and the refusal below is returned.
                if (window.end >= window.start) return {};
                // The name given here becomes the last part of the reported path: end at the top
                // of a document, windows[1].end inside a Schedule.
                return refused_at("end", CoreError::invalid_value("window ends before it starts"));
            });
};

// A Schedule has no finishing step of its own, so such a refusal in one comes from a nested Window
// and gains the list name and index in front.
template <>
struct Described<Schedule> {
    static constexpr auto description =
        describe<Schedule>("Schedule", UnknownKeys::Refuse, required("windows", &Schedule::windows));
};

template <>
struct Described<Event> {
    // The braced lists hold the aliases. Field order matters twice: it sets the order of names in
    // the unknown-field message and the meaning of positions in the array form, where the date
    // comes first and the code second.
    static constexpr auto description = describe<Event>(
        "Event", UnknownKeys::Refuse, required("date", &Event::date, {"event_date"}),
        required("code", &Event::code, {"script"}));
};

namespace {

TEST(RecordAliases, AnAliasIsTheSameField) {
    // Both keys are aliases and come in the reverse of declaration order, so a reader that relied
    // on the main spelling or on the order would fail here.
    auto event = read_json_text_document<Event>(R"({"script": "x = 1", "event_date": "2025-01-02"})");
    ASSERT_TRUE(event.ok()) << event.error().to_string();
    EXPECT_EQ(event->code, "x = 1");
    EXPECT_EQ(event->date.to_string(), "2025-01-02");

    struct Case {
        std::string document;
        std::string text_error;
    };
    // Key errors point at the closing quote of the offending key: in the first row the second key
    // fills columns 30 to 35, hence 35. An absent field is known only at the closing brace, column
    // 13 in the fourth row. In the array form a surplus third element is reported where it stands,
    // column 25.
    const Case cases[] = {
        {R"({"event_date": "2025-01-02", "date": "2025-01-02"})", "duplicate field `date` at line 1 column 35"},
        {R"({"code": "a", "script": "b"})", "duplicate field `code` at line 1 column 22"},
        {R"({"when": 1})", "unknown field `when`, expected one of `date`, `event_date`, `code`, `script` at line 1 column 7"},
        {R"({"code": "a"})", "missing field `date` at line 1 column 13"},
        {R"([])", "invalid length 0, expected struct Event with 2 elements at line 1 column 2"},
        {R"(["2025-01-02", "x = 1", 3])", "trailing characters at line 1 column 25"},
    };
    for (const auto& c : cases) {
        auto result = read_json_text_document<Event>(c.document);
        // A read that unexpectedly succeeds yields the marker text, so the comparison fails with a
        // readable difference and error() is not called on a good result.
        EXPECT_EQ(result.ok() ? "<read>" : result.error().to_string(), c.text_error) << c.document;
    }
    // Through a value the later of two equal keys wins and an alias is still a duplicate.
    auto value = json::parse_json_value_json_document(R"({"code": "a", "code": "b", "date": "2025-01-02"})");
    ASSERT_TRUE(value.ok());
    auto from_value = read_from_json_value<Event>(*value);
    ASSERT_TRUE(from_value.ok());
    EXPECT_EQ(from_value->code, "b");
    // The two spellings survive as separate members of the value, so the clash shows only when the
    // record is read. The code is present so that the duplicate is the only fault.
    auto both = json::parse_json_value_json_document(R"({"date": "2025-01-02", "event_date": "2025-01-03", "code": ""})");
    ASSERT_TRUE(both.ok());
    auto duplicate = read_from_json_value<Event>(*both);
    ASSERT_FALSE(duplicate.ok());
    // The position is that of the record, column 1, not that of the second key as on the text
    // path.
    EXPECT_EQ(duplicate.error().to_string(), "duplicate field `date` at line 1 column 1");
}

// A finishing step's refusal points at the value it refuses, on both paths, and
// names the value's path; in the array form, which has no keys, at the record.
TEST(RecordFinish, FailuresOfTheFinishingStepPointAtTheRefusedValue) {
    EXPECT_TRUE(read_json_text_document<Window>(R"({"start": 1, "end": 2})").ok());
    // Ends just after the quote mark that opens the path, so each expected string adds only the
    // path, the closing part and the position.
    const std::string refusal = "Invalid value error: window ends before it starts (field `";
    struct Case {
        std::string document;
        std::string text_error;
        std::string value_error;
    };
    const Case cases[] = {
        {R"({"start": 2, "end": 1} )", refusal + "end`) at line 1 column 21", refusal + "end`) at line 1 column 21"},
        {"{\"end\":\n  10.5,\n \"start\": 20}", refusal + "end`) at line 2 column 6",
         refusal + "end`) at line 2 column 3"},
        {"[2, 1]", refusal + "end`) at line 1 column 6", refusal + "end`) at line 1 column 1"},
    };
    for (const auto& c : cases) {
        auto text = read_json_text_document<Window>(c.document);
        EXPECT_EQ(text.ok() ? "<read>" : text.error().to_string(), c.text_error) << c.document;
        auto value = json::parse_json_value_json_document(c.document);
        // Parsing to a value must succeed, since the order of start and end is a rule of the
        // record and not of JSON.
        ASSERT_TRUE(value.ok());
        auto from_value = read_from_json_value<Window>(*value);
        EXPECT_EQ(from_value.ok() ? "<read>" : from_value.error().to_string(), c.value_error) << c.document;
    }
    // Nested in a list: the path runs from the document's top.
    const std::string nested = "{\"windows\": [{\"start\": 1, \"end\": 2},\n {\"start\": 3,\n  \"end\": 0}]}";
    auto text = read_json_text_document<Schedule>(nested);
    ASSERT_FALSE(text.ok());
    // Indices count from zero, so the second window is windows[1]. Its end value 0 is a single
    // character, which is why both paths give column 10.
    EXPECT_EQ(text.error().to_string(), refusal + "windows[1].end`) at line 3 column 10");
    auto value = json::parse_json_value_json_document(nested);
    ASSERT_TRUE(value.ok());
    auto from_value = read_from_json_value<Schedule>(*value);
    ASSERT_FALSE(from_value.ok());
    EXPECT_EQ(from_value.error().to_string(), refusal + "windows[1].end`) at line 3 column 10");
}

// A value its reader refuses names its path on the text path as on the value path.
TEST(RecordPlaces, RefusedValuesNameTheirPathOnBothPaths) {
    const std::string document = "{\"windows\": [{\"start\": 1, \"end\": 2},\n {\"start\": true, \"end\": 3}]}";
    auto text = read_json_text_document<Schedule>(document);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().to_string(),
              "invalid type: boolean `true`, expected f64 (field `windows[1].start`) at line 2 column 15");
    auto value = json::parse_json_value_json_document(document);
    ASSERT_TRUE(value.ok());
    auto from_value = read_from_json_value<Schedule>(*value);
    ASSERT_FALSE(from_value.ok());
    EXPECT_EQ(from_value.error().to_string(),
              "invalid type: boolean `true`, expected f64 (field `windows[1].start`) at line 2 column 12");
}

TEST(RecordNotices, SkippedKeysAreNoticedWithTheNearestField) {
    struct Case {
        std::string document;
        std::vector<std::string> notices;
    };
    // A difference in case alone still makes a key unknown: END is skipped with end named as
    // nearest, and the later end is no duplicate. The x nested inside note gets no notice of its
    // own, because the whole value of a skipped key is passed over.
    const Case cases[] = {
        {R"({"start": 1, "end": 2})", {}},
        {R"({"start": 1, "end": 2, "strat": 3})",
         {"unknown field `strat` of struct Window ignored; the nearest field is `start` at line 1 column 30"}},
        {R"({"start": 1, "END": 2, "end": 3, "note": [1, {"x": 2}]})",
         {"unknown field `END` of struct Window ignored; the nearest field is `end` at line 1 column 18; "
          "unknown field `note` of struct Window ignored at line 1 column 39"}},
        // One notice per record: the first three keys with their places, then the count.
        {R"({"a": 1, "start": 1, "b": 2, "end": 2, "c": 3, "d": 4, "e": 5})",
         {"unknown field `a` of struct Window ignored at line 1 column 4; unknown field `b` of struct Window "
          "ignored at line 1 column 24; unknown field `c` of struct Window ignored at line 1 column 42; 5 unknown "
          "fields of struct Window ignored in all"}},
    };
    for (const auto& c : cases) {
        std::vector<RecordError> notices;
        // Notices do not make the read fail; they are collected in the vector passed by pointer.
        ASSERT_TRUE(read_json_text_document<Window>(c.document, &notices).ok()) << c.document;
        std::vector<std::string> texts;
        for (const RecordError& notice : notices) texts.push_back(notice.to_string());
        EXPECT_EQ(texts, c.notices) << c.document;
    }
    // Through a value the notices carry no position; a refused key leaves none.
    auto value = json::parse_json_value_json_document(R"({"start": 1, "end": 2, "ned": 0})");
    ASSERT_TRUE(value.ok());
    std::vector<RecordError> notices;
    ASSERT_TRUE(read_from_json_value<Window>(*value, &notices).ok());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].to_string(), "unknown field `ned` of struct Window ignored; the nearest field is `end` at line 1 column 1");
    // The vector still holds the notice from the read above, so finding it empty afterwards shows
    // that a failing read also clears what was there.
    ASSERT_FALSE(read_json_text_document<Event>(R"({"when": 1})", &notices).ok());
    EXPECT_TRUE(notices.empty());
}

TEST(RecordNotices, AKeyOfAnyLengthIsQuotedCutAndComparedOnlyWhenNear) {
    // A key far longer than every field is no near miss, whatever its length: it is
    // never compared letter by letter (that would take memory and time in its length).
    const std::string long_key(2'000'000, 's');
    const std::string_view fields[] = {"start", "end"};
    EXPECT_EQ(near_miss(long_key, fields), std::nullopt);
    // One letter dropped, or one added as in the next check, still counts as near.
    EXPECT_EQ(near_miss("strt", fields), std::optional<std::string_view>("start"));
    EXPECT_EQ(near_miss("starts", fields), std::optional<std::string_view>("start"));
    std::vector<RecordError> notices;
    const std::string document = R"({"start": 1, "end": 2, ")" + long_key + R"(": 3})";
    ASSERT_TRUE(read_json_text_document<Window>(document, &notices).ok());
    ASSERT_EQ(notices.size(), 1u);
    // Compares the message alone, without the position that to_string appends. The quoted key
    // keeps its first 400 characters and then states its full length, so a huge key cannot make
    // the message huge.
    EXPECT_EQ(notices[0].message,
              "unknown field `" + std::string(400, 's') + "... (2000000 characters)` of struct Window ignored");
    // Both required fields are present, so the long key is the only fault in the document.
    const std::string refused = R"({"date": "2025-01-02", "code": "", ")" + long_key + R"(": 3})";
    auto result = read_json_text_document<Event>(refused);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "unknown field `" + std::string(400, 's') +
                                          "... (2000000 characters)`, expected one of `date`, `event_date`, `code`, "
                                          "`script`");
}

TEST(RecordDates, ARefusedDateNamesItsText) {
    // A well-formed date with no such day, 30 February, is out of range and gets no format hint;
    // the texts of another shape get one. In the last row the opening quote is at column 10, 1000
    // digits follow, and the closing quote lands on column 1011. The quoted text is cut at 400
    // characters, as a long key is.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"date": "2025-02-30", "code": ""})", "Date parsing error: input is out of range in '2025-02-30' (field `date`) at line 1 column 21"},
        {R"({"date": "abc", "code": ""})", "Date parsing error: input contains invalid characters in 'abc' (YYYY-MM-DD) (field `date`) at line 1 column 14"},
        {R"({"date": ")" + std::string(1'000, '7') + R"(", "code": ""})",
         "Date parsing error: input contains invalid characters in '" + std::string(400, '7') +
             "... (1000 characters)' (YYYY-MM-DD) (field `date`) at line 1 column 1011"},
    };
    for (const auto& [document, error] : cases) {
        auto result = read_json_text_document<Event>(document);
        EXPECT_EQ(result.ok() ? "<read>" : result.error().to_string(), error) << document;
    }
}

}  // namespace
}  // namespace corvane::records
