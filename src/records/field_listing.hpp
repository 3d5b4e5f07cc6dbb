// Field listings: the fields of a described record as plain rows (key, aliases,
// presence, the value's type in words, the default as compact JSON), and the names
// of an enumeration's variants. They are read from the same descriptions the readers
// and writers use, so documentation generated from them cannot drift from the code.
//
//   list_record<CurveConfiguration>().fields[1]
//       {key "day_counter", presence Defaulted, type "DayCounter", default "\"Actual360\""}
//
// The type in words comes from `ValueTypeText<T>` for a field read by the codec of
// its type, and from `TypeText<T, Codec>` for a field with a codec of its own; types
// other than numbers, texts, dates, periods, lists, optionals, enumerations without
// data and described records are given their words where the listing is assembled.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "records/codecs.hpp"
#include "records/description.hpp"
#include "records/json_text_sink.hpp"
#include "time/date.hpp"
#include "time/period.hpp"

namespace corvane::records {

template <class Value, class Enable = void>
struct ValueTypeText;

template <>
struct ValueTypeText<double> {
    static std::string text() { return "float"; }
};

template <>
struct ValueTypeText<std::uint64_t> {
    static std::string text() { return "int"; }
};

template <>
struct ValueTypeText<bool> {
    static std::string text() { return "bool"; }
};

template <>
struct ValueTypeText<std::string> {
    static std::string text() { return "str"; }
};

template <>
struct ValueTypeText<Date> {
    static std::string text() { return "date"; }
};

template <>
struct ValueTypeText<Period> {
    static std::string text() { return "period"; }
};

template <class T>
struct ValueTypeText<std::optional<T>> {
    static std::string text() { return ValueTypeText<T>::text() + " or null"; }
};

template <class T>
struct ValueTypeText<std::vector<T>> {
    static std::string text() { return "list of " + ValueTypeText<T>::text(); }
};

template <class E>
struct ValueTypeText<E, std::enable_if_t<UnitEnumeration<E>>> {
    static std::string text() { return std::string(UnitVariants<E>::name); }
};

template <class R>
struct ValueTypeText<R, std::enable_if_t<DescribedRecord<R> && !UnitEnumeration<R>>> {
    static std::string text() { return std::string(Described<R>::description.name); }
};

// A field's type in words: its value type's, unless the field names a codec of its own.
template <class Value, class FieldCodec>
struct TypeText {
    static_assert(std::is_same_v<FieldCodec, Codec<Value>>,
                  "a field with a codec of its own needs a TypeText specialisation");
    static std::string text() { return ValueTypeText<Value>::text(); }
};

template <>
struct TypeText<std::uint64_t, CountCodec> {
    static std::string text() { return "int"; }
};

template <class Owner>
struct TypeText<std::uint64_t, PathCountCodec<Owner>> {
    static std::string text() { return "int"; }
};

struct FieldRow {
    std::string key;
    std::vector<std::string> aliases;
    Presence presence;
    std::string type;
    // The default written by the field's codec, as compact JSON; none unless defaulted.
    std::optional<std::string> default_json;
};

struct RecordListing {
    std::string name;
    UnknownKeys unknown_keys;
    std::vector<FieldRow> fields;
};

struct EnumerationListing {
    std::string name;
    std::vector<std::string> variants;
};

template <class Field>
FieldRow field_row(const Field& field) {
    using Value = typename Field::value_type;
    using FieldCodec = typename Field::codec;
    FieldRow row{std::string(field.key), {}, field.presence, TypeText<Value, FieldCodec>::text(), std::nullopt};
    for (std::string_view alias : field.aliases)
        if (!alias.empty()) row.aliases.emplace_back(alias);
    if (field.presence == Presence::Defaulted && field.make_default != nullptr) {
        std::string text;
        JsonTextSink sink(text);
        if (FieldCodec::write(field.make_default(), sink).ok()) row.default_json = std::move(text);
    }
    return row;
}

template <DescribedRecord Record>
RecordListing list_record() {
    constexpr const auto& description = Described<Record>::description;
    RecordListing listing{std::string(description.name), description.unknown_keys, {}};
    std::apply([&](const auto&... field) { (listing.fields.push_back(field_row(field)), ...); },
               description.fields);
    return listing;
}

template <UnitEnumeration E>
EnumerationListing list_enumeration() {
    EnumerationListing listing{std::string(UnitVariants<E>::name), {}};
    for (const auto& variant : UnitVariants<E>::variants) listing.variants.emplace_back(variant.name);
    return listing;
}

}  // namespace corvane::records
