#include "instruments/options/cap_floor.hpp"

#include "indices/rate_index.hpp"
#include "instruments/amounts.hpp"
#include "time/schedule.hpp"

namespace corvane {

Result<CapFloor> make_cap_floor(MakeCapFloor builder) {
    CORVANE_TRY(required_amount(builder.notional, "Cap/floor", "Notional"));
    if (!builder.start_date) return CoreError::value_not_set("Start date");
    if (!builder.maturity_date) return CoreError::value_not_set("Maturity date");
    if (!builder.strike) return CoreError::value_not_set("Strike");
    if (!builder.currency) return CoreError::value_not_set("Currency");
    if (!builder.market_index) return CoreError::value_not_set("Market index");
    if (!builder.identifier) return CoreError::value_not_set("Identifier");
    if (!builder.cap_floor_type) return CoreError::value_not_set("CapFloorType");
    CORVANE_TRY(check_leg_index_currency(*builder.market_index, *builder.currency));

    MakeSchedule schedule_builder(*builder.start_date, *builder.maturity_date);
    schedule_builder.with_frequency(builder.payment_frequency.value_or(Frequency::Quarterly));
    if (builder.calendar) schedule_builder.with_calendar(std::move(*builder.calendar));
    schedule_builder.end_of_month = builder.end_of_month.value_or(false);
    const BusinessDayConvention convention =
        builder.business_day_convention.value_or(BusinessDayConvention::ModifiedFollowing);
    schedule_builder.convention = convention;
    schedule_builder.termination_date_convention = convention;
    schedule_builder.rule = builder.date_generation_rule.value_or(DateGenerationRule::Backward);
    const Schedule schedule = CORVANE_TRY(schedule_builder.build());
    if (schedule.dates.size() < 2)
        return CoreError::invalid_value("CapFloor schedule must have at least two dates");

    const Strike strike = Strike::absolute(*builder.strike);
    const CapletFloorletType payoff_type = *builder.cap_floor_type == CapFloorType::Cap
                                               ? CapletFloorletType::Caplet
                                               : CapletFloorletType::Floorlet;
    std::vector<CapletFloorlet> caplets;
    caplets.reserve(schedule.dates.size() - 1);
    for (std::size_t i = 0; i + 1 < schedule.dates.size(); ++i) {
        const Date start = schedule.dates[i];
        const Date end = schedule.dates[i + 1];
        caplets.push_back(CapletFloorlet{strike, *builder.identifier + ":" + start.to_string() + "-" + end.to_string(),
                                         *builder.market_index, fixing_date_of_period(*builder.market_index, start),
                                         start, end, end, payoff_type, *builder.currency});
    }
    return CapFloor{strike,
                    std::move(*builder.identifier),
                    std::move(caplets),
                    std::move(*builder.market_index),
                    schedule.dates.front(),
                    schedule.dates.back(),
                    *builder.cap_floor_type,
                    *builder.currency};
}

}  // namespace corvane
