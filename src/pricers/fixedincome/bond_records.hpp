// The records every bond valuation works on: the anchor that pins a bond position
// to the market, the position itself (the bond and what its trade adds), the
// bond-side inputs of a valuation at a spread, the state of one valuation, and the
// value of a bond's cashflows discounted on its curve plus a continuously
// compounded spread.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ad/forward.hpp"
#include "environment/market_data_response.hpp"
#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
#include "instruments/cashflows/leg.hpp"
#include "instruments/fixedincome/call_schedule.hpp"
#include "instruments/side.hpp"
#include "pricers/tape_use.hpp"
#include "rates/yieldtermstructure/yield_term_structure.hpp"
#include "time/date.hpp"
#include "time/daycounters/day_counter.hpp"

namespace corvane {

struct BondPricingAnchor {
    enum class Kind : std::uint8_t {
        CleanPrice = 0,  // clean price per `units` of face
        DirtyPrice = 1,  // dirty price per `units` of face
        ZSpread = 2,     // continuously compounded spread over the discount curve
        OAS = 3,         // option-adjusted spread; bonds with an issuer call schedule only
    };
    Kind kind = Kind::ZSpread;
    double value = 0.0;
    friend bool operator==(const BondPricingAnchor&, const BondPricingAnchor&) = default;
};

// InvalidValue "Bond pricing anchor must be finite, got <kind> <value>" for every
// kind, then "Clean and dirty bond prices must be positive (a price per the bond's
// units), got <kind> <value>" for a clean or dirty price at or below 0.
Result<void> check_bond_anchor(BondPricingAnchor::Kind kind, double value);

// A clean or dirty price is per `units` of face (par is `units`). One below a
// fiftieth of the units (2 per 100, room for a distressed bond's price) or above
// fifty times them was given per another base: InvalidValue "Bond clean price of <price> is
// far from the bond's units of <units>: a price is per <units> of face (<units> is
// par)", then "; given per <base> of face it is <price in units>" where reading a
// small price as per 1 of face, or a large one as per 100, is a price this accepts.
Result<void> check_anchor_price_scale(const BondPricingAnchor& anchor, double units);

// A bond with the settings its trade adds for pricing.
template <class Bond>
struct BondPosition {
    Bond bond;
    BondPricingAnchor pricing_anchor;
    std::optional<Date> settlement_date;  // absent: the evaluation date
    Side side = Side::LongReceive;
    std::optional<DayCounter> spread_day_counter;
};

// A floating coupon whose rate is set on or after settlement: its accrual period and
// notional. The callable-bond pricers read its rate from the model's state.
struct FloatingCouponPeriod {
    double notional = 0.0;
    Date accrual_start;
    Date accrual_end;
};

// The bond-side inputs of a valuation at a spread. T is double for the plain
// steps (anchor solve, settlement value) and DualFwd for the recorded value.
template <class T>
struct CallableBondInputs {
    const YieldTermStructure<T>* discount_curve = nullptr;  // borrowed for the call
    std::vector<std::pair<T, Date>> cashflows;  // paid after settlement, by payment date
    // Beside `cashflows` (or empty): the period of each floating coupon set on or
    // after settlement, whose amount above is its rate seen today.
    std::vector<std::optional<FloatingCouponPeriod>> floating_periods;
    Leg<DualFwd> leg;                           // the resolved leg (redemptions read)
    std::vector<CallScheduleEntry> call_windows;
    double units = 100.0;
    Date valuation_date;
    DayCounter day_counter = DayCounter::Actual365;
    // Whether the valuation records: a lattice or an evolution that records nothing
    // computes its value alone, without the reverse pass that would feed its node.
    TapeUse tape = TapeUse::WithSensitivities;
};

struct BondValuationState {
    std::optional<DualFwd> price;   // the signed value, on the tape when it is swept
    std::optional<DualFwd> spread;  // the spread as a tape input
    TapeUse tape = TapeUse::WithSensitivities;
    std::vector<Leg<DualFwd>> legs;
    // The rate of every floating coupon of the valued leg, in cashflow order (empty
    // where a settled coupon's fixing is missing), once it has been valued.
    std::optional<std::vector<std::optional<double>>> floating_fixings;
    std::string spread_label;
    MarketDataResponse::Slot response;
    MarketIndex discount_index = MarketIndex::Tag::SOFR;
    double spread_value = 0.0;
    Date evaluation_date;
    Date settlement_date;
    DayCounter spread_day_counter = DayCounter::Actual365;
};

// Sum over the cashflows of exp(-s t) a DF(d) / DF(v), v the valuation date and t
// its year fraction to d; InvalidValue "Discount factor at valuation date must be
// positive" unless DF(v) > 0. Curve errors unchanged; 0 for no cashflow.
template <class T>
Result<T> discounted_value_at_spread(const CallableBondInputs<T>& inputs, const T& spread);

inline Result<DualFwd> discounted_value_at_spread_ad(const CallableBondInputs<DualFwd>& inputs,
                                                     const DualFwd& spread) {
    return discounted_value_at_spread<DualFwd>(inputs, spread);
}

}  // namespace corvane
