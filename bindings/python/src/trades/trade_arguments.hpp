// The argument codecs of the trade classes: how each keyword's Python value is
// read into its member (trade_description.hpp describes the fields that use them).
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

namespace corvane::py::trades {

// What an argument codec knows of its parameter, for its messages: the class, the
// keyword and the identifier of the object being made (read first, so known to
// every later parameter).
struct ArgumentContext {
    const char* class_name;
    const char* key;
    std::string_view identifier = {};
};

// ---- argument codecs ----

// A parameter read by the binding layer's typed extraction in the first pass; its
// failure keeps the binding layer's error with the parameter's note. None is
// refused like any other value of the wrong type.
template <class Value, Value (*Extract)(PyObject*, const ArgumentContext&)>
struct TypedArgument {
    using Held = Value;
    static constexpr bool converts = false;
    static constexpr bool none_is_absent = false;
    static Held take(PyObject* value, const ArgumentContext& context) { return Extract(value, context); }
    static Value convert(Held&& held, const ArgumentContext&) { return std::move(held); }
};

// A flexible parameter, converted in the class's conversion order by its converter,
// whose CorvaneError passes without a note.
template <class Value, Value (*Convert)(PyObject*, const ArgumentContext&)>
struct ConvertedArgument {
    using Held = PyObject*;  // borrowed from the call
    static constexpr bool converts = true;
    static constexpr bool none_is_absent = true;
    static Held take(PyObject* value, const ArgumentContext&) { return value; }
    static Value convert(Held value, const ArgumentContext& context) { return Convert(value, context); }
};

// A list of objects: its shape is checked in the first pass, its elements are
// converted one by one by `Element` in the conversion order.
template <class Element, Element (*Convert)(PyObject*)>
struct ObjectListArgument {
    using Held = nanobind::list;
    static constexpr bool converts = true;
    static constexpr bool none_is_absent = true;
    static Held take(PyObject* value, const ArgumentContext& context) {
        return object_list_argument(value, context.key);
    }
    static std::vector<Element> convert(const Held& items, const ArgumentContext&) {
        std::vector<Element> elements;
        for (nanobind::handle item : items) elements.push_back(Convert(item.ptr()));
        return elements;
    }
};

// A list argument that must hold at least one element: ValueError
// "<parameter> cannot be empty" after the first pass.
template <class Codec>
struct NonEmpty : Codec {
    static void validate(const typename Codec::Held& held, const ArgumentContext& context) {
        if (std::size(held) == 0) raise_error(PyExc_ValueError, std::string(context.key) + " cannot be empty");
    }
};

namespace read {

inline std::string text(PyObject* value, const ArgumentContext& context) {
    return std::string(text_argument(value, context.key));
}
// A number; TypeError "<Class> <parameter> takes a number, got bool <value>
// (identifier '<id>')" for a truth value (Python's or numpy's bool), the binding
// layer's error for any other non-number.
double number(PyObject* value, const ArgumentContext& context);
inline bool flag(PyObject* value, const ArgumentContext& context) { return bool_argument(value, context.key); }
inline Date date(PyObject* value, const ArgumentContext& context) { return date_argument(value, context.key); }
inline std::vector<double> numbers(PyObject* value, const ArgumentContext& context) {
    return float_list_argument(value, context.key);
}
// ValueError "<Class> <parameter> must be finite, got <value> (identifier '<id>')"
// for NaN and infinities.
double finite_number(PyObject* value, const ArgumentContext& context);
// An amount of the instrument (a notional): finite and not below
// zero, the direction being the Trade's side. ValueError "position amounts must be
// finite and non-negative; use side for direction: <Class> <parameter> is <value>
// (identifier '<id>'); ..." otherwise, in the words Trade uses for its own amounts.
double amount(PyObject* value, const ArgumentContext& context);
// A bond's face amount: an amount above zero, as a bond with no principal has no
// price, yield or spread. ValueError "<Class> <parameter> must be > 0, got 0
// (identifier '<id>'); ..." for zero, the amount's refusal otherwise.
double face_amount(PyObject* value, const ArgumentContext& context);
// A finite number in `Range`; ValueError "<Class> <parameter> must be finite, got
// <value> (identifier '<id>')" or "... must be <range>, got <value> (identifier
// '<id>')" otherwise.
double number_in(const NumberRange& range, PyObject* value, const ArgumentContext& context);
template <const NumberRange& Range>
double ranged_number(PyObject* value, const ArgumentContext& context) {
    return number_in(Range, value, context);
}
// A finite number above zero (a contract rate, a contract size); ValueError "<Class> <parameter> must
// be finite, got <value> (identifier '<id>')" or "... must be positive, got ..." otherwise.
double positive_number(PyObject* value, const ArgumentContext& context);
// A list of numbers, each finite; ValueError "<Class> <parameter> must be finite,
// got <value> at position <i> (identifier '<id>')" otherwise.
std::vector<double> finite_numbers(PyObject* value, const ArgumentContext& context);
// A strike in any of its forms whose number is finite; ValueError
// "<Class> strike must be finite, got <value> (identifier '<id>')" otherwise, and a
// truth value refused as `number` refuses it.
Strike finite_strike(PyObject* value, const ArgumentContext& context);
// The same, and a strike given as a number (an absolute strike) above zero, as a
// price is; ValueError "<Class> strike must be > 0, got <value> (identifier
// '<id>')" otherwise.
Strike positive_strike(PyObject* value, const ArgumentContext& context);
// Any index names a credit entity: an index other than Credit(name) becomes the
// credit entity of its display text.
MarketIndex credit_index(PyObject* value, const ArgumentContext& context);

template <auto (*Convert)(PyObject*)>
auto converter(PyObject* value, const ArgumentContext&) {
    return Convert(value);
}
template <class Class, class Native>
Native enumeration(PyObject* value, const ArgumentContext&) {
    return static_cast<Native>(Class::native_from_py(value));
}

}  // namespace read

// ValueError "<Class> <end_key> must be after start_date <start>, got <end> (identifier
// '<id>')": a product that ends on or before its start has no period to value, so it
// is refused where it is made rather than when it is first valued.
void check_period_order(const char* class_name, std::string_view identifier, Date start, const char* end_key,
                        Date end);

using TextArgument = TypedArgument<std::string, &read::text>;
using NumberArgument = TypedArgument<double, &read::number>;
using FiniteNumberArgument = TypedArgument<double, &read::finite_number>;
// The codecs of an amount of an instrument: they refuse a negative amount where the
// object is made, naming its class and field; the native builders hold the same rule.
using AmountArgument = TypedArgument<double, &read::amount>;
using FaceAmountArgument = TypedArgument<double, &read::face_amount>;
using PositiveNumberArgument = TypedArgument<double, &read::positive_number>;
template <const NumberRange& Range>
using RangedNumberArgument = TypedArgument<double, &read::ranged_number<Range>>;
using FlagArgument = TypedArgument<bool, &read::flag>;
using NumberListArgument = TypedArgument<std::vector<double>, &read::numbers>;
using FiniteNumberListArgument = TypedArgument<std::vector<double>, &read::finite_numbers>;
using FiniteStrikeArgument = ConvertedArgument<Strike, &read::finite_strike>;
using PositiveStrikeArgument = ConvertedArgument<Strike, &read::positive_strike>;
using CreditIndexArgument = ConvertedArgument<MarketIndex, &read::credit_index>;
template <class Class, class Native>
using EnumArgument = ConvertedArgument<Native, &read::enumeration<Class, Native>>;

// The argument codec of a member type, unless a field names another. Every number
// of a trade's terms is finite: NaN and infinities are refused where the object is
// made, naming the class, the parameter and the identifier. (A class whose own
// check refuses them with a message of its own names NumberArgument instead; a
// notional names an amount codec, which refuses a negative one too.)
template <class Value>
struct DefaultArgument;
template <> struct DefaultArgument<std::string> { using type = TextArgument; };
template <> struct DefaultArgument<double> { using type = FiniteNumberArgument; };
template <> struct DefaultArgument<bool> { using type = FlagArgument; };
template <> struct DefaultArgument<std::vector<double>> { using type = FiniteNumberListArgument; };
template <> struct DefaultArgument<Date> { using type = ConvertedArgument<Date, &read::date>; };
template <> struct DefaultArgument<Currency> {
    using type = ConvertedArgument<Currency, &read::converter<&currency_from_py>>;
};
template <> struct DefaultArgument<MarketIndex> {
    using type = ConvertedArgument<MarketIndex, &read::converter<&market_index_from_py>>;
};
template <> struct DefaultArgument<Calendar> {
    using type = ConvertedArgument<Calendar, &read::converter<&calendar_from_py>>;
};
template <> struct DefaultArgument<Strike> { using type = FiniteStrikeArgument; };
template <> struct DefaultArgument<DayCounter> { using type = EnumArgument<DayCounterClass, DayCounter>; };
template <> struct DefaultArgument<Compounding> { using type = EnumArgument<CompoundingClass, Compounding>; };
template <> struct DefaultArgument<Frequency> { using type = EnumArgument<FrequencyClass, Frequency>; };
template <> struct DefaultArgument<BusinessDayConvention> {
    using type = EnumArgument<BusinessDayConventionClass, BusinessDayConvention>;
};
template <> struct DefaultArgument<DateGenerationRule> {
    using type = EnumArgument<DateGenerationRuleClass, DateGenerationRule>;
};
template <> struct DefaultArgument<PaymentStructure> {
    using type = EnumArgument<PaymentStructureClass, PaymentStructure>;
};
template <> struct DefaultArgument<OptionType> { using type = EnumArgument<OptionTypeClass, OptionType>; };
template <> struct DefaultArgument<CapFloorType> { using type = EnumArgument<CapFloorTypeClass, CapFloorType>; };
template <> struct DefaultArgument<CapletFloorletType> {
    using type = EnumArgument<CapletFloorletTypeClass, CapletFloorletType>;
};
template <> struct DefaultArgument<SwaptionType> { using type = EnumArgument<SwaptionTypeClass, SwaptionType>; };
using CouponListArgument = ObjectListArgument<Cashflow<double>, &coupon_definition_from_py>;
using CallListArgument = ObjectListArgument<CallScheduleEntry, &call_schedule_entry_from_py>;
template <> struct DefaultArgument<std::vector<Cashflow<double>>> { using type = CouponListArgument; };
template <> struct DefaultArgument<std::vector<CallScheduleEntry>> { using type = CallListArgument; };

template <class Chosen, class Value>
using argument_codec = std::conditional_t<std::is_void_v<Chosen>, typename DefaultArgument<Value>::type, Chosen>;

}  // namespace corvane::py::trades
