#include "time/schedule.hpp"

#include <algorithm>

#include "core/errors/internal_fault.hpp"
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
    const bool has_first = !first_date.is_null();
    const bool has_next_to_last = !next_to_last_date.is_null();
    const Date effective = effective_date;
    const Date termination = termination_date;

    if (tenor.length < 0) return CoreError::make_schedule("non positive tenor (" + std::to_string(tenor.length) + ")");
    Period step_tenor = tenor;
    Rule r = tenor.length == 0 ? Rule::Zero : rule;

    if (has_first) {
        if (takes_no_stub_dates(r))
            return CoreError::make_schedule("first date incompatible with date generation rule");
        if ((r == Rule::Backward || r == Rule::Forward) && !(effective < first_date && first_date <= termination))
            return CoreError::make_schedule("first date out of effective-termination date range");
        if (r == Rule::ThirdWednesday && !is_imm_date(first_date))
            return CoreError::make_schedule("first date is not an IMM date");
    }
    if (has_next_to_last) {
        if (takes_no_stub_dates(r))
            return CoreError::make_schedule("next to last date incompatible with date generation rule");
        if ((r == Rule::Backward || r == Rule::Forward) &&
            !(effective < next_to_last_date && next_to_last_date < termination))
            return CoreError::make_schedule("next to last date out of effective-termination date range");
        if (r == Rule::ThirdWednesday && !is_imm_date(next_to_last_date))
            return CoreError::make_schedule("next to last date is not an IMM date");
    }
    if (r != Rule::Backward && r != Rule::Forward && r != Rule::Zero && end_of_month)
        return CoreError::make_schedule("endOfMonth convention incompatible with date generation rule");

    const Calendar& cal = calendar;
    // An unadjusted date is the date itself: no calendar is asked.
    const auto adjusted = [&](Date d, BusinessDayConvention c) {
        CORVANE_ASSERT(!d.is_null(), "null date");
        return c == BusinessDayConvention::Unadjusted ? d : cal.adjust(d, c);
    };
    auto adj = [&](Date d) { return adjusted(d, convention); };
    auto tadj = [&](Date d) { return adjusted(d, termination_date_convention); };
    // Stepping ignores holidays: only the end-of-month flag acts on it.
    const auto steps_from = [&](Date seed) { return Stepper(seed, step_tenor, end_of_month); };

    std::vector<Date> dates;
    std::vector<bool> regular;
    Date seed = Date::null();

    if (r == Rule::Zero) {
        step_tenor = Period(0, TimeUnit::Years);
        dates = {effective, termination};
        regular = {true};
    } else if (r == Rule::Backward) {
        // Built back to front in reverse order, then turned round.
        dates.push_back(termination);
        seed = termination;
        if (has_next_to_last) {
            dates.push_back(next_to_last_date);
            regular.push_back(steps_from(termination).at(-1) == next_to_last_date);
            seed = next_to_last_date;
        }
        const Date exit = has_first ? first_date : effective;
        const Stepper steps = steps_from(seed);
        Date last_adjusted = adj(dates.back());
        for (std::int32_t k = 1;; ++k) {
            const Date t = steps.at(-k);
            if (t < exit) break;
            if (const Date a = adj(t); a != last_adjusted) {
                dates.push_back(t);
                regular.push_back(true);
                last_adjusted = a;
            }
        }
        if (has_first && last_adjusted != adj(first_date)) {
            dates.push_back(first_date);
            regular.push_back(false);
        }
        if (adj(dates.back()) != adj(effective)) {
            dates.push_back(effective);
            regular.push_back(false);
        }
        std::reverse(dates.begin(), dates.end());
        std::reverse(regular.begin(), regular.end());
    } else {
        if (is_cds_rule(r)) {
            const Date p = previous_twentieth(effective);
            if (adj(p) > effective) {
                dates.push_back(p.advance(-3, TimeUnit::Months));
                regular.push_back(true);
            }
            dates.push_back(p);
        } else {
            dates.push_back(effective);
        }
        seed = dates.back();
        if (has_first) {
            dates.push_back(first_date);
            regular.push_back(cal.advance(seed, step_tenor.length, step_tenor.units, convention, end_of_month) ==
                              first_date);
            seed = first_date;
        } else if (is_twentieth_rule(r)) {
            Date n = next_twentieth(effective, r);
            if (r == Rule::OldCDS && Date::days_between(n, effective) < 30) n = next_twentieth(n.add_days(1), r);
            if (n != effective) {
                dates.push_back(n);
                regular.push_back(is_cds_rule(r));
                seed = n;
            }
        }
        const Date exit = has_next_to_last ? next_to_last_date : termination;
        const Stepper steps = steps_from(seed);
        Date last_adjusted = adj(dates.back());
        for (std::int32_t k = 1;; ++k) {
            const Date t = steps.at(k);
            if (t > exit) break;
            if (const Date a = adj(t); a != last_adjusted) {
                dates.push_back(t);
                regular.push_back(true);
                last_adjusted = a;
            }
        }
        if (has_next_to_last && last_adjusted != adj(next_to_last_date)) {
            dates.push_back(next_to_last_date);
            regular.push_back(false);
        }
        if (tadj(dates.back()) != tadj(termination)) {
            if (is_twentieth_rule(r)) {
                dates.push_back(next_twentieth(termination, r));
                regular.push_back(true);
            } else {
                dates.push_back(termination);
                regular.push_back(false);
            }
        }
    }

    const std::size_t n = dates.size();
    if (r == Rule::ThirdWednesday || r == Rule::ThirdWednesdayInclusive) {
        const std::size_t from = r == Rule::ThirdWednesday ? 1 : 0;
        const std::size_t to = r == Rule::ThirdWednesday ? n - 1 : n;
        for (std::size_t i = from; i < to; ++i) {
            const CivilDate c = dates[i].civil();
            dates[i] = Date::nth_weekday(3, 4, c.month, c.year);
        }
    }

    if (convention != BusinessDayConvention::Unadjusted && r != Rule::OldCDS) dates.front() = adj(dates.front());
    if (termination_date_convention != BusinessDayConvention::Unadjusted && !is_cds_rule(r))
        dates.back() = tadj(dates.back());

    // Inner dates: rolled to month ends when the schedule is anchored on one.
    const bool roll_to_month_end = end_of_month && !seed.is_null() && cal.is_end_of_month(seed);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        if (!roll_to_month_end) {
            dates[i] = adj(dates[i]);
        } else if (convention == BusinessDayConvention::Unadjusted) {
            dates[i] = Date::end_of_month(dates[i]);
        } else {
            dates[i] = cal.adjust(Date::end_of_month(dates[i]), BusinessDayConvention::Preceding);
        }
    }

    // Adjustment may have collapsed or crossed the dates next to either end.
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

    Schedule schedule;
    schedule.dates = std::move(dates);
    schedule.is_regular = std::move(regular);
    schedule.calendar = calendar;
    schedule.tenor = step_tenor;
    schedule.first_date = first_date;
    schedule.next_to_last_date = next_to_last_date;
    schedule.end_of_month = end_of_month;
    schedule.convention = convention;
    schedule.termination_date_convention = termination_date_convention;
    schedule.rule = r;
    return schedule;
}

}  // namespace corvane
