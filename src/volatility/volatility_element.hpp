// VolatilityElement: what every consumer reads of a volatility surface or cube of
// the market environment (its quotation convention, index, reference date, smile
// axis and the quote identifiers it was built from), on top of the ExposedPillars
// face through which its node volatilities are registered on the tape and reported
// per quote. The look-ups themselves differ in arity and live on the two node
// objects (node_volatility.hpp).
//
// Also here: the orderings of the node maps, the time of an option expiry and the
// year fraction of a maturity that the look-ups and the builds use, and the kind of
// key a smile is read at.
#pragma once

#include <compare>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
#include "quotes/quote_enums.hpp"
#include "rates/yieldtermstructure/yield_term_structure.hpp"
#include "time/date.hpp"
#include "time/period.hpp"
#include "volatility/smile_type.hpp"

namespace corvane {

class VolatilityElement : public ExposedPillars {
public:
    virtual VolatilityType volatility_type() const = 0;
    virtual const MarketIndex& market_index() const = 0;
    virtual Date reference_date() const = 0;
    virtual SmileType smile_type() const = 0;
    // A copy of the identifiers the object was built from; absent when unknown.
    virtual std::optional<std::vector<std::string>> quote_identifiers() const = 0;
};

// Periods ordered by signed length, then unit (Days < Weeks < Months < Years).
// This is not the order in time: 1Y sorts before 2M and 6M before 10D.
struct PeriodNodeOrder {
    bool operator()(const Period& a, const Period& b) const {
        if (a.length != b.length) return a.length < b.length;
        return a.units < b.units;
    }
};

// IEEE 754 total order of doubles; keys are stored without negative zero.
struct KeyNodeOrder {
    bool operator()(double a, double b) const { return total_order_key(a) < total_order_key(b); }
    static std::int64_t total_order_key(double x) {
        std::int64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        return bits < 0 ? bits ^ INT64_MAX : bits;
    }
};

// The smile of one expiry (and maturity): key to node volatility.
using VolatilitySmile = std::map<double, DualFwd, KeyNodeOrder>;
using SurfaceNodes = std::map<Period, VolatilitySmile, PeriodNodeOrder>;
using CubeNodes = std::map<Period, std::map<Period, VolatilitySmile, PeriodNodeOrder>, PeriodNodeOrder>;

// What the key axis of a built surface or cube measures, taken from its quotes:
// absolute strikes, or the moneyness (strike - forward) of at-the-money and
// relative quotes.
enum class SmileKey : std::uint8_t { Strike, Moneyness };

// The time of an option expiry on the axis of every surface and cube: days from
// the reference date to the reference date plus the period, / 365. InvalidValue
// when that date is out of range.
Result<double> expiry_time(Date reference_date, const Period& expiry);

// length / 365 for days, / 52 for weeks, / 12 for months, x 1 for years: no
// calendar, so 12M, 52W and 1Y are all 1.0. The year fraction of a maturity.
double period_year_fraction(const Period& period);

// Zero of either sign becomes positive zero, so a key of zero has one form.
inline double normalized_key(double key) { return key == 0.0 ? 0.0 : key; }

// "Black" or "Normal".
const char* volatility_type_name(VolatilityType type);

}  // namespace corvane
