// RateIndex: the fixed market conventions of one interest-rate index — currency,
// fixing calendar, quoted-rate definition, overnight or term. Reached through
// `MarketIndex::to_rate_index`; each index's implementation is a constant without
// data.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "time/calendar.hpp"
#include "time/rate_definition.hpp"

namespace corvane {

class RateIndex {
public:
    virtual ~RateIndex() = default;

    // The index's text form, e.g. "EURIBOR3m".
    virtual std::string_view name() const = 0;
    // Fixed per index; no operation reads it.
    virtual std::uint8_t auxiliary_byte() const = 0;
    virtual Currency currency() const = 0;
    // The index's calendar, with no override dates: made once per process and
    // shared by every caller.
    virtual const Calendar& calendar() const = 0;
    virtual RateDefinition rate_definition() const = 0;
    // Fixed per index; no operation reads it.
    virtual std::int32_t auxiliary_int() const = 0;
    virtual MarketIndex market_index() const = 0;
    virtual bool is_overnight() const = 0;
};

// The date the index fixes the rate of a period that starts on `start`: the start
// itself on a business day of the index calendar, else the business day before it
// (schedules are unadjusted, fixings are published on business days only). The
// start unchanged for an index that is not a rate index.
Date fixing_date_of_period(const MarketIndex& index, Date start);

// The conventions of a rate-index tag (SOFR ... ICP); any other tag is an internal
// fault. Callers holding a MarketIndex use `MarketIndex::to_rate_index`.
const RateIndex& rate_index_of(MarketIndex::Tag tag);

// The overnight index of a currency (SOFR for USD, ESTR, SONIA, TONAR, ...), none
// for a currency without one.
std::optional<MarketIndex> overnight_index_of(Currency currency);

// A floating leg floats on an index of its own currency: a rate index of another
// currency is refused (InvalidValue naming the index, its currency and the leg's).
// Indices that are not rate indices carry no currency and pass.
Result<void> check_leg_index_currency(const MarketIndex& index, Currency leg_currency);

}  // namespace corvane
