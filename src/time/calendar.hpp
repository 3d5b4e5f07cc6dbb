// Calendar: the one value type behind every business-day calendar. It answers
// whether a date is a business day, adjusts dates under a BusinessDayConvention,
// advances by business days or periods, counts and lists business days and
// holidays, and converts to and from its name.
//
// Every calendar carries a precomputed business-day table (bitset, rank and select
// arrays) over the years of the Easter table, built once per built-in rule and
// shared by all values of that kind; a joint calendar, or one with override dates,
// combines its members' tables when it is made. Queries inside the table's years
// are constant time per date; dates outside it fall back to evaluating the rules.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors/result.hpp"
#include "time/business_day_convention.hpp"
#include "time/calendars/brazil.hpp"
#include "time/calendars/chile.hpp"
#include "time/calendars/united_kingdom.hpp"
#include "time/calendars/united_states.hpp"
#include "time/date.hpp"
#include "time/period.hpp"

namespace corvane {

class BusinessDayTable;

enum class JointCalendarRule : std::uint8_t {
    JoinHolidays = 0,      // a holiday of any member is a holiday
    JoinBusinessDays = 1,  // a business day of any member is a business day
};

std::string_view name(JointCalendarRule rule);
std::string_view name(UnitedStatesMarket market);
std::string_view name(BrazilMarket market);
std::string_view name(ChileMarket market);
std::string_view name(UnitedKingdomMarket market);

// Dates a calendar treats specially, consulted before its rule: an extra holiday
// is never a business day; an extra business day always is (unless also an extra
// holiday).
struct HolidayOverrides {
    std::set<Date> extra_holidays;
    std::set<Date> extra_business_days;

    bool empty() const { return extra_holidays.empty() && extra_business_days.empty(); }
    friend bool operator==(const HolidayOverrides&, const HolidayOverrides&) = default;
};

class Calendar {
public:
    enum class Kind : std::uint8_t {
        NullCalendar = 0,
        WeekendsOnly = 1,
        TARGET = 2,
        UnitedStates = 3,
        Brazil = 4,
        Chile = 5,
        UnitedKingdom = 6,
        Japan = 7,
        JointCalendar = 8,
    };

    // NullCalendar: every day is a business day.
    Calendar();
    static Calendar null_calendar();
    static Calendar weekends_only();
    static Calendar target();
    static Calendar united_states(UnitedStatesMarket market);
    static Calendar brazil(BrazilMarket market);
    static Calendar chile(ChileMarket market = ChileMarket::SSE);
    static Calendar united_kingdom(UnitedKingdomMarket market = UnitedKingdomMarket::Settlement);
    static Calendar japan();
    // Fewer than two members: InvalidValue "JointCalendar requires at least two calendars".
    static Result<Calendar> joint(std::vector<Calendar> members, JointCalendarRule rule);

    // Exactly the texts `name()` produces; see calendar.cpp for the joint grammar.
    // InvalidValue "Invalid calendar: <text>" or "Invalid joint calendar: <text>".
    static Result<Calendar> from_str(std::string_view text);

    // A copy with its own override sets replaced (members keep theirs).
    Calendar with_overrides(HolidayOverrides overrides) const;

    Kind kind() const { return kind_; }
    // The market byte of UnitedStates, Brazil, Chile and UnitedKingdom (0 otherwise).
    UnitedStatesMarket united_states_market() const { return static_cast<UnitedStatesMarket>(market_); }
    BrazilMarket brazil_market() const { return static_cast<BrazilMarket>(market_); }
    JointCalendarRule joint_rule() const { return rule_; }
    const std::vector<Calendar>& members() const { return members_; }
    const HolidayOverrides& overrides() const { return overrides_; }

    // "TARGET", "UnitedStates(Sofr)", "JointCalendar(JoinHolidays,TARGET,Japan)".
    std::string name() const;

    bool is_business_day(Date date) const;
    bool is_holiday(Date date) const { return !is_business_day(date); }

    // The null date is an internal fault "null date" for these three.
    Date adjust(Date date, BusinessDayConvention convention) const;
    Date advance(Date date, std::int32_t n, TimeUnit unit, BusinessDayConvention convention,
                 bool end_of_month) const;
    // True when the first business day after the date lies in a later month.
    bool is_end_of_month(Date date) const;

    // Business days between the two dates; `from` counts only with include_first and
    // `to` only with include_last, whichever is earlier; negative when to < from.
    std::int64_t business_days_between(Date from, Date to, bool include_first,
                                       bool include_last) const;
    // Non-business days in [from, to], ascending; weekend days of the calendar only
    // with include_weekends.
    std::vector<Date> holiday_list(Date from, Date to, bool include_weekends) const;
    // Business days in [from, to], ascending.
    std::vector<Date> business_day_list(Date from, Date to) const;

    friend bool operator==(const Calendar& a, const Calendar& b);

private:
    Calendar(Kind kind, std::uint8_t market);

    // Saturday and Sunday, except for NullCalendar; joint calendars combine their
    // members' weekends by the rule.
    bool is_weekend(Date date) const;
    bool rule_is_business_day(Date date) const;
    bool slow_is_business_day(Date date) const;
    Date next_business_day(Date date) const;      // on or after
    Date previous_business_day(Date date) const;  // on or before
    std::int64_t count_business_days(Date first, Date last) const;  // closed range

    Kind kind_ = Kind::NullCalendar;
    std::uint8_t market_ = 0;
    JointCalendarRule rule_ = JointCalendarRule::JoinHolidays;
    bool has_weekend_ = false;
    std::vector<Calendar> members_;
    HolidayOverrides overrides_;
    std::shared_ptr<const BusinessDayTable> table_;
};

std::ostream& operator<<(std::ostream& out, const Calendar& calendar);

}  // namespace corvane
