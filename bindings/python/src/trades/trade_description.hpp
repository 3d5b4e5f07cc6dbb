// How a trade class describes itself, once: its terms record's fields in
// constructor order, each with its keyword, member, presence (required; optional,
// absent when omitted or None; or defaulted) and the argument codec that reads the
// keyword's Python value into the member. Everything else the class offers is
// derived from this one description (trade_frame.hpp): the constructor's keyword
// list and text signature, the reading of the arguments, `to_dict` and pickling,
// the representation, the read-only properties and the Trade fields it reads.
//
// The fields are records fields (records/description.hpp) whose codec slot
// holds an argument codec (trade_arguments.hpp):
//   using Held                  what the first pass keeps of the Python value
//   converts                    whether `convert` does work of its own (and so
//                               runs in the class's conversion order)
//   none_is_absent              for a defaulted field: None means "not given"
//   Held take(value, context)   the first pass, in parameter order
//   void validate(held, context)    optional: after the first pass, in parameter order
//   Value convert(held, context)
//
// Construction reads the arguments as the trade classes always have: the typed
// parameters (texts, numbers, flags, list shapes) first in parameter order, then
// list emptiness checks, then the flexible ones through their converters in the
// class's conversion order, with the class's own check at the place its
// conversion order marks with "!" (at the end when unmarked).
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "conv/calendar.hpp"
#include "conv/date.hpp"
#include "conv/extract.hpp"
#include "conv/strike.hpp"
#include "enums/currency.hpp"
#include "enums/enumerations.hpp"
#include "enums/market_index.hpp"
#include "foundation/text/float_text.hpp"
#include "instruments/credit/credit_default_swap.hpp"
#include "instruments/fixedincome/stepped_coupon_bond.hpp"
#include "instruments/rates/rate_futures.hpp"
#include "kit/args.hpp"
#include "kit/errors.hpp"
#include "math/number_range.hpp"
#include "records/description.hpp"
#include "records/descriptions/market_index.hpp"
#include "records/descriptions/strike.hpp"
#include "records/dict_sink.hpp"
#include "trades/call_schedule_entry.hpp"
#include "trades/coupon.hpp"
#include "trades/parameter_help.hpp"
#include "trades/terms.hpp"
#include "trades/trade_arguments.hpp"

namespace corvane::py::trades {

// Which fields of a Trade a class reads (trade_fields.hpp): the side always; the
// others only where set here. The bond settings are pricing_anchor,
// settlement_date and spread_day_counter.
struct TradeFieldUse {
    bool notional = true;
    bool currency_notionals = false;  // domestic_notional and foreign_notional
    bool num_contracts = false;
    bool bond_settings = false;
};

// ---- fields ----

// The helpers take a member of the terms record or of one of its bases (its rate
// definition); describe_trade makes every field a field of the terms record. A
// required or defaulted keyword always sets its member, so the member is a plain
// value, read as it is; only an optional field's member is a std::optional.

template <class V>
inline constexpr bool is_std_optional = false;
template <class V>
inline constexpr bool is_std_optional<std::optional<V>> = true;

template <class Codec = void, class R, class V>
constexpr auto required(std::string_view key, V R::*member) {
    static_assert(!is_std_optional<V>, "a required field's member is a plain value");
    return records::required<argument_codec<Codec, V>>(key, member);
}

// An optional member: absent when the keyword is omitted or None.
template <class Codec = void, class R, class V>
constexpr auto optional(std::string_view key, std::optional<V> R::*member) {
    return records::optional<argument_codec<Codec, V>>(key, member);
}

template <class V, auto Default>
V default_value() {
    return V(Default);
}
template <class V>
V empty_value() {
    return V{};
}

// A member that takes `Default` when the keyword is not given.
template <auto Default, class Codec = void, class R, class V>
constexpr auto defaulted(std::string_view key, V R::*member) {
    static_assert(!is_std_optional<V>, "a defaulted field's member is a plain value");
    return records::defaulted<argument_codec<Codec, V>>(key, member, &default_value<V, Default>);
}

// A list member that is empty when the keyword is not given.
template <class Codec = void, class R, class V>
constexpr auto defaulted_empty(std::string_view key, V R::*member) {
    return records::defaulted<argument_codec<Codec, V>>(key, member, &empty_value<V>);
}

// A field of `Terms` from a field of one of its bases (a member of a base is a
// member of the derived record).
template <class Terms, class Base, class Value, class Codec>
constexpr records::Field<Terms, Value, Codec> terms_field(const records::Field<Base, Value, Codec>& field) {
    static_assert(std::is_base_of_v<Base, Terms>, "a field of a trade's terms or of one of its parts");
    return {field.key, field.member, field.presence, field.make_default, field.aliases, field.omit_when_absent};
}

// ---- the class ----

template <class Terms>
struct TradeClassInfo {
    const char* name;         // the Python class, and the record's name
    const char* native_name;  // the name of thread-binding faults
    const char* summary;      // the class document's line after the text signature
    // What the Trade's side means for the class: what LongReceive, the default,
    // receives (PayShort turns it over); shown under the summary.
    const char* sides = "";
    // The class's own texts of its parameters, one "key: text" line each, where the
    // shared text (parameter_help.hpp) does not fit or there is none.
    std::string_view parameters = {};
    // The keys of the fields whose conversion does work, in the order the
    // constructor converts them, separated by blanks; "!" marks where the class's
    // check runs. Empty: parameter order, the check last.
    std::string_view conversions = {};
    void (*check)(const Terms&) = nullptr;  // raises ValueError
    // The class's rules over its values, held where a conversion reads the terms
    // (after every field's own rule); raises ValueError.
    void (*value_check)(const Terms&) = nullptr;
    // The pairs of the representation, "key" or "label=key" (a list shows its
    // length); empty: the class prints as Instrument does.
    std::string_view shown = {};
    // Read-only properties besides `identifier`, in this order.
    std::string_view properties = {};
    TradeFieldUse uses = {};
    const char* to_dict_doc = nullptr;  // the frame's document when null
};

template <class Terms, class... Fields>
struct TradeDescription {
    static constexpr std::size_t field_count = sizeof...(Fields);
    TradeClassInfo<Terms> info;
    records::RecordDescription<Terms, Fields...> record;
};

template <class Terms, class... Fields>
constexpr auto describe_trade(TradeClassInfo<Terms> info, Fields... fields) {
    return TradeDescription<Terms, decltype(terms_field<Terms>(fields))...>{
        info, records::describe<Terms>(info.name, records::UnknownKeys::Refuse, terms_field<Terms>(fields)...)};
}

// The description of a trade class's terms, specialised in trade_descriptions.hpp.
template <class Terms>
struct TradeDescribed;

// ---- values of the dict form: what the constructor reads back ----

// The name an enumeration class gives a native value ("Semiannual", "Actual360").
template <class Traits, class Native>
std::string_view enum_name(Native native) {
    for (std::size_t i = 0; i < Traits::natives.size(); ++i)
        if (Traits::natives[i] == native) return Traits::variants[i];
    return {};
}

template <class Traits, class Native>
nanobind::object enum_name_object(Native native) {
    return text_object(enum_name<Traits>(native));
}

inline nanobind::object dict_value(const std::string& text) { return text_object(text); }
inline nanobind::object dict_value(double number) { return float_object(number); }
inline nanobind::object dict_value(bool flag) { return nanobind::bool_(flag); }
inline nanobind::object dict_value(Date date) { return text_object(date.to_string()); }
inline nanobind::object dict_value(const Calendar& calendar) { return text_object(calendar.name()); }
inline nanobind::object dict_value(const MarketIndex& index) { return to_python_value(index); }
inline nanobind::object dict_value(const Strike& strike) { return to_python_value(strike); }
inline nanobind::object dict_value(Currency currency) { return enum_name_object<CurrencyTraits>(currency); }
inline nanobind::object dict_value(DayCounter day_counter) { return enum_name_object<DayCounterTraits>(day_counter); }
inline nanobind::object dict_value(Compounding compounding) {
    return enum_name_object<CompoundingTraits>(compounding);
}
inline nanobind::object dict_value(Frequency frequency) { return enum_name_object<FrequencyTraits>(frequency); }
inline nanobind::object dict_value(BusinessDayConvention convention) {
    return enum_name_object<BusinessDayConventionTraits>(convention);
}
inline nanobind::object dict_value(DateGenerationRule rule) {
    return enum_name_object<DateGenerationRuleTraits>(rule);
}
inline nanobind::object dict_value(PaymentStructure structure) {
    return enum_name_object<PaymentStructureTraits>(structure);
}
inline nanobind::object dict_value(OptionType type) { return enum_name_object<OptionTypeTraits>(type); }
inline nanobind::object dict_value(CapFloorType type) { return enum_name_object<CapFloorTypeTraits>(type); }
inline nanobind::object dict_value(CapletFloorletType type) {
    return enum_name_object<CapletFloorletTypeTraits>(type);
}
inline nanobind::object dict_value(SwaptionType type) { return enum_name_object<SwaptionTypeTraits>(type); }
inline nanobind::object dict_value(const Cashflow<double>& coupon) { return coupon_to_dict(coupon); }
nanobind::object dict_value(const CallScheduleEntry& entry);
template <class T>
nanobind::object dict_value(const std::optional<T>& optional) {
    return optional ? dict_value(*optional) : nanobind::none();
}
template <class T>
nanobind::object dict_value(const std::vector<T>& items) {
    nanobind::list list;
    for (const T& item : items) list.append(dict_value(item));
    return nanobind::object(std::move(list));
}

// ---- texts of the representation ----

inline std::string shown_value(const std::string& text) { return "'" + text + "'"; }
inline std::string shown_value(Date date) { return "'" + date.to_string() + "'"; }
inline std::string shown_value(double number) { return plain_float(number); }
template <class T>
std::string shown_value(const std::optional<T>& optional) {
    return optional ? shown_value(*optional) : "None";
}
template <class T>
std::string shown_value(const std::vector<T>& items) {
    return std::to_string(items.size());
}

// ---- the description read at compile time ----

namespace described {

// The words of a blank-separated list.
constexpr std::size_t word_count(std::string_view text) {
    std::size_t count = 0;
    bool in_word = false;
    for (char c : text) {
        if (c == ' ') {
            in_word = false;
        } else if (!in_word) {
            in_word = true;
            ++count;
        }
    }
    return count;
}

// The words of a blank-separated list of at most Max words.
template <std::size_t Max>
struct Words {
    std::array<std::string_view, Max> items{};
    std::size_t count = 0;

    constexpr const std::string_view* begin() const { return items.data(); }
    constexpr const std::string_view* end() const { return items.data() + count; }
};

template <std::size_t Max>
constexpr Words<Max> words(std::string_view text) {
    Words<Max> result;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && text[end] != ' ') ++end;
        result.items[result.count++] = text.substr(i, end - i);  // past Max: not a constant expression
        i = end;
    }
    return result;
}

// The index of the field with key `key`; field_count when there is none.
template <class Description>
constexpr std::size_t field_index(const Description& d, std::string_view key) {
    std::size_t found = Description::field_count;
    std::size_t i = 0;
    std::apply(
        [&](const auto&... field) {
            ((found = (field.key == key && found == Description::field_count) ? i : found, ++i), ...);
        },
        d.record.fields);
    return found;
}

template <class Description>
constexpr std::array<bool, Description::field_count> converting_fields(const Description& d) {
    std::array<bool, Description::field_count> result{};
    std::size_t i = 0;
    std::apply(
        [&](const auto&... field) { ((result[i++] = std::remove_cvref_t<decltype(field)>::codec::converts), ...); },
        d.record.fields);
    return result;
}

inline constexpr std::size_t check_step = std::size_t(-1);

// The conversion steps: field indices, and check_step where the class check runs.
template <class Description>
constexpr std::size_t conversion_step_count(const Description& d) {
    const bool check_unmarked = d.info.conversions.find('!') == std::string_view::npos;
    if (!d.info.conversions.empty())
        return word_count(d.info.conversions) + (check_unmarked && d.info.check != nullptr ? 1 : 0);
    std::size_t count = d.info.check != nullptr ? 1 : 0;
    for (bool converts : converting_fields(d)) count += converts;
    return count;
}

template <std::size_t Steps, class Description>
constexpr std::array<std::size_t, Steps> conversion_steps(const Description& d) {
    std::array<std::size_t, Steps> steps{};
    std::size_t count = 0;
    if (d.info.conversions.empty()) {
        const auto converting = converting_fields(d);
        for (std::size_t i = 0; i < converting.size(); ++i)
            if (converting[i]) steps[count++] = i;
    } else {
        for (std::string_view word : words<Description::field_count + 1>(d.info.conversions))
            steps[count++] = word == "!" ? check_step : field_index(d, word);
    }
    if (count < Steps) steps[count++] = check_step;
    return steps;
}

// Every converting field converted exactly once, nothing else, the check at most once.
template <std::size_t Steps, class Description>
constexpr bool valid_steps(const Description& d, const std::array<std::size_t, Steps>& steps) {
    const auto converting = converting_fields(d);
    std::array<int, Description::field_count> seen{};
    int checks = 0;
    for (std::size_t step : steps) {
        if (step == check_step) {
            ++checks;
            continue;
        }
        if (step >= Description::field_count || !converting[step]) return false;
        ++seen[step];
    }
    for (std::size_t i = 0; i < seen.size(); ++i)
        if (seen[i] != (converting[i] ? 1 : 0)) return false;
    return checks == (d.info.check != nullptr ? 1 : 0);
}

// A representation pair: its label and its field.
struct ShownPair {
    std::string_view label;
    std::size_t field;
};

template <std::size_t N, class Description>
constexpr std::array<ShownPair, N> shown_pairs(const Description& d) {
    std::array<ShownPair, N> pairs{};
    std::size_t count = 0;
    for (std::string_view word : words<Description::field_count>(d.info.shown)) {
        const std::size_t equals = word.find('=');
        const std::string_view label = word.substr(0, equals);
        const std::string_view key = equals == std::string_view::npos ? word : word.substr(equals + 1);
        pairs[count++] = {label, field_index(d, key)};
    }
    return pairs;
}

template <std::size_t N, class Description>
constexpr std::array<std::size_t, N> property_fields(const Description& d) {
    std::array<std::size_t, N> fields{};
    std::size_t count = 0;
    for (std::string_view word : words<Description::field_count>(d.info.properties))
        fields[count++] = field_index(d, word);
    return fields;
}

constexpr std::size_t field_of(std::size_t index) { return index; }
constexpr std::size_t field_of(const ShownPair& pair) { return pair.field; }

// Whether every entry names a field (an unknown key gives field_count).
constexpr bool all_fields(const auto& entries, std::size_t field_count) {
    for (const auto& entry : entries)
        if (field_of(entry) >= field_count) return false;
    return true;
}

// The argument codec of a field of a description.
template <class Field>
using codec_of = typename std::remove_cvref_t<Field>::codec;

// Whether `holds(field)` is true of every field of the class.
template <class Description, class Holds>
constexpr bool every_field(const Description& d, Holds holds) {
    return std::apply([&](const auto&... field) { return (holds(field) && ...); }, d.record.fields);
}

// Whether every field has a text in the class document: its own or a shared one.
template <class Description>
constexpr bool every_parameter_explained(const Description& d) {
    return every_field(d, [&](const auto& field) { return !parameter_text(d.info.parameters, field.key).empty(); });
}

// Whether the class's notional is a face amount (FaceAmountArgument: above zero).
template <class Description>
constexpr bool notional_is_face_amount(const Description& d) {
    return !every_field(d, [](const auto& field) {
        return !(field.key == "notional" && std::is_same_v<codec_of<decltype(field)>, FaceAmountArgument>);
    });
}

// The fields in ascending key order, the order of the dict form.
template <class Description>
constexpr std::array<std::size_t, Description::field_count> keys_in_order(const Description& d) {
    std::array<std::string_view, Description::field_count> keys{};
    std::size_t i = 0;
    std::apply([&](const auto&... field) { ((keys[i++] = field.key), ...); }, d.record.fields);
    std::array<std::size_t, Description::field_count> order{};
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    for (std::size_t a = 1; a < order.size(); ++a)
        for (std::size_t b = a; b > 0 && keys[order[b]] < keys[order[b - 1]]; --b) std::swap(order[b], order[b - 1]);
    return order;
}

}  // namespace described

}  // namespace corvane::py::trades
