// OIS: an overnight-indexed swap, fixed-rate coupons against floating coupons that
// compound (or average) one overnight index over each accrual period. It is made
// from an OIS quote only: `MakeOis` takes the index, trade date, tenor and quoted
// rate, then the quote's conventions (`OisQuoteDetails`), and builds both legs on
// plain numbers with the spot, start, maturity and payment-date rules below.
//
// Date rules: spot = trade date advanced `settlement_days` business days on the
// settlement calendar (0 leaves it unadjusted); start = spot + forward start,
// adjusted Following (Preceding for a negative forward start) on the overnight
// calendar; maturity = start + tenor, moved to the month's last calendar day and
// adjusted Preceding when the tenor is in months or years and the end-of-month
// flag holds (the flag defaults to "start is the last business day of its
// month"); payment = accrual end advanced `payment_lag_days` business days on the
// payment calendar, then adjusted by the payment convention.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "instruments/cashflows/leg.hpp"
#include "instruments/side.hpp"
#include "quotes/ois_details.hpp"
#include "time/date.hpp"
#include "time/period.hpp"

namespace corvane {

struct OIS {
    std::string identifier;
    std::vector<Leg<double>> legs;  // always two: the fixed leg, then the overnight leg
    MarketIndex market_index;       // the overnight index
    Currency currency;              // the index's currency

    // Checks that the index is a simple overnight rate index and that the legs are
    // a fixed-coupon leg and an overnight-coupon leg on that index, both non-empty
    // and in the index's currency.
    static Result<OIS> create(std::string identifier, Leg<double> fixed_leg, Leg<double> overnight_leg,
                              MarketIndex index, Currency currency);

    // The later of the two legs' end dates (the last payment dates).
    Date last_date() const;
};

// The conventions of an OIS on an index before any quote piece overrides them:
// settlement 0 days for SONIA, 1 for CORRA, else 2; payment lag 2 days for SOFR
// and SOFRCompounded, else 0; everything else at its default.
OisQuoteDetails default_ois_details(const MarketIndex& index);

struct MakeOis {
    std::string identifier = "OIS";
    OisQuoteDetails details;
    Period tenor;
    MarketIndex market_index;
    double fixed_rate = 0.0;
    double notional = 1.0;
    double spread = 0.0;  // of every overnight coupon
    Date trade_date;
    Side fixed_leg_side = Side::LongReceive;  // the overnight leg takes the other side
    std::optional<Date> maturity_date;         // replaces start + tenor when set

    // The builder with the index's default conventions. Checks nothing.
    MakeOis(MarketIndex index, Date trade_date, Period tenor, double fixed_rate);

    MakeOis with_details(OisQuoteDetails value) && {
        details = std::move(value);
        return std::move(*this);
    }

    Result<OIS> build() &&;
};

}  // namespace corvane
