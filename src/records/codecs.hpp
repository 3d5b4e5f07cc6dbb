// Codecs: how each value type of a record field is read from a source and written
// to a sink. The field of a record picks the codec of its member type unless it
// names another (CountCodec for a size held in an unsigned 64-bit member).
//
//   double                any number, integers converted             "f64"
//   std::uint64_t         a non-negative integer                      "u64"
//   CountCodec            a non-negative integer                      "usize"
//   bool                  true or false                               "a boolean"
//   std::string           a string                                    "a string"
//   Date                  a string in "%Y-%m-%d"; the date parser's message otherwise
//   Period                a string such as "6M" or "1Y6M"             "a string in the format like 1Y or 1Y6M"
//   std::optional<T>      null (none) or T
//   std::vector<T>        a sequence of T                             "a sequence"
//   std::map<K, V>        an object keyed by text (KeyCodec<K>)       "a map"
//   enumerations          by UnitVariants<E>: the name, or {"Name": null}
//   described records     read_record / write_record
#pragma once

#include <span>

#include <algorithm>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/errors/record_error.hpp"
#include "foundation/errors/record_messages.hpp"
#include "foundation/text/readable_text.hpp"
#include "indices/currency.hpp"
#include "models/path_count.hpp"
#include "records/description.hpp"
#include "records/read.hpp"
#include "records/sink.hpp"
#include "records/write.hpp"
#include "time/date.hpp"
#include "time/period.hpp"

namespace corvane::records {

template <>
struct Codec<double> {
    template <class Source>
    static RecordResult<double> read(Source& source) {
        return source.read_f64(kind_f64);
    }
    static RecordResult<void> write(double value, RecordSink& sink) { return sink.float64(value); }
};

template <>
struct Codec<std::uint64_t> {
    template <class Source>
    static RecordResult<std::uint64_t> read(Source& source) {
        return source.read_unsigned(kind_u64);
    }
    static RecordResult<void> write(std::uint64_t value, RecordSink& sink) { return sink.unsigned64(value); }
};

// A count (a number of steps, points, paths): a non-negative integer.
struct CountCodec {
    template <class Source>
    static RecordResult<std::uint64_t> read(Source& source) {
        return source.read_unsigned(kind_size);
    }
    static RecordResult<void> write(std::uint64_t value, RecordSink& sink) { return sink.unsigned64(value); }
};

// A path count: a count held to the one range of path counts where it is read, an
// integer no count holds (-1, 2**64) refused with that range, naming `Owner::name`
// ("XvaConfig n_paths must be from 1 to 4294967296 (2**32), got -1").
template <class Owner>
struct PathCountCodec {
    template <class Source>
    static RecordResult<std::uint64_t> read(Source& source) {
        RecordResult<std::uint64_t> count = source.read_unsigned(kind_size);
        if (count || !count.error().integer_out_of_range) return count;
        RecordError refused = std::move(count).error();
        std::string message = std::string(Owner::name) + " n_paths must be " + path_count_range(Owner::lowest) +
                              ", got " + *refused.integer_out_of_range;
        // Where the count was refused, naming its field where the source does so.
        RecordError ranged = source.value_error(std::move(message));
        if (refused.has_position()) {
            ranged.line = refused.line;
            ranged.column = refused.column;
        }
        return ranged;
    }
    static RecordResult<void> write(std::uint64_t value, RecordSink& sink) { return sink.unsigned64(value); }
};

template <>
struct Codec<bool> {
    template <class Source>
    static RecordResult<bool> read(Source& source) {
        return source.read_bool();
    }
    static RecordResult<void> write(bool value, RecordSink& sink) { return sink.boolean(value); }
};

template <>
struct Codec<std::string> {
    template <class Source>
    static RecordResult<std::string> read(Source& source) {
        return source.read_string("a string");
    }
    static RecordResult<void> write(const std::string& value, RecordSink& sink) { return sink.string(value); }
};

// A refused text's reason and the text, "Date parsing error: <reason> in '<text>'".
inline std::string refusal_of_text(std::string reason, std::string_view text) {
    reason += " in '";
    reason += readable_text(text);
    reason += "'";
    return reason;
}

// A date text's refusal, "Date parsing error: <reason> in '<text>'", with the form
// the text is read in when it is not of that form: " (YYYY-MM-DD)".
inline std::string date_refusal(const CoreError& error, std::string_view text) {
    std::string reason = refusal_of_text(error.to_string(), text);
    const bool of_form = error.kind() == CoreError::Kind::DateParsing &&
                         error.date_parse_kind() != DateParseErrorKind::OutOfRange;
    if (of_form) reason += " (YYYY-MM-DD)";
    return reason;
}

template <>
struct Codec<Date> {
    template <class Source>
    static RecordResult<Date> read(Source& source) {
        const std::string_view text = CORVANE_TRY(source.read_str("a string"));
        auto date = Date::parse(text);
        if (!date) return source.value_error(date_refusal(date.error(), text));
        return *date;
    }
    static RecordResult<void> write(const Date& value, RecordSink& sink) { return sink.string(value.to_string()); }
};

template <>
struct Codec<Period> {
    template <class Source>
    static RecordResult<Period> read(Source& source) {
        const std::string_view text = CORVANE_TRY(source.read_str("a string in the format like 1Y or 1Y6M"));
        auto period = Period::parse(text);
        if (!period) return source.value_error(refusal_of_text(period.error().to_string(), text));
        return *period;
    }
    static RecordResult<void> write(const Period& value, RecordSink& sink) { return sink.string(value.to_string()); }
};

template <class T>
struct Codec<std::optional<T>> {
    template <class Source>
    static RecordResult<std::optional<T>> read(Source& source) {
        if (CORVANE_TRY(source.read_null())) return std::optional<T>{};
        return std::optional<T>{CORVANE_TRY(Codec<T>::read(source))};
    }
    static RecordResult<void> write(const std::optional<T>& value, RecordSink& sink) {
        if (!value) return sink.null();
        return Codec<T>::write(*value, sink);
    }
};

// No list reserves more than this up front, whatever its source says it holds.
inline constexpr std::size_t max_reserved_list_bytes = std::size_t{1} << 20;

template <class T, class ElementCodec = Codec<T>>
struct ListCodec {
    template <class Source>
    static RecordResult<std::vector<T>> read(Source& source) {
        CORVANE_TRY(source.begin_list());
        std::vector<T> list;
        list.reserve(std::min(source.size_hint(), max_reserved_list_bytes / sizeof(T)));
        while (CORVANE_TRY(source.next_element())) list.push_back(CORVANE_TRY(ElementCodec::read(source)));
        return list;
    }
    static RecordResult<void> write(const std::vector<T>& list, RecordSink& sink) {
        CORVANE_TRY(sink.begin_array());
        for (const T& element : list) CORVANE_TRY(ElementCodec::write(element, sink));
        return sink.end_array();
    }
};

template <class T>
struct Codec<std::vector<T>> : ListCodec<T> {};

// Object keys converted to a key type: `from_key(source, text)` and `to_key(key)`.
template <class Key>
struct KeyCodec;

template <>
struct KeyCodec<Date> {
    template <class Source>
    static RecordResult<Date> from_key(Source& source, std::string_view text) {
        auto date = Date::parse(text);
        if (!date) return source.error(date_refusal(date.error(), text));
        return *date;
    }
    static std::string to_key(const Date& date) { return date.to_string(); }
};

// Stores `value` under `key`, replacing an earlier value of the same key.
template <class K, class V, class C, class A>
void assign_entry(std::map<K, V, C, A>& map, K key, V value) {
    map.insert_or_assign(std::move(key), std::move(value));
}
// The first-added order of the keys is kept; a repeated key replaces in place.
template <class K, class V>
void assign_entry(std::vector<std::pair<K, V>>& entries, K key, V value) {
    for (auto& entry : entries) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    entries.emplace_back(std::move(key), std::move(value));
}

// A JSON object keyed by text: each member's name converted by the key codec,
// each value read by the value codec; a key given again replaces the earlier value.
// (Codec<Key> must be declared where a source with value keys reads the map.)
template <class Map, class Key, class Value, class ValueCodec = Codec<Value>>
struct MapCodec {
    template <class Source>
    static RecordResult<Map> read(Source& source) {
        CORVANE_TRY(source.begin_map());
        Map map;
        if constexpr (requires { source.next_map_key_as_value(); }) {
            // Keys that are values of their own are read as values of the key type,
            // failing with that type's own messages.
            while (CORVANE_TRY(source.next_map_key_as_value())) {
                Key key = CORVANE_TRY(Codec<Key>::read(source));
                CORVANE_TRY(source.begin_map_value());
                Value value = CORVANE_TRY(ValueCodec::read(source));
                assign_entry(map, std::move(key), std::move(value));
            }
        } else {
            while (const auto text = CORVANE_TRY(source.next_map_key())) {
                Key key = CORVANE_TRY(KeyCodec<Key>::from_key(source, *text));
                CORVANE_TRY(source.begin_map_value());
                Value value = CORVANE_TRY(ValueCodec::read(source));
                assign_entry(map, std::move(key), std::move(value));
            }
        }
        return map;
    }
    static RecordResult<void> write(const Map& map, RecordSink& sink) {
        CORVANE_TRY(sink.begin_object());
        for (const auto& [key, value] : map) {
            CORVANE_TRY(sink.key(KeyCodec<Key>::to_key(key)));
            CORVANE_TRY(ValueCodec::write(value, sink));
        }
        return sink.end_object();
    }
};

template <class Key, class Value, class Compare, class Allocator>
struct Codec<std::map<Key, Value, Compare, Allocator>>
    : MapCodec<std::map<Key, Value, Compare, Allocator>, Key, Value> {};

template <DescribedRecord Record>
struct Codec<Record> {
    template <class Source>
    static RecordResult<Record> read(Source& source) {
        return read_record<Record>(source);
    }
    static RecordResult<void> write(const Record& record, RecordSink& sink) { return write_record(record, sink); }
};

// The content of a variant holding one value, once its name was matched: the
// bare name is refused.
template <class Content, class ContentCodec = Codec<Content>, class Source>
RecordResult<Content> read_newtype_variant(Source& source, const VariantHead& head) {
    if (!head.has_content) return source.error(invalid_type(found_unit_variant, "newtype variant"));
    CORVANE_TRY(source.begin_variant_content());
    return ContentCodec::read(source);
}

// The content of a variant with fields of its own, once its name was matched;
// `enum_and_variant` is "Enum::Variant".
template <DescribedRecord Content, class Source>
RecordResult<Content> read_struct_variant(Source& source, const VariantHead& head, std::string_view enum_and_variant) {
    if (!head.has_content) return source.error(invalid_type(found_unit_variant, "struct variant"));
    CORVANE_TRY(source.begin_variant_content());
    return read_struct_variant_content<Content>(source, enum_and_variant);
}

// The content of a variant without data: nothing, or the null of {name: null}.
template <class Source>
RecordResult<void> read_unit_variant(Source& source, const VariantHead& head) {
    if (!head.has_content) return {};
    CORVANE_TRY(source.begin_variant_content());
    return source.read_unit_content();
}

// A tagged variant of a closed set: the name is matched byte for byte against
// `names` (an unknown one is refused with all of them listed), then
// `read_content(index, head)` reads the content of the variant at that index and
// the variant is closed. The one matching rule of every hand-written codec of a
// tagged value.
template <class T, class Source, class ReadContent>
RecordResult<T> read_tagged_variant(Source& source, std::span<const std::string_view> names,
                                    ReadContent read_content) {
    const VariantHead head = CORVANE_TRY(source.begin_variant());
    const auto found = std::find(names.begin(), names.end(), head.name);
    if (found == names.end()) return source.value_error(unknown_variant(head.name, names));
    T value = CORVANE_TRY(read_content(static_cast<std::size_t>(found - names.begin()), head));
    CORVANE_TRY(source.end_variant(head));
    return value;
}

// A variant with data as the one-key object {name: content}.
template <class Content, class ContentCodec = Codec<Content>>
RecordResult<void> write_variant(std::string_view name, const Content& content, RecordSink& sink) {
    CORVANE_TRY(sink.begin_object());
    CORVANE_TRY(sink.key(name));
    CORVANE_TRY(ContentCodec::write(content, sink));
    return sink.end_object();
}

// The names of an enumeration's variants, in declaration order.
template <UnitEnumeration E>
std::vector<std::string_view> variant_names() {
    std::vector<std::string_view> names;
    for (const auto& variant : UnitVariants<E>::variants) names.push_back(variant.name);
    return names;
}

// The variant of `name`, or none.
template <UnitEnumeration E>
std::optional<E> variant_of(std::string_view name) {
    for (const auto& variant : UnitVariants<E>::variants)
        if (variant.name == name) return variant.value;
    return std::nullopt;
}

template <UnitEnumeration E>
std::string_view name_of(E value) {
    for (const auto& variant : UnitVariants<E>::variants)
        if (variant.value == value) return variant.name;
    return UnitVariants<E>::variants.front().name;  // never for a value built by a reader
}

// An enumeration without data: its name as a string, or a one-key object whose
// value is null. Names are matched byte for byte.
template <UnitEnumeration E>
struct Codec<E> {
    template <class Source>
    static RecordResult<E> read(Source& source) {
        const VariantHead head = CORVANE_TRY(source.begin_variant());
        const std::optional<E> value = variant_of<E>(head.name);
        if (!value) {
            if constexpr (std::is_same_v<E, Currency>)
                return source.value_error(unknown_currency_code(head.name, variant_names<E>()));
            return source.value_error(unknown_variant(head.name, variant_names<E>()));
        }
        CORVANE_TRY(read_unit_variant(source, head));
        CORVANE_TRY(source.end_variant(head));
        return *value;
    }
    static RecordResult<void> write(E value, RecordSink& sink) { return sink.string(name_of(value)); }
};

}  // namespace corvane::records
