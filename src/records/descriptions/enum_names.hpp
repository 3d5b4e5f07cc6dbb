// The names under which records read and write the enumerations without data, in
// declaration order (the order of every "unknown variant" message).
#pragma once

#include <array>
#include <string_view>

#include "indices/currency.hpp"
#include "math/interpolation/interpolator.hpp"
#include "quotes/quote_enums.hpp"
#include "quotes/scenario.hpp"
#include "records/description.hpp"
#include "time/compounding.hpp"
#include "time/daycounters/day_counter.hpp"
#include "time/frequency.hpp"

namespace corvane::records {

// Specialising this template with a `variants` member is what makes a type satisfy the
// UnitEnumeration concept.
template <>
struct UnitVariants<Currency> {
    static constexpr std::string_view name = "Currency";
    // The size must equal the number of entries: 25 here, six rows of four plus one. A longer list
    // does not compile, but a shorter one does, and it leaves trailing entries with an empty name
    // and the enumeration's zero value.
    static constexpr std::array<NamedVariant<Currency>, 25> variants{{
        {"USD", Currency::USD}, {"EUR", Currency::EUR}, {"JPY", Currency::JPY}, {"ZAR", Currency::ZAR},
        {"CLP", Currency::CLP}, {"CLF", Currency::CLF}, {"CHF", Currency::CHF}, {"BRL", Currency::BRL},
        {"COP", Currency::COP}, {"MXN", Currency::MXN}, {"AUD", Currency::AUD}, {"CAD", Currency::CAD},
        {"CNY", Currency::CNY}, {"GBP", Currency::GBP}, {"NZD", Currency::NZD}, {"NOK", Currency::NOK},
        {"SEK", Currency::SEK}, {"PEN", Currency::PEN}, {"CNH", Currency::CNH}, {"INR", Currency::INR},
        {"TWD", Currency::TWD}, {"HKD", Currency::HKD}, {"KRW", Currency::KRW}, {"DKK", Currency::DKK},
        {"IDR", Currency::IDR},
    }};
};

template <>
struct UnitVariants<DayCounter> {
    static constexpr std::string_view name = "DayCounter";
    // Thirty360 and Thirty360US are separate variants with separate texts. The Actual360 default
    // of the curve descriptions is set as a value, not looked up by name, so changing a text here
    // alters what documents must say but not that default.
    static constexpr std::array<NamedVariant<DayCounter>, 6> variants{{
        {"Actual360", DayCounter::Actual360},
        {"Actual365", DayCounter::Actual365},
        {"Thirty360", DayCounter::Thirty360},
        {"Thirty360US", DayCounter::Thirty360US},
        {"ActualActual", DayCounter::ActualActual},
        {"Business252", DayCounter::Business252},
    }};
};

template <>
struct UnitVariants<Compounding> {
    static constexpr std::string_view name = "Compounding";
    // Nothing ties a text to its value at compile time, so a swapped pair, easily made with the
    // last two entries, would still build and exchange their meanings on reading and writing.
    static constexpr std::array<NamedVariant<Compounding>, 5> variants{{
        {"Simple", Compounding::Simple},
        {"Compounded", Compounding::Compounded},
        {"Continuous", Compounding::Continuous},
        {"SimpleThenCompounded", Compounding::SimpleThenCompounded},
        {"CompoundedThenSimple", Compounding::CompoundedThenSimple},
    }};
};

// Read as the count its name stands for; a count without a name is written as
// "NoFrequency".
template <>
struct UnitVariants<Frequency> {
    static constexpr std::string_view name = "Frequency";
    // Quarterly is also what a credit curve's premium frequency becomes when its key is missing.
    static constexpr std::array<NamedVariant<Frequency>, 13> variants{{
        {"NoFrequency", Frequency::NoFrequency},
        {"Once", Frequency::Once},
        {"Annual", Frequency::Annual},
        {"Semiannual", Frequency::Semiannual},
        {"EveryFourthMonth", Frequency::EveryFourthMonth},
        {"Quarterly", Frequency::Quarterly},
        {"Bimonthly", Frequency::Bimonthly},
        {"Monthly", Frequency::Monthly},
        {"EveryFourthWeek", Frequency::EveryFourthWeek},
        {"Biweekly", Frequency::Biweekly},
        {"Weekly", Frequency::Weekly},
        {"Daily", Frequency::Daily},
        {"OtherFrequency", Frequency::OtherFrequency},
    }};
};

template <>
struct UnitVariants<Interpolator> {
    static constexpr std::string_view name = "Interpolator";
    // Both curve descriptions fall back to LogLinear when the key is missing; any other method has
    // to be named in the document.
    static constexpr std::array<NamedVariant<Interpolator>, 3> variants{{
        {"Linear", Interpolator::Linear},
        {"LogLinear", Interpolator::LogLinear},
        {"CubicSpline", Interpolator::CubicSpline},
    }};
};

template <>
struct UnitVariants<ExtrapolationPolicy> {
    static constexpr std::string_view name = "ExtrapolationPolicy";
    // Separate from the `enable_extrapolation` field of the curve configurations, which defaults
    // to true and does not use these names.
    static constexpr std::array<NamedVariant<ExtrapolationPolicy>, 2> variants{{
        {"Reject", ExtrapolationPolicy::Reject},
        {"Flat", ExtrapolationPolicy::Flat},
    }};
};

template <>
struct UnitVariants<VolatilityType> {
    static constexpr std::string_view name = "VolatilityType";
    // Entries are name first, then value, as NamedVariant declares its members.
    static constexpr std::array<NamedVariant<VolatilityType>, 2> variants{{
        {"Black", VolatilityType::Black},
        {"Normal", VolatilityType::Normal},
    }};
};

template <>
struct UnitVariants<ScenarioType> {
    static constexpr std::string_view name = "ScenarioType";
    // A scenario has no default for its type: the description requires the key, so one of these
    // two has to be given.
    static constexpr std::array<NamedVariant<ScenarioType>, 2> variants{{
        {"Absolute", ScenarioType::Absolute},
        {"Relative", ScenarioType::Relative},
    }};
};

}  // namespace corvane::records
