// CreditDefaultSwap: protection on one reference entity (a Credit index) against
// a running premium `spread` paid at `premium_frequency`; on default the buyer
// receives 1 - `recovery` of the notional. Every term is required and checked by
// `create`; the notional and side are the trade's. Plain numbers only.
#pragma once

#include <string>

#include "core/errors/result.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "time/date.hpp"
#include "time/daycounters/day_counter.hpp"
#include "time/frequency.hpp"

namespace corvane {

struct CreditDefaultSwap {
    std::string identifier;
    MarketIndex credit_index;  // always Credit(name)
    MarketIndex discount_index;
    double spread = 0.0;
    double recovery = 0.0;  // in [0, 1)
    Date start_date;
    Date maturity_date;
    Frequency premium_frequency;
    DayCounter day_counter;
    Currency currency;

    // InvalidValue "CDS credit index must be MarketIndex::Credit, got <index>",
    // "CDS maturity date must be after start date", "CDS recovery must be in [0,
    // 1), got <recovery>", in this order. The spread is not checked.
    static Result<CreditDefaultSwap> create(std::string identifier, MarketIndex credit_index,
                                            MarketIndex discount_index, Currency currency, Date start_date,
                                            Date maturity_date, double spread, double recovery,
                                            Frequency premium_frequency, DayCounter day_counter);
};

}  // namespace corvane
