// Record descriptions: each record type is described once, as a constant, and
// every reader and writer of the record works from that description.
//
//   template <>
//   struct Described<QuoteRecord> {
//       static constexpr auto description = describe<QuoteRecord>(
//           "QuoteRecord", UnknownKeys::Skip,
//           required("identifier", &QuoteRecord::identifier),
//           optional("mid", &QuoteRecord::mid), ...);
//   };
//
// A description holds the record's name (for "struct {Name}" in messages), its
// fields in declaration order and its policy for keys it does not know. A field
// holds its key, up to two aliases, its presence (required; optional, absent and
// null both giving none; or defaulted, with a factory of the default), the member it
// fills and the codec that reads and writes the member's type (by default the
// codec of that type; see codecs.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "foundation/errors/result.hpp"

namespace corvane::records {

enum class Presence : std::uint8_t { Required, Optional, Defaulted };
enum class UnknownKeys : std::uint8_t { Refuse, Skip };

// The codec of a value type: `read(source)` and `write(value, sink)`. Specialised
// for every type a record field may hold (codecs.hpp).
template <class Value, class Enable = void>
struct Codec;

// The description of a record type, specialised beside each description.
template <class Record>
struct Described;

template <class Record>
concept DescribedRecord = requires { Described<Record>::description; };

using Aliases = std::array<std::string_view, 2>;

template <class Record, class Value, class ValueCodec>
struct Field {
    using record_type = Record;
    using value_type = Value;
    using codec = ValueCodec;

    std::string_view key;
    Value Record::*member;
    Presence presence;
    Value (*make_default)() = nullptr;
    Aliases aliases{};
    // Writers leave the key out when the (optional) value is absent.
    bool omit_when_absent = false;

    constexpr bool matches(std::string_view text) const {
        if (text == key) return true;
        for (std::string_view alias : aliases)
            if (!alias.empty() && text == alias) return true;
        return false;
    }
};

template <class Chosen, class Value>
using codec_for = std::conditional_t<std::is_void_v<Chosen>, Codec<Value>, Chosen>;

template <class C = void, class R, class V>
constexpr Field<R, V, codec_for<C, V>> required(std::string_view key, V R::*member, Aliases aliases = {}) {
    return {key, member, Presence::Required, nullptr, aliases, false};
}

// `V` is a std::optional; absent and null both leave it empty.
template <class C = void, class R, class V>
constexpr Field<R, V, codec_for<C, V>> optional(std::string_view key, V R::*member) {
    return {key, member, Presence::Optional, nullptr, {}, false};
}

// An optional value that writers leave out entirely when it is absent.
template <class C = void, class R, class V>
constexpr Field<R, V, codec_for<C, V>> optional_omitted(std::string_view key, V R::*member) {
    return {key, member, Presence::Optional, nullptr, {}, true};
}

template <class C = void, class R, class V>
constexpr Field<R, V, codec_for<C, V>> defaulted(std::string_view key, V R::*member, V (*make_default)(),
                                                 Aliases aliases = {}) {
    return {key, member, Presence::Defaulted, make_default, aliases, false};
}

// What a finish step refuses: the error, and where below the record the refused
// value sits ("n_paths", "parameter_source.Fixed.sigma"), so that the refusal points
// at that value; empty when it concerns the record as a whole.
struct FinishRefusal {
    CoreError error;
    std::string_view field;

    std::string to_string() const { return error.to_string(); }
};
using Finished = Result<void, FinishRefusal>;

// A check's refusal charged to the value at `field` (empty: the whole record).
inline Finished refused_at(std::string_view field, Result<void> checked) {
    if (checked) return {};
    return FinishRefusal{std::move(checked).error(), field};
}

template <class Record, class... Fields>
struct RecordDescription {
    static constexpr std::size_t field_count = sizeof...(Fields);
    using record_type = Record;

    std::string_view name;
    UnknownKeys unknown_keys;
    std::tuple<Fields...> fields;
    // The record before its fields are set, for records that are not default
    // constructible or whose members without a key must start otherwise.
    Record (*blank)() = nullptr;
    // A check or completion run on the record after its fields were read.
    Finished (*finish)(Record&) = nullptr;
    // The record's own refusals (an unknown, repeated or missing key, its finish step)
    // name where it sits, as a refused value does (source.value_error): for an entry
    // of a list, which one.
    bool refusals_name_place = false;

    constexpr RecordDescription with_blank(Record (*make)()) const {
        RecordDescription copy = *this;
        copy.blank = make;
        return copy;
    }
    constexpr RecordDescription with_finish(Finished (*step)(Record&)) const {
        RecordDescription copy = *this;
        copy.finish = step;
        return copy;
    }
    constexpr RecordDescription naming_place() const {
        RecordDescription copy = *this;
        copy.refusals_name_place = true;
        return copy;
    }
};

template <class Record, class... Fields>
constexpr RecordDescription<Record, Fields...> describe(std::string_view name, UnknownKeys unknown_keys,
                                                        Fields... fields) {
    static_assert((std::is_same_v<typename Fields::record_type, Record> && ...));
    return {name, unknown_keys, std::tuple<Fields...>(fields...)};
}

// A variant of an enumeration without data and its name.
template <class E>
struct NamedVariant {
    std::string_view name;
    E value;
};

// The variants of an enumeration without data, in declaration order; specialised
// with `static constexpr std::string_view name` and `static constexpr std::array
// variants`.
template <class E>
struct UnitVariants;

template <class E>
concept UnitEnumeration = requires { UnitVariants<E>::variants; };

}  // namespace corvane::records
