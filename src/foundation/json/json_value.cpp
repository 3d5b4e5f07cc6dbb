/*
 * Turns JSON text into a tree by recursive descent: `parse` stamps a position on what `parse_at`
 * returns, and `parse_at` hands brackets to `parse_array` and `parse_object`, which call `parse`
 * again for their children. They all advance one shared reader, so each has to stop just past its
 * own value. Object members end up in `Value::object`, which sets up the key order that `find`
 * searches by.
 */
#include "foundation/json/json_value.hpp"

#include <algorithm>

#include "foundation/errors/record_messages.hpp"
#include "foundation/json/json_reader.hpp"

namespace corvane::json {

Value Value::object(std::vector<Member> members) {
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.key < b.key; });
    // Of a run of equal keys keep the last, which the stable sort left last.
    Object unique;
    unique.reserve(members.size());
    // Keys b=1, a=2, b=3 sort to a=2, b=1, b=3; b=1 is skipped because its right neighbour has the
    // same key, leaving a=2, b=3. Comparing only with the element to the right also avoids reading
    // a key that was already moved from.
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
        unique.push_back(std::move(members[i]));
    }
    Value value;
    value.data_ = std::move(unique);
    return value;
}

const Value* Value::find(std::string_view key) const {
    const Object& members = as_object();
    // Binary search, so it holds only while the members stay in ascending key order; code that
    // edits keys through the mutable `as_object` has to keep that order.
    auto it = std::lower_bound(members.begin(), members.end(), key,
                               [](const Member& m, std::string_view k) { return m.key < k; });
    return it != members.end() && it->key == key ? &it->value : nullptr;
}

std::string Value::found() const {
    switch (kind()) {
        case Kind::Null: return std::string(records::found_null);
        case Kind::Bool: return records::found_bool(as_bool());
        case Kind::Number: return as_number().found();
        case Kind::String: return records::found_string(as_string());
        case Kind::Array: return std::string(records::found_sequence);
        case Kind::Object: return std::string(records::found_map);
    }
    return {};
}

bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

namespace {

// Builds the tree of one document, each value stamped with where it starts.
class ValueParser {
public:
    explicit ValueParser(std::string_view text) : reader_(text) {}

    RecordResult<Value> document() {
        Value value = CORVANE_TRY(parse());
        CORVANE_TRY(reader_.finish_document());
        return value;
    }

private:
    RecordResult<Value> parse() {
        const auto c = reader_.peek();
        if (!c) return reader_.error_at_next("EOF while parsing a value");
        // Taken after `peek` has skipped the whitespace and before `parse_at` moves on; later, the
        // reader would report a place past the value, for an array the one after its contents.
        const auto [line, column] = reader_.next_position();
        Value value = CORVANE_TRY(parse_at(*c));
        value.set_position(line, column);
        return value;
    }

    // The value whose first byte `c` is next.
    RecordResult<Value> parse_at(char c) {
        switch (c) {
            case 'n': CORVANE_TRY(reader_.read_literal("null")); return Value();
            case 't': CORVANE_TRY(reader_.read_literal("true")); return Value(true);
            case 'f': CORVANE_TRY(reader_.read_literal("false")); return Value(false);
            case '"': {
                reader_.bump();
                return Value(std::string(CORVANE_TRY(reader_.read_string_body())));
            }
            case '[': return parse_array();
            case '{': return parse_object();
            default:
                if (c == '-' || (c >= '0' && c <= '9')) return Value(CORVANE_TRY(reader_.read_number()));
                return reader_.error_at_next("expected value");
        }
    }

    RecordResult<Value> parse_array() {
        // Entering before the bracket is consumed lets a depth error point at the bracket itself.
        // Each successful `enter` is paired with a `leave` after the closing bracket, so siblings
        // do not add up as depth.
        CORVANE_TRY(reader_.enter());
        reader_.bump();
        Value::Array elements;
        bool first = true;
        while (CORVANE_TRY(reader_.next_element(first))) elements.push_back(CORVANE_TRY(parse()));
        reader_.leave();
        return Value(std::move(elements));
    }

    RecordResult<Value> parse_object() {
        CORVANE_TRY(reader_.enter());
        reader_.bump();
        std::vector<Member> members;
        bool first = true;
        while (auto key = CORVANE_TRY(reader_.next_key(first))) {
            // Copied because the key is a view that the next string read invalidates, and parsing
            // the member's value may read one. An empty key still counts as a member; only the
            // closing brace ends the loop.
            std::string name(*key);
            CORVANE_TRY(reader_.colon());
            members.push_back(Member{std::move(name), CORVANE_TRY(parse())});
        }
        reader_.leave();
        return Value::object(std::move(members));
    }

    Reader reader_;
};

}  // namespace

RecordResult<Value> parse_json_value_json_document(std::string_view text) {
    return ValueParser(text).document();
}

}  // namespace corvane::json
