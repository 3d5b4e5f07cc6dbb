// The seventeen enumeration classes. Each Traits struct lists the Python variants
// in declaration order (the numbers int() returns) and, where the class converts
// to a native value, the native value of each variant in the same order; Side,
// Frequency, BusinessDayConvention and Request number their variants differently
// from the native enums, and the tables carry that translation.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "enums/enum_class.hpp"
#include "instruments/option_kinds.hpp"
#include "instruments/payment_structure.hpp"
#include "instruments/side.hpp"
#include "quotes/level.hpp"
#include "quotes/quote_enums.hpp"
#include "quotes/scenario.hpp"
#include "requests/request.hpp"
#include "time/business_day_convention.hpp"
#include "time/compounding.hpp"
#include "time/date_generation_rule.hpp"
#include "time/daycounters/day_counter.hpp"
#include "time/frequency.hpp"
#include "time/period.hpp"
#include "volatility/smile_type.hpp"

namespace corvane::py {

// The plainest shape of a Traits struct: with no match, failure or methods, EnumClass supplies its
// name-only matcher and its generic failure message. "bid" gives number 1, and an unknown name
// raises a message that lists Mid, Bid, Ask.
struct LevelTraits {
    static constexpr const char* name = "Level";
    static constexpr const char* qualified_name = "corvane.Level";
    static constexpr const char* doc = "Market quote level used for construction and calibration.";
    // The "\n--\n\n" after the signature is the mark CPython looks for: the part before it becomes
    // __text_signature__ and the rest __doc__. Without it the signature would show up as ordinary
    // doc text.
    static constexpr const char* parse_doc = "parse(s)\n--\n\nParses a quote level from its name (case-insensitive).";
    // The position is the variant number: Mid 0, Bid 1, Ask 2. A name inserted in the middle
    // shifts int() and hash() of those after it. Each name also becomes a class attribute, so it
    // should be a valid Python identifier.
    static constexpr std::array<std::string_view, 3> variants = {"Mid", "Bid", "Ask"};
    // from_py appends the argument's type name directly, hence the trailing space. It is raised
    // for a value that is neither an object of the class nor a str.
    static constexpr const char* refusal = "invalid quote level: expected a quote level enum or string, got ";
    // Must pair with variants position by position: to_native indexes this array with the variant
    // number, and from_native searches it and answers the position. The compiler catches an entry
    // too many but not one too few, since a std::array value-initializes the rest and the missing
    // variant would silently translate to that value.
    static constexpr std::array<Level, 3> natives = {Level::Mid, Level::Bid, Level::Ask};
};

// Declared ahead of SideTraits because the methods table there takes its address; the body needs
// SideClass and so has to come after that alias. Under METH_NOARGS the second parameter is null.
PyObject* side_sign(PyObject* self, PyObject*);

// Brings its own matcher because it accepts words that are not variant names. Both Side.parse()
// and the argument converter go through that matcher, so "Pay" works in either place.
struct SideTraits {
    static constexpr const char* name = "Side";
    static constexpr const char* qualified_name = "corvane.Side";
    static constexpr const char* doc =
        "Direction of a trade's cashflows.\n\n"
        "LongReceive (the default of a Trade) receives what each trade class's help() names\n"
        "(the fixed leg of a Swap, a bond's coupons, an option's payoff); PayShort turns every\n"
        "flow over. Texts read in any letter case: \"LongReceive\", \"Long\", \"Receive\";\n"
        "\"PayShort\", \"Pay\", \"Short\".";
    static constexpr const char* parse_doc =
        "parse(s)\n--\n\nParses a side; accepts `\"LongReceive\"`/`\"Long\"`/`\"Receive\"` and\n"
        "`\"PayShort\"`/`\"Pay\"`/`\"Short\"`.";
    // str() and repr() print these names whatever alias was parsed: Side.parse("Short") answers
    // the one cached object, which prints as PayShort and Side.PayShort.
    static constexpr std::array<std::string_view, 2> variants = {"LongReceive", "PayShort"};
    static constexpr const char* refusal = "invalid side: expected a side enum or string, got ";
    // The native enum numbers its values differently, so casting a variant number to Side would
    // pick the wrong value; go through to_native.
    static constexpr std::array<Side, 2> natives = {Side::LongReceive, Side::PayShort};
    // EnumClass finds this by name at compile time. If it were renamed, the name-only matcher
    // would step in without any error and the aliases would stop working.
    static std::optional<std::uint8_t> match(std::string_view text);
    // Found in the same way; it replaces the generic "expected one of" text.
    static std::string failure(std::string_view text);
    // Has no null entry at its end: build() copies these after parse into its own static list,
    // then adds the reduce entry and the terminator. A null entry here would end the method table
    // early and hide the reduce entry.
    static inline const std::array<PyMethodDef, 1> methods = {{
        {"sign", &side_sign, METH_NOARGS, "sign($self)\n--\n\nCashflow sign: +1 for `LongReceive`, -1 for `PayShort`."},
    }};
};

// Uses the generic matcher, which compares whole names: "compounded" gives 1 and is not mistaken
// for CompoundedThenSimple, which is 4.
struct CompoundingTraits {
    static constexpr const char* name = "Compounding";
    static constexpr const char* qualified_name = "corvane.Compounding";
    static constexpr const char* doc = "Interest compounding convention.";
    static constexpr const char* parse_doc = "parse(s)\n--\n\nParses a compounding convention from its name.";
    static constexpr std::array<std::string_view, 5> variants = {
        "Simple", "Compounded", "Continuous", "SimpleThenCompounded", "CompoundedThenSimple"};
    static constexpr const char* refusal = "invalid compounding: expected a compounding enum or string, got ";
    static constexpr std::array<Compounding, 5> natives = {
        Compounding::Simple, Compounding::Compounded, Compounding::Continuous, Compounding::SimpleThenCompounded,
        Compounding::CompoundedThenSimple};
};

// The variant number is a position, not a count of payments per year: int(Frequency.Monthly) is 7
// and int(Frequency.Quarterly) is 5. Code that wants the native value must translate through
// natives.
struct FrequencyTraits {
    static constexpr const char* name = "Frequency";
    static constexpr const char* qualified_name = "corvane.Frequency";
    static constexpr const char* doc = "Payment / coupon frequency.";
    static constexpr const char* parse_doc = "parse(s)\n--\n\nParses a frequency from its name.";
    // Only these spellings are read, in any letter case: "semiannual" gives 3, but "semi-annual"
    // matches nothing because no character is skipped.
    static constexpr std::array<std::string_view, 13> variants = {
        "NoFrequency", "Once",    "Annual",   "Semiannual", "EveryFourthMonth", "Quarterly",     "Bimonthly",
        "Monthly",     "EveryFourthWeek", "Biweekly", "Weekly", "Daily", "OtherFrequency"};
    static constexpr const char* refusal = "invalid frequency: expected a frequency enum or string, got ";
    // The rows wrap differently from those of variants, so compare by position and not by row:
    // index 4 is EveryFourthMonth and index 8 is EveryFourthWeek in both lists.
    static constexpr std::array<Frequency, 13> natives = {
        Frequency::NoFrequency, Frequency::Once,     Frequency::Annual,          Frequency::Semiannual,
        Frequency::EveryFourthMonth, Frequency::Quarterly, Frequency::Bimonthly, Frequency::Monthly,
        Frequency::EveryFourthWeek,  Frequency::Biweekly,  Frequency::Weekly,    Frequency::Daily,
        Frequency::OtherFrequency};
};

// Declared before the struct because its methods table needs the addresses. In this calling
// convention args holds the positional values followed by the keyword values, nargs counts only
// the positional ones, and kwnames is a tuple of the keyword names, or null when there are none.
PyObject* day_counter_day_count(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* day_counter_year_fraction(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// Adds two methods that compute with the native counter of the object they are called on, so
// natives decides which convention the numbers follow.
struct DayCounterTraits {
    static constexpr const char* name = "DayCounter";
    static constexpr const char* qualified_name = "corvane.DayCounter";
    static constexpr const char* doc = "Day count convention.";
    static constexpr const char* parse_doc = "parse(s)\n--\n\nParses a day counter from its name.";
    // "Thirty360" gives 2 and "Thirty360US" gives 3; the matcher compares lengths first, so the
    // shorter name cannot capture the longer one.
    static constexpr std::array<std::string_view, 6> variants = {"Actual360",   "Actual365",    "Thirty360",
                                                                 "Thirty360US", "ActualActual", "Business252"};
    static constexpr const char* refusal = "invalid day counter: expected a day counter enum or string, got ";
    static constexpr std::array<DayCounter, 6> natives = {DayCounter::Actual360,   DayCounter::Actual365,
                                                          DayCounter::Thirty360,   DayCounter::Thirty360US,
                                                          DayCounter::ActualActual, DayCounter::Business252};
    // PyCFunction takes two parameters and these functions take four, hence the casts;
    // METH_FASTCALL | METH_KEYWORDS tells CPython how to call them. Flags and parameter lists must
    // change together, or the interpreter passes the wrong arguments. A reinterpret_cast is not
    // allowed in a constant expression, which is why the array is const and not constexpr.
    static inline const std::array<PyMethodDef, 2> methods = {{
        {"day_count", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&day_counter_day_count)),
         METH_FASTCALL | METH_KEYWORDS,
         "day_count($self, start, end)\n--\n\nNumber of days between two dates under this convention."},
        {"year_fraction", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&day_counter_year_fraction)),
         METH_FASTCALL | METH_KEYWORDS,
         "year_fraction($self, start, end)\n--\n\nYear fraction between two dates under this convention."},
    }};
};

// Only the plural names are read: "months" gives 2, while "Month" and "M" raise the generic
// failure message.
struct TimeUnitTraits {
    static constexpr const char* name = "TimeUnit";
    static constexpr const char* qualified_name = "corvane.TimeUnit";
    static constexpr const char* doc = "Calendar time unit.";
    static constexpr const char* parse_doc = "parse(s)\n--\n\nParses a time unit from its name.";
    static constexpr std::array<std::string_view, 4> variants = {"Days", "Weeks", "Months", "Years"};
    static constexpr const char* refusal = "invalid time unit: expected a time unit enum or string, got ";
    static constexpr std::array<TimeUnit, 4> natives = {TimeUnit::Days, TimeUnit::Weeks, TimeUnit::Months,
                                                        TimeUnit::Years};
};

// The names are read without spaces: "modifiedfollowing" gives 1, "modified following" matches
// nothing.
struct BusinessDayConventionTraits {
    static constexpr const char* name = "BusinessDayConvention";
    static constexpr const char* qualified_name = "corvane.BusinessDayConvention";
    static constexpr const char* doc = "Business day adjustment convention.";
    static constexpr const char* parse_doc = "parse(s)\n--\n\nParses a convention from its name.";
    static constexpr std::array<std::string_view, 7> variants = {
        "Following",         "ModifiedFollowing", "HalfMonthModifiedFollowing", "Preceding",
        "ModifiedPreceding", "Unadjusted",        "Nearest"};
    // Covers arguments of a wrong type only. A str that names no convention gets the other
    // message, which starts with "invalid BusinessDayConvention" and lists the seven names.
    static constexpr const char* refusal =
        "invalid business day convention: expected a business day convention enum or string, got ";
    // Carries the translation to differently numbered native values: Unadjusted is 5 in Python
    // whatever its native number is, so neither number may be cast to the other.
    static constexpr std::array<BusinessDayConvention, 7> natives = {
        BusinessDayConvention::Following,         BusinessDayConvention::ModifiedFollowing,
        BusinessDayConvention::HalfMonthModifiedFollowing, BusinessDayConvention::Preceding,
        BusinessDayConvention::ModifiedPreceding, BusinessDayConvention::Unadjusted,
        BusinessDayConvention::Nearest};
};

// Several names extend another one, such as CDS and CDS2015 or Twentieth and TwentiethIMM.
// Comparing whole names keeps them apart, so the order of the list does not affect matching.
struct DateGenerationRuleTraits {
    static constexpr const char* name = "DateGenerationRule";
    static constexpr const char* qualified_name = "corvane.DateGenerationRule";
    static constexpr const char* doc = "Schedule date-generation rule.";
    static constexpr const char* parse_doc = "parse(s)\n--\n\n";
    static constexpr std::array<std::string_view, 10> variants = {
        "Backward", "Forward",      "Zero",   "ThirdWednesday", "ThirdWednesdayInclusive",
        "Twentieth", "TwentiethIMM", "OldCDS", "CDS",            "CDS2015"};
    static constexpr const char* refusal =
        "invalid date generation rule: expected a date generation rule enum or string, got ";
    // Follows variants entry by entry, for example index 7 is OldCDS and index 9 is CDS2015 in
    // both.
    static constexpr std::array<DateGenerationRule, 10> natives = {
        DateGenerationRule::Backward,  DateGenerationRule::Forward,      DateGenerationRule::Zero,
        DateGenerationRule::ThirdWednesday, DateGenerationRule::ThirdWednesdayInclusive,
        DateGenerationRule::Twentieth, DateGenerationRule::TwentiethIMM, DateGenerationRule::OldCDS,
        DateGenerationRule::CDS,       DateGenerationRule::CDS2015};
};

// Has its own matcher but no failure text, so an unknown request raises the generic message, which
// lists the eight variant names and not the aliases.
struct RequestTraits {
    static constexpr const char* name = "Request";
    static constexpr const char* qualified_name = "corvane.Request";
    static constexpr const char* doc = "Evaluation request.";
    static constexpr const char* parse_doc = "parse(s)\n--\n\nParses a request from its name.";
    // The alias table in RequestTraits::match stores positions of this list as plain numbers (0,
    // 1, 2, 4 and 7). Inserting or moving a name here without changing that table would quietly
    // send an alias to another request.
    static constexpr std::array<std::string_view, 8> variants = {
        "Value", "YieldToMaturity", "ModifiedDuration", "Sensitivities", "ZSpread", "OAS", "Cashflows", "FairRate"};
    static constexpr const char* refusal = "invalid request: expected a Request enum or string, got ";
    // Used in both directions: requests_from_py indexes it and requests_to_py searches it. The
    // values must be distinct, because the search answers the first match.
    static constexpr std::array<Request, 8> natives = {
        Request::Value,   Request::YieldToMaturity, Request::ModifiedDuration, Request::Sensitivities,
        Request::ZSpread, Request::OAS,             Request::Cashflows,        Request::FairRate};
    // Replaces the generic matcher completely. EnumClass does not try the names again after an
    // empty result, so this function has to test them itself.
    static std::optional<std::uint8_t> match(std::string_view text);
};

// Without a refusal text the class has no argument converter: a call to from_py or native_from_py
// fails to compile on the static_assert. Parsing and the translation to and from native values
// still work.
struct VolatilityTypeTraits {
    static constexpr const char* name = "VolatilityType";
    static constexpr const char* qualified_name = "corvane.VolatilityType";
    static constexpr const char* doc = "Quotation convention of a volatility.";
    static constexpr const char* parse_doc = "parse(s)\n--\n\nParses a volatility type from its name.";
    static constexpr std::array<std::string_view, 2> variants = {"Black", "Normal"};
    static constexpr std::array<VolatilityType, 2> natives = {VolatilityType::Black, VolatilityType::Normal};
};

// Also has no refusal, so C++ code cannot use the argument converter until one is added;
// SmileType.parse() reads the names as usual.
struct SmileTypeTraits {
    static constexpr const char* name = "SmileType";
    static constexpr const char* qualified_name = "corvane.SmileType";
    static constexpr const char* doc = "Smile axis of a volatility surface or cube.";
    static constexpr const char* parse_doc = "parse(s)\n--\n\nParses a smile type from its name.";
    static constexpr std::array<std::string_view, 3> variants = {"Strike", "Delta", "LogMoneyness"};
    static constexpr std::array<SmileType, 3> natives = {SmileType::Strike, SmileType::Delta,
                                                         SmileType::LogMoneyness};
};

// Both names are read in any letter case, "relative" giving 1. The number only identifies the
// variant; how a shock is applied is left to the code that receives the native value.
struct ScenarioTypeTraits {
    static constexpr const char* name = "ScenarioType";
    static constexpr const char* qualified_name = "corvane.ScenarioType";
    static constexpr const char* doc = "How a scenario shock is applied to a quote value.";
    static constexpr const char* parse_doc = "parse(s)\n--\n\nParses a scenario type from its name.";
    static constexpr std::array<std::string_view, 2> variants = {"Absolute", "Relative"};
    static constexpr const char* refusal = "invalid scenario type: expected a scenario type enum or string, got ";
    static constexpr std::array<ScenarioType, 2> natives = {ScenarioType::Absolute, ScenarioType::Relative};
};

// Call is 0 and Put is 1, so the number is not a payoff sign and should not be used as one in
// arithmetic.
struct OptionTypeTraits {
    static constexpr const char* name = "OptionType";
    static constexpr const char* qualified_name = "corvane.OptionType";
    static constexpr const char* doc = "European option payoff direction (equity and FX options).";
    static constexpr const char* parse_doc = "parse(s)\n--\n\nParses an option type from its name.";
    static constexpr std::array<std::string_view, 2> variants = {"Call", "Put"};
    static constexpr const char* refusal = "invalid option type: expected a option type enum or string, got ";
    static constexpr std::array<OptionType, 2> natives = {OptionType::Call, OptionType::Put};
};

// The slash appears only in the message texts; the class itself is CapFloorType, and that is the
// name its parse failure shows.
struct CapFloorTypeTraits {
    static constexpr const char* name = "CapFloorType";
    static constexpr const char* qualified_name = "corvane.CapFloorType";
    static constexpr const char* doc = "Cap or floor direction.";
    static constexpr const char* parse_doc = "parse(s)\n--\n\nParses a cap/floor type from its name.";
    static constexpr std::array<std::string_view, 2> variants = {"Cap", "Floor"};
    static constexpr const char* refusal = "invalid cap/floor type: expected a cap/floor type enum or string, got ";
    static constexpr std::array<CapFloorType, 2> natives = {CapFloorType::Cap, CapFloorType::Floor};
};

// A class apart from CapFloorType although both have two variants: comparing objects of different
// classes answers NotImplemented, so CapletFloorletType.Caplet and CapFloorType.Cap are unequal
// even though both are number 0. "Cap" is not read as "Caplet" either.
struct CapletFloorletTypeTraits {
    static constexpr const char* name = "CapletFloorletType";
    static constexpr const char* qualified_name = "corvane.CapletFloorletType";
    static constexpr const char* doc = "Caplet or floorlet payoff direction.";
    static constexpr const char* parse_doc = "parse(s)\n--\n\nParses a caplet/floorlet type from its name.";
    static constexpr std::array<std::string_view, 2> variants = {"Caplet", "Floorlet"};
    static constexpr const char* refusal =
        "invalid caplet/floorlet type: expected a caplet/floorlet type enum or string, got ";
    static constexpr std::array<CapletFloorletType, 2> natives = {CapletFloorletType::Caplet,
                                                                  CapletFloorletType::Floorlet};
};

// Variant names are scoped to their class: Zero is number 3 here and number 2 in
// DateGenerationRule, and the two objects do not compare equal.
struct PaymentStructureTraits {
    static constexpr const char* name = "PaymentStructure";
    static constexpr const char* qualified_name = "corvane.PaymentStructure";
    static constexpr const char* doc = "Amortization structure of a leg.";
    static constexpr const char* parse_doc = "parse(s)\n--\n\nParses a payment structure from its name.";
    static constexpr std::array<std::string_view, 5> variants = {"Bullet", "EqualPayments", "EqualRedemptions",
                                                                 "Zero", "Other"};
    static constexpr const char* refusal =
        "invalid payment structure: expected a payment structure enum or string, got ";
    static constexpr std::array<PaymentStructure, 5> natives = {
        PaymentStructure::Bullet, PaymentStructure::EqualPayments, PaymentStructure::EqualRedemptions,
        PaymentStructure::Zero, PaymentStructure::Other};
};

// Accepts only the two full names, so "pay" and "receive", which Side reads, are refused here.
// Payer is 0 and Receiver is 1, the opposite order to Side, where the receiving variant comes
// first; the numbers of the two classes must not be mixed.
struct SwaptionTypeTraits {
    static constexpr const char* name = "SwaptionType";
    static constexpr const char* qualified_name = "corvane.SwaptionType";
    static constexpr const char* doc = "Payer or receiver European swaption.";
    static constexpr const char* parse_doc = "parse(s)\n--\n\n";
    static constexpr std::array<std::string_view, 2> variants = {"Payer", "Receiver"};
    static constexpr const char* refusal = "invalid swaption type: expected a swaption type enum or string, got ";
    static constexpr std::array<SwaptionType, 2> natives = {SwaptionType::Payer, SwaptionType::Receiver};
};

using LevelClass = EnumClass<LevelTraits>;
using SideClass = EnumClass<SideTraits>;
using CompoundingClass = EnumClass<CompoundingTraits>;
using FrequencyClass = EnumClass<FrequencyTraits>;
using DayCounterClass = EnumClass<DayCounterTraits>;
using TimeUnitClass = EnumClass<TimeUnitTraits>;
using BusinessDayConventionClass = EnumClass<BusinessDayConventionTraits>;
using DateGenerationRuleClass = EnumClass<DateGenerationRuleTraits>;
using RequestClass = EnumClass<RequestTraits>;
using VolatilityTypeClass = EnumClass<VolatilityTypeTraits>;
using SmileTypeClass = EnumClass<SmileTypeTraits>;
using ScenarioTypeClass = EnumClass<ScenarioTypeTraits>;
using OptionTypeClass = EnumClass<OptionTypeTraits>;
using CapFloorTypeClass = EnumClass<CapFloorTypeTraits>;
using CapletFloorletTypeClass = EnumClass<CapletFloorletTypeTraits>;
using PaymentStructureClass = EnumClass<PaymentStructureTraits>;
using SwaptionTypeClass = EnumClass<SwaptionTypeTraits>;

// The elements of a request list (already extracted as a list by the binding
// layer), each a Request or its name, as native codes in order. The first element
// that does not convert raises its CorvaneError.
std::vector<Request> requests_from_py(nanobind::handle list);

// Native requests as a list of the cached Request objects.
nanobind::list requests_to_py(const std::vector<Request>& requests);

}  // namespace corvane::py
