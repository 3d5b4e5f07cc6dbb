// CalibrationInstrument: the instrument that one market quote stands for when a
// curve is bootstrapped or a model calibrated, together with what the bootstrapper
// asks of it: its last and pillar dates, its residual against a set of trial curves
// (model value minus quote, zero when the curves reprice the quote) and the
// derivative of that residual in its own quote.
//
// The instruments behind it (legs, swaps, bonds, overnight-indexed swaps, ...) live
// in the instruments module, above the curves. The curve code sees them through the
// `CalibrationValuation` interface, which the instruments module implements, and
// builds them through a `CalibrationInstrumentMaker` that its caller hands in: so
// src/rates needs no instrument header and nothing here is defined above it. The
// curves hand in their trial curves through the small `CalibrationCurve` interface.
// Everything here computes on plain doubles and records nothing on the tape.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ad/partials_tape.hpp"
#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "quotes/level.hpp"
#include "quotes/quote.hpp"
#include "time/date.hpp"
#include "time/rate_definition.hpp"

namespace corvane {

class FixedIncomeDiscountPolicy;
class FixingStore;
class FxStore;
class SingleCurveCSADiscountPolicy;

// The kinds of calibration instrument; the numbers are the variant tags.
enum class CalibrationInstrumentType : std::uint8_t {
    FixedRateDeposit = 0,
    FixedRateBond = 1,
    OIS = 2,
    Swap = 3,
    BasisSwap = 4,
    RateFutures = 5,
    FxForward = 6,
    FixFloatCrossCurrencySwap = 7,
    FloatFloatCrossCurrencySwap = 8,
    EquityCall = 9,
    EquityPut = 10,
    FxCall = 11,
    FxPut = 12,
    CapFloor = 13,
    CapletFloorlet = 14,
    EuropeanSwaption = 15,
};

// "FixedRateDeposit", ...
std::string_view name(CalibrationInstrumentType type);
// "CalibrationInstrumentType::FixedRateDeposit", the form other messages quote.
std::string to_string(CalibrationInstrumentType type);

// A curve as calibration pricing reads it. The bootstrapper's working curve
// implements it; discount factors at dates before its reference date extrapolate
// or fail as the curve decides.
class CalibrationCurve {
public:
    virtual ~CalibrationCurve() = default;

    virtual Result<double> discount_factor(Date date) const = 0;
    // The rate implied by the discount factors at start and end over the
    // definition's year fraction, under its compounding and frequency.
    virtual Result<double> forward_rate(Date start, Date end, const RateDefinition& definition) const = 0;

    // The same values as Traced numbers: a curve whose nodes are inputs of the
    // active partials tape records the look-up's partials in them; by default the
    // values are constants.
    virtual Result<Traced> traced_discount_factor(Date date) const { return Traced(CORVANE_TRY(discount_factor(date))); }
    virtual Result<Traced> traced_forward_rate(Date start, Date end, const RateDefinition& definition) const {
        return Traced(CORVANE_TRY(forward_rate(start, end, definition)));
    }
};

// What one residual evaluation sees: the curves by market index, the discount
// policies that choose a leg's discount curve, the FX spots, the optional
// historical fixings and the reference date of the curve being solved. The set
// borrows everything it is given; it is rebuilt for every evaluation.
class CalibrationCurveSet {
public:
    CalibrationCurveSet(Date reference_date, const SingleCurveCSADiscountPolicy& discount_policy,
                        const FixedIncomeDiscountPolicy& fixed_income_policy, const FxStore& fx_store,
                        const FixingStore* fixing_store = nullptr);

    // Adds a curve under its index, replacing a curve held under an equal index.
    void insert(const MarketIndex& index, const CalibrationCurve& curve);

    // The curve of an index, or null.
    const CalibrationCurve* curve(const MarketIndex& index) const;
    // The FX store's rate (value part) from one currency to another, or its error.
    Result<double> fx_rate(Currency from, Currency to) const;
    // The same value as a Traced number: the stored rates it is made of that were
    // made inputs of the active partials tape (`trace_fx_rate`) carry its partials.
    Result<Traced> traced_fx_rate(Currency from, Currency to) const;
    // Makes the stored rate (base, quote) input `input` of the partials tape.
    void trace_fx_rate(Currency base, Currency quote, std::uint32_t input);
    // The stored fixing of an index on a date; none without a fixing store, without
    // a series for the index or without a value on that date.
    std::optional<double> fixing(const MarketIndex& index, Date date) const;

    Date reference_date() const { return reference_date_; }
    const SingleCurveCSADiscountPolicy& discount_policy() const { return *discount_policy_; }
    const FixedIncomeDiscountPolicy& fixed_income_policy() const { return *fixed_income_policy_; }
    const FxStore& fx_store() const { return *fx_store_; }
    const FixingStore* fixing_store() const { return fixing_store_; }

private:
    Date reference_date_;
    const SingleCurveCSADiscountPolicy* discount_policy_;
    const FixedIncomeDiscountPolicy* fixed_income_policy_;
    const FxStore* fx_store_;
    const FixingStore* fixing_store_;
    std::vector<std::pair<MarketIndex, const CalibrationCurve*>> curves_;  // few; searched in order
    struct TracedFxRate {
        Currency base;
        Currency quote;
        std::uint32_t input;
    };
    std::vector<TracedFxRate> traced_fx_;
};

// The same record under the name the instrument pricing uses.
using CalibrationContext = CalibrationCurveSet;

// The residual of a swap-like instrument, deposit or leg compiled for a solve:
// the discount factors it reads and the arithmetic on them, every constant
// (amounts, accruals, spreads, signs) worked out once. Evaluated on the values of
// its look-ups it gives the residual bit for bit as the instrument prices it:
//   residual = sum over legs of sign x (sum over the leg's flows of its value)
// a flow's value being
//   amount x D[pay]                          without a rate,
//   amount x (rate + spread) x D[pay]        with a rate and a payment,
//   rate + spread                            with a rate and no payment,
// where rate = (D[start] / D[end] - 1) / period, exactly 0 for a flow marked
// `zero_at_unit` whose ratio lies within 1e-12 of 1 (a simple forward rate).
struct CalibrationPlan {
    static constexpr std::uint32_t none = UINT32_MAX;

    // A discount factor of one curve of the set on one date, one per read.
    struct Lookup {
        const CalibrationCurve* curve;
        Date date;
    };
    struct Flow {
        std::uint32_t pay = none;  // positions in `lookups`
        std::uint32_t start = none;
        std::uint32_t end = none;
        double amount = 0.0;
        double spread = 0.0;
        double period = 0.0;
        bool zero_at_unit = false;
    };
    struct Leg {
        double sign = 1.0;
        std::uint32_t end_flow = 0;  // the leg's flows run from the previous leg's end
    };

    std::vector<Lookup> lookups;
    std::vector<Flow> flows;
    std::vector<Leg> legs;

    // Adds the read of (curve, date) to `lookups`; its position.
    std::uint32_t lookup(const CalibrationCurve& curve, Date date) {
        lookups.push_back({&curve, date});
        return static_cast<std::uint32_t>(lookups.size() - 1);
    }

    // The residual on the values of the look-ups (in `lookups` order); hands each
    // look-up's derivative to `partial`(position, d residual / d D[position]), once
    // per read. NaN where a simple forward meets a ratio that is not positive
    // (pricing fails there).
    template <class Partial>
    double evaluate(std::span<const double> values, Partial&& partial) const;
};

// What a calibration instrument answers, whatever its kind: implemented by the
// instruments module for every instrument a quote can stand for.
class CalibrationValuation {
public:
    virtual ~CalibrationValuation() = default;

    virtual CalibrationInstrumentType type() const = 0;
    // The quote's value at the level it was built on.
    virtual double quoted_value() const = 0;
    // The last relevant date of the instrument (fails only for a cap/floor without
    // caplets).
    virtual Result<Date> last_date() const = 0;
    // Model value on the curves minus the quote, in the quote's own units.
    virtual Result<double> residual(const CalibrationCurveSet& curves) const = 0;
    // The same value as a Traced number, whose partials in the traced curve nodes
    // are recorded on the active partials tape.
    virtual Result<Traced> traced_residual(const CalibrationCurveSet& curves) const = 0;
    // The size of the amounts whose difference the residual is, `pair_spot` being
    // the spot of the quote's currency pair when known: the spot (or the outright
    // quoted) for an FX forward, the domestic notional for a cross-currency swap,
    // 1 for an instrument on rates.
    virtual double residual_scale(std::optional<double> pair_spot) const = 0;
    // d residual / d quote.
    virtual Result<double> quote_sensitivity(const CalibrationCurveSet& curves) const = 0;
    // The residual compiled against the curves of the set (which the plan borrows),
    // for OIS, swaps, basis swaps and deposits whose flows have simple rates:
    // fixed, redemption and disbursement flows, term coupons on simply compounded
    // forwards and overnight coupons whose rate telescopes. None for any other
    // instrument, and wherever pricing would fail: that pricing then tells why.
    virtual std::optional<CalibrationPlan> plan(const CalibrationCurveSet& curves) const = 0;
    // The indices whose curves the instrument's residual reads (without the FX
    // store): discount indices of its legs as the policies choose them and its
    // forward indices, in first-seen order. A leg whose discount index the
    // fixed-income policy cannot choose contributes none.
    virtual std::vector<MarketIndex> curve_indices(const SingleCurveCSADiscountPolicy& discount_policy,
                                                   const FixedIncomeDiscountPolicy& fixed_income_policy) const = 0;
};

// A calibration instrument as a value: copies share the built instrument, which
// pricing only reads, so a rebuild that reuses its calibration entries copies no legs.
class CalibrationInstrument {
public:
    explicit CalibrationInstrument(std::shared_ptr<const CalibrationValuation> valuation)
        : valuation_(std::move(valuation)) {}

    CalibrationInstrumentType type() const { return valuation_->type(); }
    double quoted_value() const { return valuation_->quoted_value(); }
    Result<Date> last_date() const { return valuation_->last_date(); }
    Result<double> residual(const CalibrationCurveSet& curves) const { return valuation_->residual(curves); }
    Result<Traced> traced_residual(const CalibrationCurveSet& curves) const {
        return valuation_->traced_residual(curves);
    }
    double residual_scale(std::optional<double> pair_spot) const { return valuation_->residual_scale(pair_spot); }
    Result<double> quote_sensitivity(const CalibrationCurveSet& curves) const {
        return valuation_->quote_sensitivity(curves);
    }
    std::optional<CalibrationPlan> plan(const CalibrationCurveSet& curves) const { return valuation_->plan(curves); }
    std::vector<MarketIndex> curve_indices(const SingleCurveCSADiscountPolicy& discount_policy,
                                           const FixedIncomeDiscountPolicy& fixed_income_policy) const {
        return valuation_->curve_indices(discount_policy, fixed_income_policy);
    }

    // The instrument behind it, for the module that built it.
    const CalibrationValuation& valuation() const { return *valuation_; }

private:
    std::shared_ptr<const CalibrationValuation> valuation_;
};

// How the curve code turns a quote into its calibration instrument: the
// instruments module hands its builders in (`quote_calibration_instruments`).
struct CalibrationInstrumentMaker {
    // The plain-number instrument of a quote on the reference date, with the quote's
    // value at the level as its calibration target; the FX spot is the notional of
    // the domestic leg of cross-currency quotes (1.0 when absent).
    Result<CalibrationInstrument> (*from_quote)(const Quote& quote, Date reference_date, Level level,
                                                std::optional<double> fx_spot) = nullptr;
    // The date at which the instrument pins its curve.
    Result<Date> (*pillar_date)(const Quote& quote, const CalibrationInstrument& instrument) = nullptr;
};

template <class Partial>
double CalibrationPlan::evaluate(std::span<const double> values, Partial&& partial) const {
    double residual = 0.0;
    std::size_t f = 0;
    for (const Leg& leg : legs) {
        double total = 0.0;
        for (; f < leg.end_flow; ++f) {
            const Flow& flow = flows[f];
            if (flow.start == none) {
                const double pay = values[flow.pay];
                total += flow.amount * pay;
                partial(flow.pay, leg.sign * flow.amount);
                continue;
            }
            const double start = values[flow.start];
            const double end = values[flow.end];
            const double ratio = start / end;
            // A simple forward needs a positive ratio: pricing tells what is wrong.
            if (flow.zero_at_unit && !(ratio > 0.0)) return std::numeric_limits<double>::quiet_NaN();
            const double rate =
                flow.zero_at_unit && std::fabs(ratio - 1.0) < 1e-12 ? 0.0 : (ratio - 1.0) / flow.period;
            // d value / d rate; d rate / d D[start] and d D[end] follow from the ratio.
            double slope = leg.sign;
            if (flow.pay == none) {
                total += rate + flow.spread;
            } else {
                const double pay = values[flow.pay];
                const double amount = flow.amount * (rate + flow.spread);
                total += amount * pay;
                partial(flow.pay, leg.sign * amount);
                slope *= flow.amount * pay;
            }
            const double by_ratio = slope / flow.period;
            partial(flow.start, by_ratio / end);
            partial(flow.end, -by_ratio * ratio / end);
        }
        residual += leg.sign * total;
    }
    return residual;
}

}  // namespace corvane
