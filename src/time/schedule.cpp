#include "time/schedule.hpp"

#include <algorithm>

#include "foundation/errors/internal_fault.hpp"
#include "time/imm.hpp"

namespace corvane {

namespace {

using Rule = DateGenerationRule;

bool is_twentieth_rule(Rule r) { return r >= Rule::Twentieth; }
bool is_cds_rule(Rule r) { return r == Rule::CDS || r == Rule::CDS2015; }
// Rules that lay out their own dates and take no first or next-to-last date.
bool takes_no_stub_dates(Rule r) { return r == Rule::Zero || r == Rule::ThirdWednesdayInclusive || is_twentieth_rule(r); }

// The next 20th on or after d; the IMM-style twentieth rules move on to the next
// quarterly month (March, June, September, December).
Date next_twentieth(Date d, Rule rule) {
    const CivilDate c = d.civil();
    Date n = Date::from_ymd(c.year, c.month, 20);
    if (n < d) n = n.advance(1, TimeUnit::Months);
    if (rule >= Rule::TwentiethIMM) {
        const std::uint32_t skew = n.month() % 3;
        if (skew != 0) n = n.advance(skew == 1 ? 2 : 1, TimeUnit::Months);
    }
    return n;
}

// The quarterly 20th on or before d.
Date previous_twentieth(Date d) {
    const CivilDate c = d.civil();
    Date p = Date::from_ymd(c.year, c.month, 20);
    if (p > d) p = p.advance(-1, TimeUnit::Months);
    const std::uint32_t skew = p.month() % 3;
    if (skew != 0) p = p.advance(skew == 1 ? -1 : -2, TimeUnit::Months);
    return p;
}

// Whole tenors from a seed on a calendar without holidays, as the null calendar's
// `advance` steps under any convention: the month and day arithmetic of the dates
// alone. A seed on the last day of its month steps to month ends when the
// end-of-month flag is set. The seed's civil date is worked out once.
class Stepper {
public:
    Stepper(Date seed, Period tenor, bool end_of_month) : seed_(seed), tenor_(tenor) {
        CORVANE_ASSERT(!seed.is_null(), "null date");
        if (tenor.units == TimeUnit::Months || tenor.units == TimeUnit::Years) {
            civil_ = seed.civil();
            to_month_end_ = end_of_month && civil_.day == Date::days_in_month(civil_.year, civil_.month);
        }
    }

    Date at(std::int32_t k) const {
        const std::int64_t n = static_cast<std::int64_t>(k) * tenor_.length;
        switch (tenor_.units) {
            case TimeUnit::Days: return seed_.add_days(n);
            case TimeUnit::Weeks: return seed_.add_days(7 * n);
            case TimeUnit::Months:
            case TimeUnit::Years: break;
        }
        return Date::months_after(civil_, tenor_.units == TimeUnit::Years ? 12 * n : n, to_month_end_);
    }

private:
    Date seed_;
    Period tenor_;
    CivilDate civil_{};
    bool to_month_end_ = false;
};

// The stub dates a rule takes, checked against the schedule's ends: every refusal
// of a schedule's settings is here. Returns the rule the schedule is laid out by
// (a zero tenor lays out the Zero rule).
Result<Rule> checked_rule(const MakeSchedule& s) {
    if (s.tenor.length < 0)
        return CoreError::make_schedule("non positive tenor (" + std::to_string(s.tenor.length) + ")");
    const Rule r = s.tenor.length == 0 ? Rule::Zero : s.rule;
    const bool forward_or_backward = r == Rule::Backward || r == Rule::Forward;
    if (!s.first_date.is_null()) {
        if (takes_no_stub_dates(r))
            return CoreError::make_schedule("first date incompatible with date generation rule");
        if (forward_or_backward && !(s.effective_date < s.first_date && s.first_date <= s.termination_date))
            return CoreError::make_schedule("first date out of effective-termination date range");
        if (r == Rule::ThirdWednesday && !is_imm_date(s.first_date))
            return CoreError::make_schedule("first date is not an IMM date");
    }
    if (!s.next_to_last_date.is_null()) {
        if (takes_no_stub_dates(r))
            return CoreError::make_schedule("next to last date incompatible with date generation rule");
        if (forward_or_backward &&
            !(s.effective_date < s.next_to_last_date && s.next_to_last_date < s.termination_date))
            return CoreError::make_schedule("next to last date out of effective-termination date range");
        if (r == Rule::ThirdWednesday && !is_imm_date(s.next_to_last_date))
            return CoreError::make_schedule("next to last date is not an IMM date");
    }
    if (r != Rule::Backward && r != Rule::Forward && r != Rule::Zero && s.end_of_month)
        return CoreError::make_schedule("endOfMonth convention incompatible with date generation rule");
    return r;
}

// A date moved onto a business day by one convention; an unadjusted date is the
// date itself, and no calendar is asked.
struct Roll {
    const Calendar& calendar;
    BusinessDayConvention convention;

    Date operator()(Date d) const {
        CORVANE_ASSERT(!d.is_null(), "null date");
        return convention == BusinessDayConvention::Unadjusted ? d : calendar.adjust(d, convention);
    }
};

// The dates of a schedule before adjustment, the regular flag of each period, and
// the date its whole tenors were stepped from (null for the Zero rule).
struct Layout {
    std::vector<Date> dates;
    std::vector<bool> regular;
    Date seed = Date::null();

    void add(Date d, bool is_regular) {
        dates.push_back(d);
        regular.push_back(is_regular);
    }
};

// Whole tenors back from the termination date (or the next-to-last date), down to
// the first date (or the effective date); built back to front, then turned round.
// A step that lands on the business day of the one before it is skipped.
Layout lay_out_backward(const MakeSchedule& s, const Roll& roll) {
    Layout out;
    out.dates.push_back(s.termination_date);
    out.seed = s.termination_date;
    if (!s.next_to_last_date.is_null()) {
        const Date one_back = Stepper(s.termination_date, s.tenor, s.end_of_month).at(-1);
        out.add(s.next_to_last_date, one_back == s.next_to_last_date);
        out.seed = s.next_to_last_date;
    }
    const bool has_first = !s.first_date.is_null();
    const Date exit = has_first ? s.first_date : s.effective_date;
    const Stepper steps(out.seed, s.tenor, s.end_of_month);
    Date last_adjusted = roll(out.dates.back());
    for (std::int32_t k = 1;; ++k) {
        const Date t = steps.at(-k);
        if (t < exit) break;
        if (const Date a = roll(t); a != last_adjusted) {
            out.add(t, true);
            last_adjusted = a;
        }
    }
    if (has_first && last_adjusted != roll(s.first_date)) out.add(s.first_date, false);
    if (roll(out.dates.back()) != roll(s.effective_date)) out.add(s.effective_date, false);
    std::reverse(out.dates.begin(), out.dates.end());
    std::reverse(out.regular.begin(), out.regular.end());
    return out;
}

// The start of a forward layout: the effective date, or for the CDS rules the
// quarterly 20th before it (and the one before that when it rolls past the
// effective date); then the first date, or a twentieth rule's first 20th.
Layout forward_start(const MakeSchedule& s, Rule r, const Roll& roll) {
    Layout out;
    if (is_cds_rule(r)) {
        const Date p = previous_twentieth(s.effective_date);
        if (roll(p) > s.effective_date) out.add(p.advance(-3, TimeUnit::Months), true);
        out.dates.push_back(p);
    } else {
        out.dates.push_back(s.effective_date);
    }
    out.seed = out.dates.back();
    if (!s.first_date.is_null()) {
        out.add(s.first_date, s.calendar.advance(out.seed, s.tenor.length, s.tenor.units, s.convention,
                                                 s.end_of_month) == s.first_date);
        out.seed = s.first_date;
    } else if (is_twentieth_rule(r)) {
        Date n = next_twentieth(s.effective_date, r);
        if (r == Rule::OldCDS && Date::days_between(n, s.effective_date) < 30) n = next_twentieth(n.add_days(1), r);
        if (n != s.effective_date) {
            out.add(n, is_cds_rule(r));
            out.seed = n;
        }
    }
    return out;
}

// Whole tenors forward from the start up to the next-to-last date (or the
// termination date); a twentieth rule ends on the 20th after the termination date.
Layout lay_out_forward(const MakeSchedule& s, Rule r, const Roll& roll, const Roll& termination_roll) {
    Layout out = forward_start(s, r, roll);
    const bool has_next_to_last = !s.next_to_last_date.is_null();
    const Date exit = has_next_to_last ? s.next_to_last_date : s.termination_date;
    const Stepper steps(out.seed, s.tenor, s.end_of_month);
    Date last_adjusted = roll(out.dates.back());
    for (std::int32_t k = 1;; ++k) {
        const Date t = steps.at(k);
        if (t > exit) break;
        if (const Date a = roll(t); a != last_adjusted) {
            out.add(t, true);
            last_adjusted = a;
        }
    }
    if (has_next_to_last && last_adjusted != roll(s.next_to_last_date)) out.add(s.next_to_last_date, false);
    if (termination_roll(out.dates.back()) != termination_roll(s.termination_date)) {
        if (is_twentieth_rule(r))
            out.add(next_twentieth(s.termination_date, r), true);
        else
            out.add(s.termination_date, false);
    }
    return out;
}

// The third-Wednesday rules move the inner dates (and, inclusive, the ends too)
// onto the third Wednesday of their month.
void move_to_third_wednesdays(Rule r, std::vector<Date>& dates) {
    if (r != Rule::ThirdWednesday && r != Rule::ThirdWednesdayInclusive) return;
    const std::size_t from = r == Rule::ThirdWednesday ? 1 : 0;
    const std::size_t to = r == Rule::ThirdWednesday ? dates.size() - 1 : dates.size();
    for (std::size_t i = from; i < to; ++i) {
        const CivilDate c = dates[i].civil();
        dates[i] = Date::nth_weekday(3, 4, c.month, c.year);
    }
}

// Moves the dates onto business days: the first by the convention (not under the
// old CDS rule), the last by the termination convention (not under the CDS rules),
// the inner ones by the convention, or to month ends when the schedule is
// anchored on one.
void adjust_dates(const MakeSchedule& s, Rule r, const Roll& roll, const Roll& termination_roll, Layout& layout) {
    std::vector<Date>& dates = layout.dates;
    if (s.convention != BusinessDayConvention::Unadjusted && r != Rule::OldCDS) dates.front() = roll(dates.front());
    if (s.termination_date_convention != BusinessDayConvention::Unadjusted && !is_cds_rule(r))
        dates.back() = termination_roll(dates.back());
    const bool roll_to_month_end = s.end_of_month && !layout.seed.is_null() && s.calendar.is_end_of_month(layout.seed);
    for (std::size_t i = 1; i + 1 < dates.size(); ++i) {
        if (!roll_to_month_end) {
            dates[i] = roll(dates[i]);
        } else if (s.convention == BusinessDayConvention::Unadjusted) {
            dates[i] = Date::end_of_month(dates[i]);
        } else {
            dates[i] = s.calendar.adjust(Date::end_of_month(dates[i]), BusinessDayConvention::Preceding);
        }
    }
}

// Adjustment may have collapsed or crossed the dates next to either end: the inner
// date is dropped, and the period that remains is regular only if the two met.
void drop_collapsed_ends(Layout& layout) {
    std::vector<Date>& dates = layout.dates;
    std::vector<bool>& regular = layout.regular;
    if (dates.size() >= 2 && dates[dates.size() - 2] >= dates.back()) {
        const std::size_t last = dates.size() - 1;
        if (regular.size() >= 2) regular[regular.size() - 2] = dates[last - 1] == dates[last];
        dates[last - 1] = dates[last];
        dates.pop_back();
        if (!regular.empty()) regular.pop_back();
    }
    if (dates.size() >= 2 && dates[1] <= dates[0]) {
        if (regular.size() >= 2) regular[1] = dates[1] == dates[0];
        dates[1] = dates[0];
        dates.erase(dates.begin());
        if (!regular.empty()) regular.erase(regular.begin());
    }
}

}  // namespace

MakeSchedule& MakeSchedule::with_calendar(Calendar value) {
    calendar = std::move(value);
    return *this;
}

MakeSchedule& MakeSchedule::with_frequency(Frequency frequency) {
    tenor = to_period(frequency);
    return *this;
}

Result<Schedule> MakeSchedule::build() const {
    const Rule r = CORVANE_TRY(checked_rule(*this));
    const Roll roll{calendar, convention};
    const Roll termination_roll{calendar, termination_date_convention};

    Layout layout;
    if (r == Rule::Zero) {
        layout.dates = {effective_date, termination_date};
        layout.regular = {true};
    } else if (r == Rule::Backward) {
        layout = lay_out_backward(*this, roll);
    } else {
        layout = lay_out_forward(*this, r, roll, termination_roll);
    }
    move_to_third_wednesdays(r, layout.dates);
    adjust_dates(*this, r, roll, termination_roll, layout);
    drop_collapsed_ends(layout);

    Schedule schedule;
    schedule.dates = std::move(layout.dates);
    schedule.is_regular = std::move(layout.regular);
    schedule.calendar = calendar;
    schedule.tenor = r == Rule::Zero ? Period(0, TimeUnit::Years) : tenor;
    schedule.first_date = first_date;
    schedule.next_to_last_date = next_to_last_date;
    schedule.end_of_month = end_of_month;
    schedule.convention = convention;
    schedule.termination_date_convention = termination_date_convention;
    schedule.rule = r;
    return schedule;
}

}  // namespace corvane
