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

// A codec reads its parameter's type where the object is made; its value rule
// (`Check`, raising ValueError), when it has one, is held where a conversion reads
// the value (TradeClass::check_terms), so that an object keeps whatever number or
// date it was given and a valuation refuses what it cannot value.
template <class Value>
using ValueRule = void (*)(const Value&, const ArgumentContext&);

// A parameter read by the binding layer's typed extraction in the first pass; its
// failure keeps the binding layer's error with the parameter's note. None is
// refused like any other value of the wrong type.
template <class Value, Value (*Extract)(PyObject*, const ArgumentContext&), ValueRule<Value> Check = nullptr>
struct TypedArgument {
    using Held = Value;
    static constexpr bool converts = false;
    static constexpr bool none_is_absent = false;
    static constexpr ValueRule<Value> rule = Check;
    static Held take(PyObject* value, const ArgumentContext& context) { return Extract(value, context); }
    static Value convert(Held&& held, const ArgumentContext&) { return std::move(held); }
};

// A flexible parameter, converted in the class's conversion order by its converter,
// whose CorvaneError passes without a note.
template <class Value, Value (*Convert)(PyObject*, const ArgumentContext&), ValueRule<Value> Check = nullptr>
struct ConvertedArgument {
    using Held = PyObject*;  // borrowed from the call
    static constexpr bool converts = true;
    static constexpr bool none_is_absent = true;
    static constexpr ValueRule<Value> rule = Check;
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
// A strike in any of its forms, a truth value refused as `number` refuses it.
Strike strike(PyObject* value, const ArgumentContext& context);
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

// The value rules, each raising ValueError naming the class, the parameter and the
// identifier.
namespace rule {

// "<Class> <parameter> must be finite, got <value> (identifier '<id>')" for NaN and
// infinities.
void finite(const double& number, const ArgumentContext& context);
// An amount of the instrument (a notional): finite and not below zero, the direction
// being the Trade's side. "position amounts must be finite and non-negative; use
// side for direction: <Class> <parameter> is <value> (identifier '<id>'); ..."
// otherwise, in the words Trade uses for its own amounts.
void amount(const double& number, const ArgumentContext& context);
// A bond's face amount: an amount above zero, as a bond with no principal has no
// price, yield or spread. "<Class> <parameter> must be > 0, got 0 (identifier
// '<id>'); ..." for zero, the amount's refusal otherwise.
void face_amount(const double& number, const ArgumentContext& context);
// Finite and in `Range`: "... must be finite, got ..." or "<Class> <parameter> must
// be <range>, got <value> (identifier '<id>')".
void in_range(const NumberRange& range, double number, const ArgumentContext& context);
template <const NumberRange& Range>
void ranged(const double& number, const ArgumentContext& context) {
    in_range(Range, number, context);
}
// Finite and above zero (a contract rate, a contract size): "... must be finite,
// got ..." or "... must be positive, got ...".
void positive(const double& number, const ArgumentContext& context);
// Each number finite: "<Class> <parameter> must be finite, got <value> at position
// <i> (identifier '<id>')".
void finite_numbers(const std::vector<double>& numbers, const ArgumentContext& context);
// A strike whose number is finite: "<Class> strike must be finite, got <value>
// (identifier '<id>')".
void finite_strike(const Strike& strike, const ArgumentContext& context);
// The same, and a strike given as a number (an absolute strike) above zero, as a
// price is: "<Class> strike must be > 0, got <value> (identifier '<id>')".
void positive_strike(const Strike& strike, const ArgumentContext& context);

}  // namespace rule

// ValueError "<Class> <end_key> must be after start_date <start>, got <end> (identifier
// '<id>')": a product that ends on or before its start has no period to value.
void check_period_order(const char* class_name, std::string_view identifier, Date start, const char* end_key,
                        Date end);

using TextArgument = TypedArgument<std::string, &read::text>;
using NumberArgument = TypedArgument<double, &read::number>;
using FiniteNumberArgument = TypedArgument<double, &read::number, &rule::finite>;
// The codecs of an amount of an instrument: a conversion refuses a negative amount,
// naming its class and field; the native builders hold the same rule.
using AmountArgument = TypedArgument<double, &read::number, &rule::amount>;
using FaceAmountArgument = TypedArgument<double, &read::number, &rule::face_amount>;
using PositiveNumberArgument = TypedArgument<double, &read::number, &rule::positive>;
template <const NumberRange& Range>
using RangedNumberArgument = TypedArgument<double, &read::number, &rule::ranged<Range>>;
using FlagArgument = TypedArgument<bool, &read::flag>;
using NumberListArgument = TypedArgument<std::vector<double>, &read::numbers>;
using FiniteNumberListArgument = TypedArgument<std::vector<double>, &read::numbers, &rule::finite_numbers>;
using FiniteStrikeArgument = ConvertedArgument<Strike, &read::strike, &rule::finite_strike>;
using PositiveStrikeArgument = ConvertedArgument<Strike, &read::strike, &rule::positive_strike>;
using CreditIndexArgument = ConvertedArgument<MarketIndex, &read::credit_index>;
template <class Class, class Native>
using EnumArgument = ConvertedArgument<Native, &read::enumeration<Class, Native>>;

// The argument codec of a member type, unless a field names another. Every number
// of a trade's terms must be finite to be valued: a conversion refuses NaN and
// infinities, naming the class, the parameter and the identifier. (A class whose own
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
