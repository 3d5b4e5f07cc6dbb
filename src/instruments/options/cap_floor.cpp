/*
 * Expands one set of cap or floor terms into a strip of single-period options. The terms are
 * checked first, then a schedule is generated from them, and each pair of neighbouring schedule
 * dates becomes one caplet or floorlet. All of them share the strike, index, currency and payoff
 * direction of the whole.
 */
#include "instruments/options/cap_floor.hpp"

#include "indices/rate_index.hpp"
#include "instruments/amounts.hpp"
#include "instruments/required_term.hpp"
#include "time/schedule.hpp"

namespace corvane {

Result<CapFloor> make_cap_floor(MakeCapFloor builder) {
    CORVANE_TRY(required_amount(builder.notional, "Cap/floor", "Notional"));
    const Date start_date = CORVANE_TRY(required_term(builder.start_date, "Start date"));
    const Date maturity_date = CORVANE_TRY(required_term(builder.maturity_date, "Maturity date"));
    const Strike strike = Strike::absolute(CORVANE_TRY(required_term(builder.strike, "Strike")));
    const Currency currency = CORVANE_TRY(required_term(builder.currency, "Currency"));
    MarketIndex market_index = CORVANE_TRY(required_term(builder.market_index, "Market index"));
    std::string identifier = CORVANE_TRY(required_term(builder.identifier, "Identifier"));
    const CapFloorType cap_floor_type = CORVANE_TRY(required_term(builder.cap_floor_type, "CapFloorType"));
    // Runs before any date is generated, so an index and currency mismatch is reported ahead of a
    // schedule error.
    CORVANE_TRY(check_leg_index_currency(market_index, currency));

    MakeSchedule schedule_builder(start_date, maturity_date);
    schedule_builder.with_frequency(builder.payment_frequency.value_or(Frequency::Quarterly));
    schedule_builder.with_calendar(std::move(builder.calendar).value_or(Calendar()));
    schedule_builder.end_of_month = builder.end_of_month.value_or(false);
    const BusinessDayConvention convention =
        builder.business_day_convention.value_or(BusinessDayConvention::ModifiedFollowing);
    schedule_builder.convention = convention;
    // The schedule takes a separate convention for its last date. Giving it the same one lets
    // maturity roll like the other dates, so the stored maturity can differ from the requested
    // one.
    schedule_builder.termination_date_convention = convention;
    schedule_builder.rule = builder.date_generation_rule.value_or(DateGenerationRule::Backward);
    const Schedule schedule = CORVANE_TRY(schedule_builder.build());
    // The code below relies on this: with no dates, size() - 1 would wrap around and front() and
    // back() would be undefined.
    if (schedule.dates.size() < 2)
        return CoreError::invalid_value("CapFloor schedule must have at least two dates");

    const CapletFloorletType payoff_type = cap_floor_type == CapFloorType::Cap
                                               ? CapletFloorletType::Caplet
                                               : CapletFloorletType::Floorlet;
    std::vector<CapletFloorlet> caplets;
    caplets.reserve(schedule.dates.size() - 1);
    // Neighbouring dates share a boundary, so n dates give n - 1 periods: 1 January, 1 April and 1
    // July make two caplets.
    for (std::size_t i = 0; i + 1 < schedule.dates.size(); ++i) {
        const Date start = schedule.dates[i];
        const Date end = schedule.dates[i + 1];
        // `end` is passed twice, first as the accrual end and then as the payment date. The index
        // and identifier are copied, since later periods and the final record still need them.
        caplets.push_back(CapletFloorlet{strike, identifier + ":" + start.to_string() + "-" + end.to_string(),
                                         market_index, fixing_date_of_period(market_index, start), start, end, end,
                                         payoff_type, currency});
    }
    return CapFloor{strike,
                    std::move(identifier),
                    std::move(caplets),
                    std::move(market_index),
                    schedule.dates.front(),
                    schedule.dates.back(),
                    cap_floor_type,
                    currency};
}

}  // namespace corvane
