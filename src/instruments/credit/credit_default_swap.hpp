// CreditDefaultSwap: protection on one reference entity (a Credit index) against
// a running premium `spread` paid at `premium_frequency`; on default the buyer
// receives 1 - `recovery` of the notional. The terms are checked by `create`; the
// notional and side are the trade's. Plain numbers only. A CDS that leaves out its
// recovery, premium frequency or day counter is priced on those of the credit
// curve it reads, so that it reprices the quotes the curve was stripped from.
#pragma once

#include <optional>
#include <string>

#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "math/number_range.hpp"
#include "time/date.hpp"
#include "time/daycounters/day_counter.hpp"
#include "time/frequency.hpp"

namespace corvane {

// The share of the notional recovered on default.
inline constexpr NumberRange cds_recovery_range{0.0, 1.0, true, false, "in [0, 1)"};

struct CreditDefaultSwap {
    std::string identifier;
    MarketIndex credit_index;  // always Credit(name)
    MarketIndex discount_index;
    double spread = 0.0;
    std::optional<double> recovery;  // in [0, 1); absent: the credit curve's
    Date start_date;
    Date maturity_date;
    std::optional<Frequency> premium_frequency;  // absent: the credit curve's
    std::optional<DayCounter> day_counter;       // absent: the credit curve's
    Currency currency;

    // InvalidValue "CDS credit index must be MarketIndex::Credit, got <index>",
    // "CDS maturity date must be after start date", "CDS recovery must be in [0,
    // 1), got <recovery>" (a recovery given), in this order. The spread is not
    // checked.
    static Result<CreditDefaultSwap> create(std::string identifier, MarketIndex credit_index,
                                            MarketIndex discount_index, Currency currency, Date start_date,
                                            Date maturity_date, double spread, std::optional<double> recovery,
                                            std::optional<Frequency> premium_frequency,
                                            std::optional<DayCounter> day_counter);
};

}  // namespace corvane
