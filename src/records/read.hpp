// The one reading algorithm of records, over any source (source.hpp).
//
// Object form: members in the order the source gives them; each key is matched
// against the keys and aliases of the description, byte for byte. An unknown key
// fails at once under the refuse policy and is skipped with its value under the
// skip policy, leaving a notice that names it, the record and its nearest field
// (NoticeLog); a field seen before (by key or alias) fails as a duplicate before
// its value is read; otherwise the value is read with the field's codec. After the
// last member the first required field not given, in declaration order, fails as
// missing; defaulted fields take their defaults and optional fields stay empty.
//
// Array form: element i is field i. When the elements run out, the first required
// field among the rest fails with "invalid length {i}, expected struct {Name} with
// {N} elements"; after the last field the source closes the array (too many
// elements fail by the source's own rule).
//
// A finish step's refusal of one value points at that value and names its path
// (source.field_error), as a refusal of the value's reader would.
//
// The content of a variant with fields of its own is read by the same steps
// (read_struct_variant_content); a variant given by its name alone fails with
// "invalid type: unit variant, expected struct variant".
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/errors/record_error.hpp"
#include "foundation/errors/record_messages.hpp"
#include "records/description.hpp"
#include "records/source.hpp"

namespace corvane::records {

namespace detail {

template <class Description>
using fields_t = std::remove_cvref_t<decltype(std::declval<Description>().fields)>;

template <class Fields>
struct SlotsOf;
template <class... Fs>
struct SlotsOf<std::tuple<Fs...>> {
    using type = std::tuple<std::optional<typename Fs::value_type>...>;
};

// The accepted texts of an unknown-field message: per field in declaration order,
// its key and aliases in alphabetical order.
template <class Description>
std::vector<std::string_view> accepted_keys(const Description& d) {
    std::vector<std::string_view> names;
    std::apply(
        [&](const auto&... field) {
            (
                [&] {
                    std::vector<std::string_view> texts{field.key};
                    for (std::string_view alias : field.aliases)
                        if (!alias.empty()) texts.push_back(alias);
                    std::sort(texts.begin(), texts.end());
                    names.insert(names.end(), texts.begin(), texts.end());
                }(),
                ...);
        },
        d.fields);
    return names;
}

// The unknown keys one record skips, heard as one notice: the first few in full
// (each with its place and nearest field), then how many there were in all. Only
// the few shown are described, so a record of many unknown keys reads in time in
// proportion to its length. The notice takes the place of the first key among the
// source's notices, and is there also when the record fails later.
class SkippedKeys {
public:
    static constexpr std::size_t shown = 3;

    template <class Source, class Description>
    void skip(Source& source, std::string_view key, const Description& d) {
        if (count_++ >= shown) return;
        RecordError notice = source.error(skipped_field(key, d.name, accepted_keys(d)));
        text_ += (text_.empty() ? "" : "; ") + notice.to_string();
        // One key alone is noticed as it was found, with its own place.
        if (count_ == 1) place_ = source.note(std::move(notice));
        else source.amend(place_, RecordError{text_});
    }

    // After the record's last key: the count, when more were skipped than shown.
    template <class Source>
    void close(Source& source, std::string_view record) const {
        if (count_ <= shown) return;
        source.amend(place_, RecordError{text_ + "; " + std::to_string(count_) + " unknown fields of struct " +
                                         std::string(record) + " ignored in all"});
    }

private:
    std::size_t count_ = 0;
    std::size_t place_ = 0;
    std::string text_;
};

template <class Description>
constexpr auto presences(const Description& d) {
    return std::apply([](const auto&... f) { return std::array<Presence, sizeof...(f)>{f.presence...}; },
                      d.fields);
}

template <class Description>
constexpr auto keys(const Description& d) {
    return std::apply([](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.key...}; },
                      d.fields);
}

template <class Description, std::size_t... I>
int match_field(const Description& d, std::string_view key, std::index_sequence<I...>) {
    int index = -1;
    ((index < 0 && std::get<I>(d.fields).matches(key) ? (void)(index = static_cast<int>(I)) : (void)0), ...);
    return index;
}

template <std::size_t I, class Description, class Slots, class Source>
RecordResult<void> read_slot(const Description&, Slots& slots, Source& source) {
    using Field = std::tuple_element_t<I, fields_t<Description>>;
    auto value = Field::codec::read(source);
    if (!value) return std::move(value).error();
    std::get<I>(slots).emplace(std::move(value).take());
    return {};
}

template <class Description, class Slots, class Source, std::size_t... I>
RecordResult<void> read_slot_at(std::size_t index, const Description& d, Slots& slots, Source& source,
                                std::index_sequence<I...>) {
    RecordResult<void> result;
    ((index == I ? (void)(result = read_slot<I>(d, slots, source)) : (void)0), ...);
    return result;
}

template <class Record, class Field, class Slot>
void assign(Record& record, const Field& field, Slot& slot) {
    using Value = typename Field::value_type;
    if (slot) {
        record.*(field.member) = std::move(*slot);
    } else if (field.presence == Presence::Defaulted) {
        record.*(field.member) = field.make_default();
    } else if constexpr (std::is_default_constructible_v<Value>) {
        record.*(field.member) = Value{};  // an absent optional field
    }
}

template <class Record, class Description>
Record blank_record(const Description& d) {
    if (d.blank) return d.blank();
    if constexpr (std::is_default_constructible_v<Record>) {
        return Record{};
    } else {
        raise_internal_fault("record without a blank state: " + std::string(d.name));
    }
}

// The fields of a record whose object or array was opened as `form`; `kind` and
// `name` name the record in length messages ("struct X", "struct variant E::V"),
// joined only when such a message is made.
template <DescribedRecord Record, class Source>
RecordResult<Record> read_record_fields(Source& source, RecordForm form, std::string_view kind,
                                        std::string_view name) {
    constexpr const auto& d = Described<Record>::description;
    using Description = std::remove_cvref_t<decltype(d)>;
    constexpr std::size_t n = Description::field_count;
    constexpr auto sequence = std::make_index_sequence<n>{};
    constexpr auto presences = detail::presences(d);

    typename detail::SlotsOf<detail::fields_t<Description>>::type slots;
    std::array<bool, n> seen{};
    const auto refuse = [&](std::string message) {
        return d.refusals_name_place ? source.value_error(std::move(message)) : source.error(std::move(message));
    };

    if (form == RecordForm::Object) {
        detail::SkippedKeys skipped;
        while (const auto key = CORVANE_TRY(source.next_field_key())) {
            const int index = detail::match_field(d, *key, sequence);
            if (index < 0) {
                if (d.unknown_keys == UnknownKeys::Refuse) {
                    return refuse(unknown_field(*key, detail::accepted_keys(d)));
                }
                skipped.skip(source, *key, d);
                CORVANE_TRY(source.skip_field_value());
                continue;
            }
            const auto i = static_cast<std::size_t>(index);
            if (seen[i]) return refuse(duplicate_field(detail::keys(d)[i]));
            seen[i] = true;
            CORVANE_TRY(source.begin_field_value());
            CORVANE_TRY(detail::read_slot_at(i, d, slots, source, sequence));
        }
        skipped.close(source, d.name);
        for (std::size_t i = 0; i < n; ++i) {
            if (presences[i] == Presence::Required && !seen[i]) return refuse(missing_field(detail::keys(d)[i]));
        }
    } else {
        bool open = true;
        for (std::size_t i = 0; i < n; ++i) {
            if (open) open = CORVANE_TRY(source.next_element());
            if (open) {
                CORVANE_TRY(detail::read_slot_at(i, d, slots, source, sequence));
            } else if (presences[i] == Presence::Required) {
                std::string expected(kind);
                expected += name;
                return source.error(invalid_length(i, with_elements(expected, n)));
            }
        }
        if (open) CORVANE_TRY(source.close_fixed());
    }

    Record record = detail::blank_record<Record>(d);
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (detail::assign(record, std::get<I>(d.fields), std::get<I>(slots)), ...);
    }(sequence);
    if constexpr (d.finish != nullptr) {
        if (auto finished = d.finish(record); !finished) {
            const FinishRefusal& refusal = finished.error();
            if (refusal.field.empty()) return refuse(refusal.error.to_string());
            return source.field_error(refusal.error.to_string(), refusal.field);
        }
    }
    return record;
}

}  // namespace detail

template <DescribedRecord Record, class Source>
RecordResult<Record> read_record(Source& source) {
    constexpr std::string_view name = Described<Record>::description.name;
    const RecordForm form = CORVANE_TRY(source.begin_record(name));
    return detail::read_record_fields<Record>(source, form, "struct ", name);
}

// The content of an enumeration variant with fields of its own, after the variant
// name: the record described for the variant, named "struct variant {Enum}::{Variant}".
template <DescribedRecord Record, class Source>
RecordResult<Record> read_struct_variant_content(Source& source, std::string_view enum_and_variant) {
    const std::string expected = "struct variant " + std::string(enum_and_variant);
    const RecordForm form = CORVANE_TRY(source.begin_struct_variant(expected));
    return detail::read_record_fields<Record>(source, form, expected, {});
}

}  // namespace corvane::records
