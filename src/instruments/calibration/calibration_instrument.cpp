/*
 * Values built calibration instruments against a set of curves, giving a curve solver a residual
 * that is zero when the curves reproduce the quote. Instrument data enters through
 * calibration_instrument, which wraps it in an immutable valuation object, and calibration_data
 * gets it back out. Each question about an instrument is answered by visiting the variant inside
 * that data. The residual formulas are templates run on plain doubles or on traced numbers, so
 * value and derivatives come from the same code. Options and volatility instruments have a type
 * and a last date, but asking them for a residual or a quote sensitivity returns an error.
 */
#include "instruments/calibration/calibration_instrument_data.hpp"

#include <cmath>
#include <algorithm>
#include <type_traits>

#include "discount_policies/discount_policy.hpp"
#include "foundation/errors/internal_fault.hpp"
#include "indices/rate_index.hpp"
#include "indices/shown_index.hpp"
#include "instruments/calibration/calibration_pricing.hpp"
#include "instruments/option_kinds.hpp"
#include "instruments/required_term.hpp"

namespace corvane {

namespace {

// Merges several lambdas into one visitor: it inherits from each, and the using-declaration puts
// their call operators in one overload set. A lambda naming the exact type beats a generic one, so
// a const auto& lambda catches what the others leave. A visitor without such a catch-all fails to
// compile when the variant gains an alternative, which is how type() and last_date() stay
// complete.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
// Lets Overloaded{...} deduce its parameters from the lambdas, whose types cannot be written out.
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// The curve of an index named by the instrument itself, or NotFound "Missing
// curve <index> for <what>".
Result<const CalibrationCurve*> own_curve(const CalibrationCurveSet& curves, const MarketIndex& index,
                                          const char* what) {
    const CalibrationCurve* curve = curves.curve(index);
    // An absent curve is turned into an error here, so callers may dereference the pointer they
    // get without testing it. The pointer is borrowed from the curve set and must not outlive it.
    if (curve == nullptr) return CoreError::not_found("Missing curve " + shown_index(index) + " for " + what);
    return curve;
}

// The pricing helpers on number type N: plain, or traced (calibration_pricing.hpp).
template <class N>
Result<N> fx_at(const CalibrationCurveSet& curves, Currency from, Currency to) {
    // The choice has to be made at compile time: the two calls return different Result types, and
    // an ordinary if would have to compile both for each N.
    if constexpr (std::is_same_v<N, double>) return curves.fx_rate(from, to);
    else return curves.traced_fx_rate(from, to);
}
// Takes no quoted value, because the quote is already inside the first leg as its fixed rate or
// spread. The residual is therefore a value of the two legs, not a rate difference.
template <class N>
Result<N> swap_value(const CalibrationCurveSet& curves, const Leg<double>& first, const Leg<double>& second) {
    if constexpr (std::is_same_v<N, double>) return swap_residual(curves, first, second);
    else return traced_swap_residual(curves, first, second);
}
template <class N>
Result<N> instrument_leg_value(const CalibrationCurveSet& curves, const Leg<double>& leg, const CalibrationCurve& discount,
                    const CalibrationCurve* forward) {
    if constexpr (std::is_same_v<N, double>) return leg_present_value(curves, leg, discount, forward);
    else return traced_leg_present_value(curves, leg, discount, forward);
}

// The residual is the forward rate the curve implies over the deposit's period minus the quoted
// rate: an implied 0.031 against a quote of 0.030 gives 0.001.
template <class N>
Result<N> deposit_residual(const CalibrationCurveSet& curves, const FixedRateDeposit<double>& deposit,
                           double quoted) {
    if (!deposit.discount_index) return CoreError::not_found("Deposit has no market index");
    const CalibrationCurve* curve = CORVANE_TRY(own_curve(curves, *deposit.discount_index, "deposit"));
    // Only the conventions of the deposit's own rate are used; the number to match comes from the
    // quoted value. The forward has to be expressed in those conventions, or two differently
    // compounded rates would be subtracted.
    const CouponRate<double> rate = CORVANE_TRY(required_term(deposit.leg.rate, "Deposit rate not set"));
    const N forward = CORVANE_TRY(forward_at<N>(*curve, deposit.start_date, deposit.maturity_date,
                                                RateDefinition{rate.day_counter, rate.compounding, rate.frequency}));
    return forward - quoted;
}

// The residual is in price units under either strategy. A yield quote is first turned into the
// price that yield gives for the same leg and units, and that price is subtracted from the one the
// curve gives.
template <class N>
Result<N> bond_residual(const CalibrationCurveSet& curves, const BondCalibration& calibration, double quoted) {
    const FixedRateBond<double>& bond = calibration.bond;
    if (!bond.discount_index) return CoreError::not_found("Fixed-rate bond has no market index");
    const CalibrationCurve* curve = CORVANE_TRY(own_curve(curves, *bond.discount_index, "fixed-rate bond"));
    // The model price comes first: its errors win over those of the target.
    N model = 0.0;
    if constexpr (std::is_same_v<N, double>) model = CORVANE_TRY(normalized_fixed_leg_price(curves, bond.leg, bond.units, *curve));
    else model = CORVANE_TRY(traced_normalized_fixed_leg_price(curves, bond.leg, bond.units, *curve));
    // The target is a plain double even in the traced version, so derivatives come from the model
    // price alone. A model price of 1.012 against a quoted price of 1.010 leaves 0.002.
    const double target = calibration.strategy == BondCalibrationStrategy::AnchorPrice
                              ? quoted
                              : CORVANE_TRY(bond_price_from_yield(curves, bond.leg, bond.units, quoted));
    return model - target;
}

// The derivative of bond_residual in the quoted value. The model price does not depend on the
// quote, so only the target counts, with a minus sign; for a price quote the target is the quote
// itself and the result is -1.
Result<double> bond_quote_sensitivity(const CalibrationCurveSet& curves, const BondCalibration& calibration,
                                      double quoted) {
    if (calibration.strategy == BondCalibrationStrategy::AnchorPrice) return -1.0;
    constexpr double step = 1e-6;
    const FixedRateBond<double>& bond = calibration.bond;
    const double up = CORVANE_TRY(bond_price_from_yield(curves, bond.leg, bond.units, quoted + step));
    const double down = CORVANE_TRY(bond_price_from_yield(curves, bond.leg, bond.units, quoted - step));
    // A central difference of the price in the yield, negated. If the price drops by 4.5 per unit
    // of yield, up - down is -0.000009, division by 0.000002 gives -4.5, and the sensitivity is
    // +4.5.
    return -(up - down) / (2.0 * step);
}

// The annuity of the leg that carries the quote (the first leg) on its own
// discount curve: over its fixed coupons, or its floating coupons for a spread
// quote.
template <bool floating>
Result<double> first_leg_annuity(const CalibrationCurveSet& curves, const std::vector<Leg<double>>& legs) {
    const Leg<double>& leg = legs.at(0);
    // The discount curve is chosen from the leg itself, in the same way as in
    // cross_currency_residual, so that sensitivity and residual refer to the same curve.
    const CalibrationCurve* discount = CORVANE_TRY(discount_curve_for_asset_class(curves, leg));
    if constexpr (floating) return floating_leg_annuity(leg.cashflows, leg.side, *discount);
    return fixed_leg_annuity(leg.cashflows, leg.side, *discount);
}

// Compares the curve's forward rate over the contract period with the rate the price stands for.
// No convexity adjustment enters: at a price of 97.5 a forward of 0.026 leaves a residual of
// 0.001.
template <class N>
Result<N> futures_residual(const CalibrationCurveSet& curves, const RateFutures& futures, double quoted) {
    const CalibrationCurve* curve = CORVANE_TRY(own_curve(curves, futures.market_index, "rate futures"));
    const N forward =
        CORVANE_TRY(forward_at<N>(*curve, futures.start_date, futures.end_date, futures.rate_definition));
    // A price of 97.5 stands for a rate of 2.5 %.
    return forward - (100.0 - quoted) / 100.0;
}

// The outright S x DF_base / DF_quote at delivery, each currency discounted on the
// curve the collateral policy assigns to it.
template <class N>
Result<N> fx_forward_residual(const CalibrationCurveSet& curves, const FxForwardCalibration& calibration,
                              double quoted) {
    const FxForward& forward = calibration.forward;
    const N spot = CORVANE_TRY(fx_at<N>(curves, forward.base_currency, forward.quote_currency));
    // The indices come from the policy and not from the instrument, and curve_indices makes the
    // same two calls. Both places have to agree, or the curves listed would not be the ones read
    // here.
    const MarketIndex base_index = discount_index_for_currency(curves.discount_policy(), forward.base_currency);
    const MarketIndex quote_index = discount_index_for_currency(curves.discount_policy(), forward.quote_currency);
    const CalibrationCurve* base_curve = curves.curve(base_index);
    if (base_curve == nullptr)
        return CoreError::not_found("Missing discount curve " + shown_index(base_index) +
                                    " for FX forward base currency");
    const CalibrationCurve* quote_curve = curves.curve(quote_index);
    if (quote_curve == nullptr)
        return CoreError::not_found("Missing discount curve " + shown_index(quote_index) +
                                    " for FX forward quote currency");
    const N base_df = CORVANE_TRY(discount_at<N>(*base_curve, forward.delivery_date));
    const N quote_df = CORVANE_TRY(discount_at<N>(*quote_curve, forward.delivery_date));
    // With a spot of 1.10, a base discount factor of 0.98 and a quote one of 0.97 the outright is
    // about 1.11134: the currency with the higher discount factor trades at a forward premium.
    const N outright = spot * base_df / quote_df;
    if (calibration.strategy == FxForwardCalibrationStrategy::AnchorOutrightPrice) return outright - quoted;
    // In the same example the points are about 0.01134, so a quote of 0.011 leaves about 0.00034.
    // The spot is traced too, and its derivative partly cancels in this difference.
    return (outright - spot) - quoted;
}

// PV(domestic leg) + PV(foreign leg) / X with X the FX rate from the domestic to
// the foreign currency: the swap's value in its domestic currency.
template <class N, class CrossCurrencySwap>
Result<N> cross_currency_residual(const CalibrationCurveSet& curves, const CrossCurrencySwap& swap,
                                  std::optional<double> domestic_notional_spot) {
    // Leg 0 has to be the domestic leg and leg 1 the foreign one; at() throws if either is absent.
    // Exchanging them would apply the FX conversion to the wrong leg.
    const Leg<double>& domestic = swap.legs.at(0);
    const Leg<double>& foreign = swap.legs.at(1);
    const CalibrationCurve* domestic_discount = CORVANE_TRY(discount_curve_for_asset_class(curves, domestic));
    const CalibrationCurve* domestic_forward = CORVANE_TRY(forward_curve_for_leg(curves, domestic));
    const CalibrationCurve* foreign_discount = CORVANE_TRY(discount_curve_for_asset_class(curves, foreign));
    const CalibrationCurve* foreign_forward = CORVANE_TRY(forward_curve_for_leg(curves, foreign));
    // The rate counts foreign units per domestic unit, hence the division at the end. If a foreign
    // unit costs 1.1 domestic units this is about 0.909, and a foreign value of 1.0 becomes 1.1.
    const N fx = CORVANE_TRY(fx_at<N>(curves, swap.domestic_currency, swap.foreign_currency));
    N domestic_value = CORVANE_TRY(instrument_leg_value<N>(curves, domestic, *domestic_discount, domestic_forward));
    if constexpr (!std::is_same_v<N, double>) {
        // A domestic notional that is the FX spot moves with it: the value as it is,
        // its derivative in the spot that of the notional's share.
        if (domestic_notional_spot) {
            const Traced spot = CORVANE_TRY(fx_at<N>(curves, swap.foreign_currency, swap.domestic_currency));
            // The bracket has the value zero, so the sum keeps its value and gains only a
            // derivative. That derivative is the leg's value per unit of notional: a leg worth 2.2
            // on a notional of 1.1 changes by 2.0 per unit of spot. This holds because the leg's
            // value is proportional to its notional.
            domestic_value = domestic_value + domestic_value.v * (spot - spot.v) / *domestic_notional_spot;
        }
    }
    const N foreign_value = CORVANE_TRY(instrument_leg_value<N>(curves, foreign, *foreign_discount, foreign_forward));
    return domestic_value + foreign_value / fx;
}

// The answer of residual_on for alternatives with no residual formula. It is templated so that its
// return type matches the other lambdas of the visit, which must all agree.
template <class N = double>
Result<N> not_for_bootstrapping(CalibrationInstrumentType type) {
    return CoreError::invalid_value("Calibration Instrumet of type " + to_string(type) +
                                    " is not supported for curve bootstrapping.");
}

Result<double> no_quote_sensitivity() {
    return CoreError::invalid_value("Unsupported instrument type for quote sensitivity");
}

// The date of the caplet that fixes last.
Result<Date> last_fixing_date(const CapFloor& cap) {
    // front() on an empty vector is undefined behaviour, so a cap without caplets has to leave
    // here with an error.
    if (cap.caplets.empty()) return CoreError::value_not_set("cap/floor has no caplet/floorlets");
    Date last = cap.caplets.front().fixing_date;
    // Looks at every caplet instead of taking the last element, so the result does not depend on
    // their order in the vector.
    for (const CapletFloorlet& caplet : cap.caplets) last = std::max(last, caplet.fixing_date);
    return last;
}

// Keeps the list free of duplicates and in the order of first mention. The linear search suits the
// handful of indices one instrument names.
void add_index(std::vector<MarketIndex>& indices, const MarketIndex& index) {
    if (std::find(indices.begin(), indices.end(), index) == indices.end()) indices.push_back(index);
}

}  // namespace

// Options are the one case where the variant's alternative is not enough: calls and puts share a
// C++ type but have separate enumerators, so the option type is read as well.
CalibrationInstrumentType CalibrationInstrumentData::type() const {
    return std::visit(Overloaded{
                          [](const FixedRateDeposit<double>&) { return CalibrationInstrumentType::FixedRateDeposit; },
                          [](const BondCalibration&) { return CalibrationInstrumentType::FixedRateBond; },
                          [](const OIS&) { return CalibrationInstrumentType::OIS; },
                          [](const Swap<double>&) { return CalibrationInstrumentType::Swap; },
                          [](const BasisSwap<double>&) { return CalibrationInstrumentType::BasisSwap; },
                          [](const RateFutures&) { return CalibrationInstrumentType::RateFutures; },
                          [](const FxForwardCalibration&) { return CalibrationInstrumentType::FxForward; },
                          [](const FixFloatCrossCurrencySwap<double>&) {
                              return CalibrationInstrumentType::FixFloatCrossCurrencySwap;
                          },
                          [](const FloatFloatCrossCurrencySwap<double>&) {
                              return CalibrationInstrumentType::FloatFloatCrossCurrencySwap;
                          },
                          [](const EquityEuropeanOption& option) {
                              return option.option_type == OptionType::Call ? CalibrationInstrumentType::EquityCall
                                                                            : CalibrationInstrumentType::EquityPut;
                          },
                          [](const FxEuropeanOption& option) {
                              return option.option_type == OptionType::Call ? CalibrationInstrumentType::FxCall
                                                                            : CalibrationInstrumentType::FxPut;
                          },
                          [](const CapFloor&) { return CalibrationInstrumentType::CapFloor; },
                          [](const CapletFloorlet&) { return CalibrationInstrumentType::CapletFloorlet; },
                          [](const EuropeanSwaption<double>&) { return CalibrationInstrumentType::EuropeanSwaption; },
                      },
                      instrument);
}

namespace {

// The calibration valuation of one built instrument.
class InstrumentCalibration final : public CalibrationValuation {
public:
    explicit InstrumentCalibration(CalibrationInstrumentData data) : data_(std::move(data)) {}

    const CalibrationInstrumentData& data() const { return data_; }

    CalibrationInstrumentType type() const override { return data_.type(); }
    double quoted_value() const override { return data_.quoted_value; }
    Result<Date> last_date() const override;
    Result<double> residual(const CalibrationCurveSet& curves) const override;
    Result<Traced> traced_residual(const CalibrationCurveSet& curves) const override;
    double residual_scale(std::optional<double> pair_spot) const override;
    Result<double> quote_sensitivity(const CalibrationCurveSet& curves) const override;
    std::optional<CalibrationPlan> plan(const CalibrationCurveSet& curves) const override;
    std::vector<MarketIndex> curve_indices(const SingleCurveCSADiscountPolicy& discount_policy,
                                           const FixedIncomeDiscountPolicy& fixed_income_policy) const override;

private:
    // Set in the constructor and only read afterwards, as every method of this class is const.
    // References given out by data() stay valid as long as this object lives.
    CalibrationInstrumentData data_;
};

}  // namespace

// Takes the data by value and moves it into a shared object that is const from the start, so no
// holder of the instrument can alter its terms.
CalibrationInstrument calibration_instrument(CalibrationInstrumentData data) {
    return CalibrationInstrument(std::make_shared<const InstrumentCalibration>(std::move(data)));
}

// The way back from the abstract valuation to the instrument's terms. The reference points into
// the valuation object, so the caller must keep the instrument alive while using it.
const CalibrationInstrumentData& calibration_data(const CalibrationInstrument& instrument) {
    // The pointer form of dynamic_cast yields null for any other implementation of
    // CalibrationValuation. Such an instrument has no data to return, and passing one is a
    // programming error, hence the throw.
    const auto* built = dynamic_cast<const InstrumentCalibration*>(&instrument.valuation());
    if (built == nullptr) throw InternalFault("calibration instrument not built from an instrument");
    return built->data();
}

// Packs the two entry points as function pointers, so code that holds the maker can build
// instruments from quotes and place their pillars without calling these functions by name.
CalibrationInstrumentMaker quote_calibration_instruments() {
    return {&calibration_instrument_from_quote, &calibration_pillar_date};
}

// The date that calibration_pillar_date uses unless the quote is an OIS with a choice of its own.
// An empty cap is the case that turns into an error in this function.
Result<Date> InstrumentCalibration::last_date() const {
    return std::visit(
        Overloaded{
            [](const FixedRateDeposit<double>& deposit) -> Result<Date> { return deposit.leg.end_date; },
            [](const BondCalibration& calibration) -> Result<Date> { return calibration.bond.leg.end_date; },
            [](const OIS& swap) -> Result<Date> { return swap.last_date(); },
            [](const Swap<double>& swap) -> Result<Date> { return swap.last_date(); },
            [](const BasisSwap<double>& swap) -> Result<Date> { return swap.last_date(); },
            [](const RateFutures& futures) -> Result<Date> { return futures.end_date; },
            [](const FxForwardCalibration& calibration) -> Result<Date> { return calibration.forward.delivery_date; },
            [](const FixFloatCrossCurrencySwap<double>& swap) -> Result<Date> { return swap.last_date(); },
            [](const FloatFloatCrossCurrencySwap<double>& swap) -> Result<Date> { return swap.last_date(); },
            [](const EquityEuropeanOption& option) -> Result<Date> { return option.expiry_date; },
            [](const FxEuropeanOption& option) -> Result<Date> { return option.expiry_date; },
            [](const CapFloor& cap) { return last_fixing_date(cap); },
            [](const CapletFloorlet& caplet) -> Result<Date> { return caplet.fixing_date; },
            // The expiry, not the end of the underlying swap.
            [](const EuropeanSwaption<double>& swaption) -> Result<Date> { return swaption.expiry_date; },
        },
        data_.instrument);
}

// Finds the date at which the quote fixes a point of the curve. For an OIS, it walks both legs to
// collect the earliest accrual start, the latest accrual end and the last date that matters for a
// payment or a fixing, then lets the quote's pillar choice pick among them.
Result<Date> calibration_pillar_date(const Quote& quote, const CalibrationInstrument& instrument) {
    const Date default_pillar = CORVANE_TRY(instrument.last_date());
    const OIS* swap = std::get_if<OIS>(&calibration_data(instrument).instrument);
    // Both tests are needed: the instrument must hold an OIS to have legs to walk, and the quote
    // must be of that kind for its pillar details to be read.
    if (swap == nullptr || quote.fields.kind != QuoteKind::OIS) return default_pillar;

    std::optional<Date> effective;
    std::optional<Date> maturity;
    // Starts from the instrument's own last date and is only raised from there, so the last
    // relevant date cannot fall before the default pillar.
    Date last_relevant = default_pillar;
    // Widens one period over all coupons: accruals from January to July and from July to January
    // give the first January as effective and the second as maturity. Both stay empty if neither
    // leg has a coupon of the two types below.
    auto note_period = [&](Date start, Date end) {
        if (!effective || start < *effective) effective = start;
        if (!maturity || *maturity < end) maturity = end;
    };
    for (const Leg<double>* leg : {&swap->legs.at(0), &swap->legs.at(1)}) {
        for (const Cashflow<double>& flow : leg->cashflows) {
            if (const auto* fixed = std::get_if<FixedRateCoupon<double>>(&flow)) {
                note_period(fixed->accrual_start, fixed->accrual_end);
            } else if (const auto* floating = std::get_if<FloatingRateCoupon<double>>(&flow)) {
                note_period(floating->accrual_start(), floating->accrual_end());
                // Payment may fall after the accrual end, in which case the discount factor at the
                // payment date is the last one the swap needs.
                last_relevant = std::max(last_relevant, floating->payment_date());
                const RateIndex* rate_index = CORVANE_TRY(floating->market_index().to_rate_index());
                const Calendar& calendar = rate_index->calendar();
                // An accrual end that is no business day in the index's calendar rolls forward, so
                // a Saturday end is observed on the following Monday if that is a business day.
                Date observed = calendar.adjust(floating->accrual_end(), BusinessDayConvention::Following);
                // A lookback shifts the observation towards the past, hence the negative count.
                // The maximum taken afterwards means an earlier date leaves last_relevant as it
                // was.
                if (floating->overnight() && floating->overnight()->lookback_days > 0)
                    observed = calendar.advance(observed, -floating->overnight()->lookback_days, TimeUnit::Days,
                                                BusinessDayConvention::Following, false);
                last_relevant = std::max(last_relevant, observed);
            }
        }
    }

    const OisQuoteDetails details = CORVANE_TRY(Quote::ois_details(quote.fields));
    switch (details.pillar.kind()) {
        case OisPillar::Kind::LastRelevantDate: return last_relevant;
        // The latest accrual end, without payment lag or fixing roll. The default pillar stands in
        // when no coupon was seen.
        case OisPillar::Kind::MaturityDate: return maturity.value_or(default_pillar);
        case OisPillar::Kind::CustomDate: {
            const Date custom = details.pillar.date();
            // Both ends are allowed: with a last relevant date of 7 January 2027, a custom pillar
            // on that day passes and one on the 8th is refused. Without coupons there is no
            // effective date to compare with, so a custom pillar is refused as well.
            if (!effective || custom < *effective || last_relevant < custom)
                return CoreError::invalid_value(
                    "Custom OIS pillar must lie between effective and last relevant dates");
            return custom;
        }
    }
    return default_pillar;
}

namespace {

// The one table of residual formulas, used by both residual() and traced_residual(). An
// alternative added to the variant without a line here falls into the catch-all and returns an
// error at run time instead of failing to compile.
template <class N>
Result<N> residual_on(const CalibrationInstrumentData& data, const CalibrationCurveSet& curves) {
    const double quoted = data.quoted_value;
    return std::visit(
        Overloaded{
            [&](const FixedRateDeposit<double>& deposit) { return deposit_residual<N>(curves, deposit, quoted); },
            [&](const BondCalibration& calibration) { return bond_residual<N>(curves, calibration, quoted); },
            [&](const OIS& swap) { return swap_value<N>(curves, swap.legs.at(0), swap.legs.at(1)); },
            [&](const Swap<double>& swap) { return swap_value<N>(curves, swap.legs.at(0), swap.legs.at(1)); },
            [&](const BasisSwap<double>& swap) { return swap_value<N>(curves, swap.legs.at(0), swap.legs.at(1)); },
            [&](const RateFutures& futures) { return futures_residual<N>(curves, futures, quoted); },
            [&](const FxForwardCalibration& calibration) {
                return fx_forward_residual<N>(curves, calibration, quoted);
            },
            [&](const FixFloatCrossCurrencySwap<double>& swap) {
                // Passes the stored spot along with the swap, since the swap itself cannot tell a
                // notional that follows the FX rate from a fixed one.
                return cross_currency_residual<N>(curves, swap, data.domestic_notional_spot);
            },
            [&](const FloatFloatCrossCurrencySwap<double>& swap) {
                return cross_currency_residual<N>(curves, swap, data.domestic_notional_spot);
            },
            [&](const auto&) { return not_for_bootstrapping<N>(data.type()); },
        },
        data.instrument);
}

}  // namespace

Result<double> InstrumentCalibration::residual(const CalibrationCurveSet& curves) const {
    return residual_on<double>(data_, curves);
}

// The natural size of the residual, so that a tolerance can be judged relative to it. An FX
// forward's residual is in quote currency per base unit, so an error of 0.01 means little at a
// spot of 150 and much at 1.1.
double InstrumentCalibration::residual_scale(std::optional<double> pair_spot) const {
    if (const auto* calibration = std::get_if<FxForwardCalibration>(&data_.instrument)) {
        const double spot = std::fabs(pair_spot.value_or(1.0));
        // With a spot of 150 and an outright quote of 152 the scale is 152. For points the spot
        // alone is used, because points can be close to zero and would give a scale far too small
        // for the outright they come from.
        if (calibration->strategy == FxForwardCalibrationStrategy::AnchorOutrightPrice)
            return std::fmax(spot, std::fabs(data_.quoted_value));
        return spot;
    }
    // The domestic leg was built on this notional, so the swap's value grows in proportion to it.
    // The remaining instruments are sized by a notional or a rate of order one.
    if (data_.domestic_notional_spot) return std::fabs(*data_.domestic_notional_spot);
    return 1.0;
}

Result<Traced> InstrumentCalibration::traced_residual(const CalibrationCurveSet& curves) const {
    return residual_on<Traced>(data_, curves);
}

Result<double> InstrumentCalibration::quote_sensitivity(const CalibrationCurveSet& curves) const {
    const double quoted = data_.quoted_value;
    // Each answer is the derivative of the matching residual in the quoted value. A deposit or FX
    // forward subtracts the quote, giving -1. A futures residual contains +quoted / 100, giving
    // 0.01: a price higher by 0.5 raises it by 0.005. Swaps carry the quote as a rate or spread on
    // their first leg, so the derivative is that leg's annuity, over fixed or floating coupons
    // according to where the quote sits.
    return std::visit(
        Overloaded{
            [](const FixedRateDeposit<double>&) -> Result<double> { return -1.0; },
            [&](const BondCalibration& calibration) { return bond_quote_sensitivity(curves, calibration, quoted); },
            [&](const OIS& swap) { return first_leg_annuity<false>(curves, swap.legs); },
            [&](const Swap<double>& swap) { return first_leg_annuity<false>(curves, swap.legs); },
            [&](const BasisSwap<double>& swap) { return first_leg_annuity<true>(curves, swap.legs); },
            [](const RateFutures&) -> Result<double> { return 0.01; },
            [](const FxForwardCalibration&) -> Result<double> { return -1.0; },
            [&](const FixFloatCrossCurrencySwap<double>& swap) { return first_leg_annuity<false>(curves, swap.legs); },
            [&](const FloatFloatCrossCurrencySwap<double>& swap) {
                return first_leg_annuity<true>(curves, swap.legs);
            },
            [](const auto&) { return no_quote_sensitivity(); },
        },
        data_.instrument);
}

// Tries to write the residual out as flat lists of lookups, flows and legs. An empty result means
// there is no plan for this instrument or these curves, not that pricing failed; bonds, futures,
// FX forwards and cross-currency swaps end there too, through the catch-all.
std::optional<CalibrationPlan> InstrumentCalibration::plan(const CalibrationCurveSet& curves) const {
    CalibrationPlan plan;
    // Room for both legs' flows, each reading at most three discount factors.
    auto reserve = [&](const std::vector<Leg<double>>& legs) {
        // Counts the flows of all legs first so that each vector is sized once. This affects
        // capacity only; the plan's contents come from add_leg_to_plan.
        std::size_t flows = 0;
        for (const Leg<double>& leg : legs) flows += leg.cashflows.size();
        plan.flows.reserve(flows);
        plan.lookups.reserve(3 * flows);
        plan.legs.reserve(legs.size());
    };
    const bool planned = std::visit(
        Overloaded{
            [&](const FixedRateDeposit<double>& deposit) {
                // Missing terms and missing curves merely decline the plan here. The error that
                // names them comes from deposit_residual, which makes the same tests.
                if (!deposit.discount_index || !deposit.leg.rate) return false;
                const CalibrationCurve* curve = curves.curve(*deposit.discount_index);
                if (curve == nullptr) return false;
                const CouponRate<double>& rate = *deposit.leg.rate;
                return add_forward_to_plan(*curve, deposit.start_date, deposit.maturity_date,
                                           RateDefinition{rate.day_counter, rate.compounding, rate.frequency},
                                           data_.quoted_value, plan);
            },
            [&](const OIS& swap) {
                reserve(swap.legs);
                // The second leg is added only if the first one succeeded. A failure on the second
                // leaves the first leg's entries in the plan.
                return add_leg_to_plan(curves, swap.legs.at(0), plan) && add_leg_to_plan(curves, swap.legs.at(1), plan);
            },
            [&](const Swap<double>& swap) {
                reserve(swap.legs);
                return add_leg_to_plan(curves, swap.legs.at(0), plan) && add_leg_to_plan(curves, swap.legs.at(1), plan);
            },
            [&](const BasisSwap<double>& swap) {
                reserve(swap.legs);
                return add_leg_to_plan(curves, swap.legs.at(0), plan) && add_leg_to_plan(curves, swap.legs.at(1), plan);
            },
            [](const auto&) { return false; },
        },
        data_.instrument);
    // A half-filled plan would price one leg alone, so it is dropped as a whole instead of being
    // returned.
    if (!planned) return std::nullopt;
    return plan;
}

// Names the curves an instrument depends on, so its choices have to follow those of the residual
// functions above; an index left out here is a dependency the caller does not learn about.
std::vector<MarketIndex> InstrumentCalibration::curve_indices(
    const SingleCurveCSADiscountPolicy& discount_policy, const FixedIncomeDiscountPolicy& fixed_income_policy) const {
    std::vector<MarketIndex> indices;
    // A leg whose discount index cannot be chosen adds nothing.
    auto add_leg_discount = [&](const Leg<double>& leg) {
        const Result<MarketIndex> index = discount_index_for_leg(discount_policy, fixed_income_policy, leg);
        if (index.ok()) add_index(indices, *index);
    };
    std::visit(Overloaded{
                   [&](const FixedRateDeposit<double>& deposit) {
                       if (deposit.discount_index) add_index(indices, *deposit.discount_index);
                   },
                   [&](const BondCalibration& calibration) {
                       if (calibration.bond.discount_index) add_index(indices, *calibration.bond.discount_index);
                   },
                   [&](const OIS& swap) {
                       // Only the first leg is asked for its discount index, and the same holds
                       // for the other single-currency swaps. If that index equals the swap's
                       // market index, add_index keeps a single entry.
                       add_leg_discount(swap.legs.at(0));
                       add_index(indices, swap.market_index);
                   },
                   [&](const Swap<double>& swap) {
                       add_leg_discount(swap.legs.at(0));
                       add_index(indices, swap.market_index);
                   },
                   [&](const BasisSwap<double>& swap) {
                       add_leg_discount(swap.legs.at(0));
                       // A basis swap projects each leg from its own index, so both are listed
                       // beside the discount index: up to three entries.
                       add_index(indices, swap.pay_market_index);
                       add_index(indices, swap.receive_market_index);
                   },
                   [&](const RateFutures& futures) { add_index(indices, futures.market_index); },
                   [&](const FxForwardCalibration& calibration) {
                       add_index(indices,
                                 discount_index_for_currency(discount_policy, calibration.forward.base_currency));
                       add_index(indices,
                                 discount_index_for_currency(discount_policy, calibration.forward.quote_currency));
                   },
                   [&](const FixFloatCrossCurrencySwap<double>& swap) {
                       // The legs are in different currencies and may be discounted on different
                       // curves, so both are asked, unlike in a single-currency swap.
                       add_leg_discount(swap.legs.at(0));
                       add_leg_discount(swap.legs.at(1));
                       add_index(indices, swap.floating_index);
                   },
                   [&](const FloatFloatCrossCurrencySwap<double>& swap) {
                       add_leg_discount(swap.legs.at(0));
                       add_leg_discount(swap.legs.at(1));
                       add_index(indices, swap.domestic_market_index);
                       add_index(indices, swap.foreign_market_index);
                   },
                   // Options and volatility instruments calibrate no curve.
                   [](const auto&) {},
               },
               data_.instrument);
    return indices;
}

}  // namespace corvane
