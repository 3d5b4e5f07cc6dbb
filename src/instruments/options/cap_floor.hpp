// Interest-rate caps and floors: a strip of caplets (floorlets), one per schedule
// period, each fixing on its period's start and paying on its end (no fixing or
// payment lag). A period starting on a day that is no business day of the index
// calendar fixes on the business day before it. The cap carries no notional: its builder requires one, but the
// position size is the trade's. Plain numbers only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "instruments/option_kinds.hpp"
#include "quotes/strike.hpp"
#include "time/business_day_convention.hpp"
#include "time/calendar.hpp"
#include "time/date.hpp"
#include "time/date_generation_rule.hpp"
#include "time/frequency.hpp"

namespace corvane {

struct CapletFloorlet {
    Strike strike;
    std::string identifier;
    MarketIndex market_index;
    Date fixing_date;
    Date start_accrual_date;
    Date end_accrual_date;
    Date payment_date;
    CapletFloorletType payoff_type;
    Currency currency;
};

struct CapFloor {
    Strike strike;  // always Absolute
    std::string identifier;
    std::vector<CapletFloorlet> caplets;  // in date order
    MarketIndex market_index;
    Date start_date;     // the first schedule date
    Date maturity_date;  // the last schedule date
    CapFloorType cap_floor_type;
    Currency currency;
};

struct MakeCapFloor {
    std::optional<double> strike;
    std::optional<double> notional;  // required, not kept
    std::optional<std::string> identifier;
    std::optional<Calendar> calendar;  // default NullCalendar
    std::optional<MarketIndex> market_index;
    std::optional<Date> start_date;
    std::optional<Date> maturity_date;
    std::optional<Frequency> payment_frequency;                     // default Quarterly
    std::optional<CapFloorType> cap_floor_type;
    std::optional<bool> end_of_month;                               // default false
    std::optional<BusinessDayConvention> business_day_convention;   // default ModifiedFollowing
    std::optional<DateGenerationRule> date_generation_rule;         // default Backward
    std::optional<Currency> currency;

    MakeCapFloor with_identifier(std::string value) && {
        identifier = std::move(value);
        return std::move(*this);
    }
    MakeCapFloor with_market_index(MarketIndex value) && {
        market_index = std::move(value);
        return std::move(*this);
    }
};

// Checks "Notional", "Start date", "Maturity date", "Strike", "Currency", "Market
// index", "Identifier", "CapFloorType" (ValueNotSet); builds the schedule (its
// error unchanged); fewer than two dates give InvalidValue "CapFloor schedule must
// have at least two dates". Caplet i is named "<identifier>:<start>-<end>".
Result<CapFloor> make_cap_floor(MakeCapFloor builder);

}  // namespace corvane
