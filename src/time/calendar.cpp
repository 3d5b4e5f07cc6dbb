/*
 * Decides which days are business days, and from that moves, counts and lists dates. A calendar
 * holds a shared bit table over a fixed range of serials, with its rule, members and overrides
 * already folded in, and queries inside the range read that table. Outside it they go to the
 * override sets and then the rule, so both routes have to keep the same precedence. from_str reads
 * back the texts that name writes, nested joint calendars included.
 */
#include "time/calendar.hpp"

#include <algorithm>
#include <cstdlib>

#include "foundation/errors/internal_fault.hpp"
#include "foundation/text/readable_text.hpp"
#include "time/calendars/business_day_table.hpp"
#include "time/calendars/japan.hpp"
#include "time/calendars/target.hpp"
#include "time/calendars/traits.hpp"

namespace corvane {
namespace {

using Kind = Calendar::Kind;

template <class Rule>
std::shared_ptr<const BusinessDayTable> make_table(Rule rule) {
    return std::make_shared<const BusinessDayTable>(BusinessDayTable::from_rule(rule));
}

bool is_saturday_or_sunday(Date date) {
    const std::chrono::weekday weekday = date.weekday();
    return weekday == std::chrono::Saturday || weekday == std::chrono::Sunday;
}

// Works out one day directly from the rule, both to fill the tables and to answer for dates
// outside their range.
bool builtin_rule(Kind kind, std::uint8_t market, Date date) {
    switch (kind) {
        case Kind::NullCalendar:
            return true;
        case Kind::WeekendsOnly:
            return !is_saturday_or_sunday(date);
        case Kind::TARGET:
            return target_is_business_day(date);
        case Kind::UnitedStates:
            return united_states_is_business_day(static_cast<UnitedStatesMarket>(market), date);
        case Kind::Brazil:
            return brazil_is_business_day(static_cast<BrazilMarket>(market), date);
        case Kind::Chile:
            return chile_is_business_day(date);
        case Kind::UnitedKingdom:
            return united_kingdom_is_business_day(date);
        case Kind::Japan:
            return japan_is_business_day(date);
        case Kind::JointCalendar:
            break;
    }
    throw InternalFault("joint calendar has no rule of its own");
}

// The table of a built-in rule, built on first use and shared by every calendar of
// that rule. The United States markets other than Sofr share one rule.
std::shared_ptr<const BusinessDayTable> builtin_table(Kind kind, std::uint8_t market) {
    auto rule = [kind, market](Date date) { return builtin_rule(kind, market, date); };
    switch (kind) {
        case Kind::NullCalendar: {
            // Each case has its own static, set once by the first call. A static shared between
            // kinds would keep the rule of whichever came first.
            static const auto table = make_table(rule);
            return table;
        }
        case Kind::WeekendsOnly: {
            static const auto table = make_table(rule);
            return table;
        }
        case Kind::TARGET: {
            static const auto table = make_table(rule);
            return table;
        }
        case Kind::UnitedStates: {
            // Sofr needs its own static for the same reason. The common table names Settlement
            // outright, so it does not depend on which market asked first.
            if (static_cast<UnitedStatesMarket>(market) == UnitedStatesMarket::Sofr) {
                static const auto sofr = make_table(rule);
                return sofr;
            }
            static const auto common = make_table([](Date date) {
                return united_states_is_business_day(UnitedStatesMarket::Settlement, date);
            });
            return common;
        }
        case Kind::Brazil: {
            if (static_cast<BrazilMarket>(market) == BrazilMarket::Exchange) {
                static const auto exchange = make_table(rule);
                return exchange;
            }
            static const auto settlement = make_table(rule);
            return settlement;
        }
        case Kind::Chile: {
            static const auto table = make_table(rule);
            return table;
        }
        case Kind::UnitedKingdom: {
            static const auto table = make_table(rule);
            return table;
        }
        case Kind::Japan: {
            static const auto table = make_table(rule);
            return table;
        }
        case Kind::JointCalendar:
            break;
    }
    throw InternalFault("joint calendar has no built-in table");
}

bool same_month(Date a, Date b) {
    const CivilDay x = civil_day(a), y = civil_day(b);
    return x.year == y.year && x.month == y.month;
}

void require_date(Date date) { CORVANE_ASSERT(!date.is_null(), "null date"); }

}  // namespace

// parse_joint compares with these spellings as literals of its own, so a change here has to be
// made there too.
std::string_view name(JointCalendarRule rule) {
    return rule == JointCalendarRule::JoinHolidays ? "JoinHolidays" : "JoinBusinessDays";
}

std::string_view name(UnitedStatesMarket market) {
    switch (market) {
        case UnitedStatesMarket::Settlement: return "Settlement";
        case UnitedStatesMarket::LiborImpact: return "LiborImpact";
        case UnitedStatesMarket::Nyse: return "Nyse";
        case UnitedStatesMarket::GovernmentBond: return "GovernmentBond";
        case UnitedStatesMarket::Nerc: return "Nerc";
        case UnitedStatesMarket::FederalReserve: return "FederalReserve";
        case UnitedStatesMarket::Sofr: return "Sofr";
    }
    return "";
}

std::string_view name(BrazilMarket market) {
    return market == BrazilMarket::Exchange ? "Exchange" : "Settlement";
}

std::string_view name(ChileMarket) { return "SSE"; }

std::string_view name(UnitedKingdomMarket) { return "Settlement"; }

// ---- construction ----

Calendar::Calendar() : Calendar(Kind::NullCalendar, 0) {}

// Not for JointCalendar, on which builtin_table throws; joint starts from a null calendar and
// fills in the fields itself.
Calendar::Calendar(Kind kind, std::uint8_t market)
    : kind_(kind),
      market_(market),
      has_weekend_(kind != Kind::NullCalendar),
      table_(builtin_table(kind, market)) {}

Calendar Calendar::null_calendar() { return Calendar(Kind::NullCalendar, 0); }
Calendar Calendar::weekends_only() { return Calendar(Kind::WeekendsOnly, 0); }
Calendar Calendar::target() { return Calendar(Kind::TARGET, 0); }
Calendar Calendar::united_states(UnitedStatesMarket market) {
    return Calendar(Kind::UnitedStates, static_cast<std::uint8_t>(market));
}
Calendar Calendar::brazil(BrazilMarket market) {
    return Calendar(Kind::Brazil, static_cast<std::uint8_t>(market));
}
Calendar Calendar::chile(ChileMarket market) {
    return Calendar(Kind::Chile, static_cast<std::uint8_t>(market));
}
Calendar Calendar::united_kingdom(UnitedKingdomMarket market) {
    return Calendar(Kind::UnitedKingdom, static_cast<std::uint8_t>(market));
}
Calendar Calendar::japan() { return Calendar(Kind::Japan, 0); }

namespace {

// The business days of a calendar with its members and overrides folded in.
std::shared_ptr<const BusinessDayTable> effective_table(
    const std::shared_ptr<const BusinessDayTable>& base, const std::vector<Calendar>& members,
    JointCalendarRule rule, const std::vector<const BusinessDayTable*>& member_tables,
    const HolidayOverrides& overrides) {
    // Nothing to fold in, so the built-in table stays shared. Joint calendars have members and go
    // on, which is why their base may be null.
    if (members.empty() && overrides.empty()) return base;
    std::vector<std::uint64_t> bits;
    if (members.empty()) {
        bits = base->bits();
    } else {
        // Starts from a copy of the first member's bits. The member tables already carry the
        // members' own overrides, so those count in the joint calendar.
        bits = member_tables.front()->bits();
        for (std::size_t m = 1; m < member_tables.size(); ++m) {
            const auto& other = member_tables[m]->bits();
            for (std::size_t w = 0; w < bits.size(); ++w) {
                // A set bit is a business day. JoinHolidays keeps a day only when all members
                // work, JoinBusinessDays when at least one does: 1011 and 1101 give 1001 under the
                // first rule and 1111 under the second.
                bits[w] = rule == JointCalendarRule::JoinHolidays ? (bits[w] & other[w])
                                                                  : (bits[w] | other[w]);
            }
        }
    }
    const std::int32_t begin = BusinessDayTable::begin_serial();
    // Business days are set first and holidays cleared after, so a date in both sets ends as a
    // holiday, as it does in slow_is_business_day. Dates outside the range have no bit and are
    // left to that function.
    for (Date date : overrides.extra_business_days) {
        if (BusinessDayTable::covers(date.serial())) BusinessDayTable::set_bit(bits, date.serial() - begin);
    }
    for (Date date : overrides.extra_holidays) {
        if (BusinessDayTable::covers(date.serial())) BusinessDayTable::clear_bit(bits, date.serial() - begin);
    }
    return std::make_shared<const BusinessDayTable>(std::move(bits));
}

}  // namespace

Result<Calendar> Calendar::joint(std::vector<Calendar> members, JointCalendarRule rule) {
    // effective_table relies on this check: with no members and no overrides it would return the
    // null base.
    if (members.size() < 2) {
        return CoreError::invalid_value("JointCalendar requires at least two calendars");
    }
    Calendar joint;
    joint.kind_ = Kind::JointCalendar;
    joint.rule_ = rule;
    const bool any_weekend = std::any_of(members.begin(), members.end(),
                                         [](const Calendar& c) { return c.has_weekend_; });
    const bool all_weekend = std::all_of(members.begin(), members.end(),
                                         [](const Calendar& c) { return c.has_weekend_; });
    // Weekends follow the rule of the days. TARGET joined with the null calendar has weekends
    // under JoinHolidays and none under JoinBusinessDays.
    joint.has_weekend_ = rule == JointCalendarRule::JoinHolidays ? any_weekend : all_weekend;
    std::vector<const BusinessDayTable*> tables;
    for (const Calendar& member : members) tables.push_back(member.table_.get());
    joint.table_ = effective_table(nullptr, members, rule, tables, joint.overrides_);
    // The move comes last because effective_table still reads the members.
    joint.members_ = std::move(members);
    return joint;
}

// Gives a copy whose overrides replace the earlier ones instead of adding to them; this calendar
// is unchanged.
Calendar Calendar::with_overrides(HolidayOverrides overrides) const {
    Calendar copy = *this;
    copy.overrides_ = std::move(overrides);
    std::vector<const BusinessDayTable*> tables;
    for (const Calendar& member : members_) tables.push_back(member.table_.get());
    // Starts again from the built-in table and not from table_, which may still hold the bits of
    // earlier overrides.
    const auto base = kind_ == Kind::JointCalendar ? nullptr : builtin_table(kind_, market_);
    copy.table_ = effective_table(base, members_, rule_, tables, copy.overrides_);
    return copy;
}

// ---- names ----

std::string Calendar::name() const {
    switch (kind_) {
        case Kind::NullCalendar: return "NullCalendar";
        case Kind::WeekendsOnly: return "WeekendsOnly";
        case Kind::TARGET: return "TARGET";
        case Kind::UnitedStates:
            return "UnitedStates(" + std::string(corvane::name(united_states_market())) + ")";
        case Kind::Brazil: return "Brazil(" + std::string(corvane::name(brazil_market())) + ")";
        case Kind::Chile: return "Chile(SSE)";
        case Kind::UnitedKingdom: return "UnitedKingdom(Settlement)";
        case Kind::Japan: return "Japan";
        case Kind::JointCalendar: {
            // Members are written by the same function, so joints nest. No space follows a comma,
            // because parse_joint does not trim its pieces. Overrides do not appear in the text.
            std::string text = "JointCalendar(" + std::string(corvane::name(rule_));
            for (const Calendar& member : members_) text += "," + member.name();
            return text + ")";
        }
    }
    return "";
}

namespace {

Result<Calendar> parse_joint(std::string_view text) {
    constexpr std::string_view prefix = "JointCalendar(";
    auto malformed = [&] {
        return CoreError::invalid_value("Invalid joint calendar: '" + readable_text(text) + "'");
    };
    if (text.size() == prefix.size() || text.back() != ')') return malformed();
    const std::string_view inner = text.substr(prefix.size(), text.size() - prefix.size() - 1);

    // Split at the commas outside parentheses, so that joint members nest.
    std::vector<std::string_view> pieces;
    // For JoinHolidays,TARGET,JointCalendar(JoinBusinessDays,Japan,Brazil(Exchange)) the commas at
    // depth 0 give three pieces, and the inner joint stays whole.
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] == '(') {
            ++depth;
        } else if (inner[i] == ')') {
            // Nothing is open here; without this test the depth would go negative and a later
            // opening parenthesis could balance it.
            if (depth == 0) return malformed();
            --depth;
        } else if (inner[i] == ',' && depth == 0) {
            pieces.push_back(inner.substr(start, i - start));
            start = i + 1;
        }
    }
    if (depth != 0) return malformed();
    pieces.push_back(inner.substr(start));

    JointCalendarRule rule;
    if (pieces.front() == "JoinHolidays") {
        rule = JointCalendarRule::JoinHolidays;
    } else if (pieces.front() == "JoinBusinessDays") {
        rule = JointCalendarRule::JoinBusinessDays;
    } else {
        return malformed();
    }
    std::vector<Calendar> members;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        // from_str calls back into parse_joint for a nested joint. An empty piece, as after a
        // trailing comma, matches no name and is refused there.
        members.push_back(CORVANE_TRY(Calendar::from_str(pieces[i])));
    }
    return Calendar::joint(std::move(members), rule);
}

}  // namespace

namespace {

// Every calendar a single name gives, in the order the refusal lists them.
std::vector<Calendar> named_calendars() {
    // A new market has to be added here, or from_str will not know its name. Constructing these
    // calendars also builds each built-in table that does not exist yet.
    std::vector<Calendar> calendars{Calendar::null_calendar(), Calendar::weekends_only(), Calendar::target(),
                                    Calendar::japan(), Calendar::united_kingdom(UnitedKingdomMarket::Settlement)};
    for (auto market : {UnitedStatesMarket::Settlement, UnitedStatesMarket::LiborImpact, UnitedStatesMarket::Nyse,
                        UnitedStatesMarket::GovernmentBond, UnitedStatesMarket::Nerc,
                        UnitedStatesMarket::FederalReserve, UnitedStatesMarket::Sofr})
        calendars.push_back(Calendar::united_states(market));
    calendars.push_back(Calendar::brazil(BrazilMarket::Settlement));
    calendars.push_back(Calendar::brazil(BrazilMarket::Exchange));
    calendars.push_back(Calendar::chile(ChileMarket::SSE));
    return calendars;
}

}  // namespace

Result<Calendar> Calendar::from_str(std::string_view text) {
    // Made once, on the first call. names is filled from calendars in the same order, so index i
    // means the same calendar in both.
    static const std::vector<Calendar> calendars = named_calendars();
    static const std::vector<std::string> names = [] {
        std::vector<std::string> made;
        for (const Calendar& calendar : calendars) made.push_back(calendar.name());
        return made;
    }();
    for (std::size_t i = 0; i < calendars.size(); ++i)
        if (text == names[i]) return calendars[i];
    if (text.substr(0, 14) == "JointCalendar(") return parse_joint(text);
    // A market without a calendar of its own is most often meant as one of these.
    std::string listed;
    for (const std::string& name : names) listed += name + ", ";
    return CoreError::invalid_value("Invalid calendar: '" + readable_text(text) + "'; the calendars are " + listed +
                                    "or a JointCalendar(JoinHolidays,<calendar>,<calendar>,...) of them");
}

// ---- business days ----

bool Calendar::is_weekend(Date date) const { return has_weekend_ && is_saturday_or_sunday(date); }

// Leaves out this calendar's own overrides. Joint calendars ask each member through
// is_business_day, so the members' overrides count, and all_of and any_of match the AND and OR of
// effective_table.
bool Calendar::rule_is_business_day(Date date) const {
    if (kind_ != Kind::JointCalendar) return builtin_rule(kind_, market_, date);
    if (rule_ == JointCalendarRule::JoinHolidays) {
        return std::all_of(members_.begin(), members_.end(),
                           [date](const Calendar& c) { return c.is_business_day(date); });
    }
    return std::any_of(members_.begin(), members_.end(),
                       [date](const Calendar& c) { return c.is_business_day(date); });
}

// Outside the table's years: the override sets, then the rule.
bool Calendar::slow_is_business_day(Date date) const {
    if (overrides_.extra_holidays.count(date) != 0) return false;
    if (overrides_.extra_business_days.count(date) != 0) return true;
    return rule_is_business_day(date);
}

bool Calendar::is_business_day(Date date) const {
    if (BusinessDayTable::covers(date.serial())) return table_->is_business_day(date.serial());
    return slow_is_business_day(date);
}

// A business day is its own next and previous business day: one bit read, before
// the table's rank and select.
Date Calendar::next_business_day(Date date) const {
    if (BusinessDayTable::covers(date.serial())) {
        if (table_->is_business_day(date.serial())) return date;
        // rank counts the table's business days before a serial, and select gives the one at index
        // k from zero. The date is not a business day, so k is the index of the first one after
        // it. If a table began on a Monday with plain weekends, its first Saturday would have rank
        // 5 and select(5) would be the next Monday.
        const std::int64_t k = table_->rank(date.serial());
        if (k < table_->business_day_count()) return Date::from_serial(table_->select(k));
        // The table has no business day left, so the day-by-day search goes on at the first serial
        // past it.
        date = Date::from_serial(BusinessDayTable::end_serial());
    }
    while (!is_business_day(date)) date = date.add_days(1);
    return date;
}

Date Calendar::previous_business_day(Date date) const {
    if (BusinessDayTable::covers(date.serial())) {
        if (table_->is_business_day(date.serial())) return date;
        // Counts up to and including the date, so k - 1 is the index of the last business day
        // before it. With k = 0 the search goes on just below the table.
        const std::int64_t k = table_->rank(date.serial() + 1);
        if (k > 0) return Date::from_serial(table_->select(k - 1));
        date = Date::from_serial(BusinessDayTable::begin_serial() - 1);
    }
    while (!is_business_day(date)) date = date.subtract_days(1);
    return date;
}

Date Calendar::adjust(Date date, BusinessDayConvention convention) const {
    require_date(date);
    switch (convention) {
        case BusinessDayConvention::Unadjusted:
            return date;
        case BusinessDayConvention::Following:
            return next_business_day(date);
        case BusinessDayConvention::Preceding:
            return previous_business_day(date);
        case BusinessDayConvention::ModifiedFollowing: {
            const Date following = next_business_day(date);
            // With plain weekends, Saturday the 31st would go to Monday the 2nd, in another month,
            // so it falls back to Friday the 30th.
            return same_month(following, date) ? following : previous_business_day(date);
        }
        case BusinessDayConvention::ModifiedPreceding: {
            const Date preceding = previous_business_day(date);
            return same_month(preceding, date) ? preceding : next_business_day(date);
        }
        case BusinessDayConvention::HalfMonthModifiedFollowing: {
            const Date following = next_business_day(date);
            if (!same_month(following, date)) return previous_business_day(date);
            // Treats the 15th like a month end. Saturday the 15th would go to Monday the 17th, so
            // it moves back to Friday the 14th.
            if (civil_day(date).day <= 15 && civil_day(following).day >= 16) {
                return previous_business_day(date);
            }
            return following;
        }
        case BusinessDayConvention::Nearest: {
            if (is_business_day(date)) return date;
            // The later candidate wins a tie.
            const Date following = next_business_day(date);
            const Date preceding = previous_business_day(date);
            return Date::days_between(following, date) <= Date::days_between(date, preceding)
                       ? following
                       : preceding;
        }
    }
    return date;
}

// Days steps over business days and ignores the convention. Weeks, months and years move by the
// civil calendar first and adjust the result after. end_of_month matters only for months and
// years.
Date Calendar::advance(Date date, std::int32_t n, TimeUnit unit, BusinessDayConvention convention,
                       bool end_of_month) const {
    require_date(date);
    switch (unit) {
        case TimeUnit::Days: {
            // Zero days gives the date back even when it is not a business day.
            if (n == 0) return date;
            const std::int64_t steps = std::abs(static_cast<std::int64_t>(n));
            const std::int32_t serial = date.serial();
            // Take a Friday of rank 4 in a plain week: n = 2 gives k = 5 + 2 - 1 = 6, the next
            // Tuesday, and n = -1 gives k = 4 - 1 = 3, Thursday. The date itself is not counted in
            // either direction.
            if (BusinessDayTable::covers(serial)) {
                // The n-th business day strictly after (or before) the date.
                const std::int64_t k = n > 0 ? table_->rank(serial + 1) + steps - 1
                                             : table_->rank(serial) - steps;
                if (k >= 0 && k < table_->business_day_count()) {
                    return Date::from_serial(table_->select(k));
                }
            }
            // The start is outside the table or the target lies past one of its ends, so the walk
            // goes day by day from the original date.
            const std::int64_t step = n > 0 ? 1 : -1;
            for (std::int64_t found = 0; found < steps;) {
                date = date.add_days(step);
                if (is_business_day(date)) ++found;
            }
            return date;
        }
        case TimeUnit::Weeks:
            return adjust(date.add_days(7 * static_cast<std::int64_t>(n)), convention);
        case TimeUnit::Months:
        case TimeUnit::Years: {
            const Date moved = date.advance(n, unit);
            // When the 31st is a Sunday, Friday the 29th already counts as month end, and a month
            // later the result is that month's last business day. The convention is not used on
            // this path.
            if (end_of_month && is_end_of_month(date)) {
                return previous_business_day(Date::end_of_month(moved));
            }
            return adjust(moved, convention);
        }
    }
    return date;
}

// True when the next business day after the date falls in a later month, so the last business day
// qualifies and so do the days off that follow it in the month.
bool Calendar::is_end_of_month(Date date) const {
    require_date(date);
    const CivilDay day = civil_day(date);
    const CivilDay next = civil_day(next_business_day(date.add_days(1)));
    return next.year > day.year || (next.year == day.year && next.month > day.month);
}

std::int64_t Calendar::count_business_days(Date first, Date last) const {
    std::int64_t count = 0;
    std::int32_t s = first.serial();
    const std::int32_t end = last.serial();
    // Before the table, inside it, after it.
    for (; s <= end && s < BusinessDayTable::begin_serial(); ++s) {
        count += is_business_day(Date::from_serial(s)) ? 1 : 0;
    }
    if (s <= end && BusinessDayTable::covers(s)) {
        const std::int32_t stop = std::min(end + 1, BusinessDayTable::end_serial());
        // The difference of two ranks counts the business days from s up to but not including
        // stop, which is why stop is one past the last day.
        count += table_->rank(stop) - table_->rank(s);
        s = stop;
    }
    for (; s <= end; ++s) count += is_business_day(Date::from_serial(s)) ? 1 : 0;
    return count;
}

std::int64_t Calendar::business_days_between(Date from, Date to, bool include_first,
                                             bool include_last) const {
    // Handled apart, because taking off both ends below would remove the single day twice and give
    // -1.
    if (from == to) return include_first && include_last && is_business_day(from) ? 1 : 0;
    const bool forward = from < to;
    std::int64_t count = forward ? count_business_days(from, to) : count_business_days(to, from);
    // An end was counted only if it is a business day, so only then is it taken off. include_first
    // belongs to from even when from is later: Friday back to Monday without the last day is 5 - 1
    // = 4, returned as -4.
    if (!include_first && is_business_day(from)) --count;
    if (!include_last && is_business_day(to)) --count;
    return forward ? count : -count;
}

std::vector<Date> Calendar::holiday_list(Date from, Date to, bool include_weekends) const {
    std::vector<Date> holidays;
    // The counter has 64 bits, so the loop still ends when the last serial is the largest 32-bit
    // value.
    for (std::int64_t s = from.serial(); s <= to.serial(); ++s) {
        const Date date = Date::from_serial(static_cast<std::int32_t>(s));
        // is_weekend is false throughout for a calendar without weekends, so a Saturday added as a
        // holiday to the null calendar is listed even with include_weekends off.
        if (!is_business_day(date) && (include_weekends || !is_weekend(date))) holidays.push_back(date);
    }
    return holidays;
}

std::vector<Date> Calendar::business_day_list(Date from, Date to) const {
    std::vector<Date> days;
    for (std::int64_t s = from.serial(); s <= to.serial(); ++s) {
        const Date date = Date::from_serial(static_cast<std::int32_t>(s));
        if (is_business_day(date)) days.push_back(date);
    }
    return days;
}

// table_ and has_weekend_ are left out because they follow from the fields compared here. The
// order of members counts, so the same calendars joined in another order are unequal.
bool operator==(const Calendar& a, const Calendar& b) {
    return a.kind_ == b.kind_ && a.market_ == b.market_ && a.rule_ == b.rule_ &&
           a.members_ == b.members_ && a.overrides_ == b.overrides_;
}

std::ostream& operator<<(std::ostream& out, const Calendar& calendar) { return out << calendar.name(); }

}  // namespace corvane
