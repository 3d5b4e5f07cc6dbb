/*
 * Names the instrument kinds and answers the look-ups one residual evaluation makes: curves by
 * index, FX rates and past fixings. The set keeps pointers to the stores, policies and curves it
 * is given, so they must outlive it. Rates have to be registered through trace_fx_rate before
 * traced_fx_rate is called, otherwise they enter as constants.
 */
#include "quotes/calibration_instrument.hpp"

#include "fixings/fixing_store.hpp"
#include "quotes/fx_store.hpp"

namespace corvane {

// The switch has no default, so compiler warnings can reveal an enumerator without a name; only a
// value outside the enumeration reaches the assertion.
std::string_view name(CalibrationInstrumentType type) {
    switch (type) {
        case CalibrationInstrumentType::FixedRateDeposit: return "FixedRateDeposit";
        case CalibrationInstrumentType::FixedRateBond: return "FixedRateBond";
        case CalibrationInstrumentType::OIS: return "OIS";
        case CalibrationInstrumentType::Swap: return "Swap";
        case CalibrationInstrumentType::BasisSwap: return "BasisSwap";
        case CalibrationInstrumentType::RateFutures: return "RateFutures";
        case CalibrationInstrumentType::FxForward: return "FxForward";
        case CalibrationInstrumentType::FixFloatCrossCurrencySwap: return "FixFloatCrossCurrencySwap";
        case CalibrationInstrumentType::FloatFloatCrossCurrencySwap: return "FloatFloatCrossCurrencySwap";
        case CalibrationInstrumentType::EquityCall: return "EquityCall";
        case CalibrationInstrumentType::EquityPut: return "EquityPut";
        case CalibrationInstrumentType::FxCall: return "FxCall";
        case CalibrationInstrumentType::FxPut: return "FxPut";
        case CalibrationInstrumentType::CapFloor: return "CapFloor";
        case CalibrationInstrumentType::CapletFloorlet: return "CapletFloorlet";
        case CalibrationInstrumentType::EuropeanSwaption: return "EuropeanSwaption";
    }
    CORVANE_ASSERT(false, "unknown calibration instrument type");
    return {};
}

std::string to_string(CalibrationInstrumentType type) {
    return "CalibrationInstrumentType::" + std::string(name(type));
}

CalibrationCurveSet::CalibrationCurveSet(Date reference_date, const SingleCurveCSADiscountPolicy& discount_policy,
                                         const FixedIncomeDiscountPolicy& fixed_income_policy,
                                         const FxStore& fx_store, const FixingStore* fixing_store)
    : reference_date_(reference_date),
      discount_policy_(&discount_policy),
      fixed_income_policy_(&fixed_income_policy),
      fx_store_(&fx_store),
      fixing_store_(fixing_store) {}

void CalibrationCurveSet::insert(const MarketIndex& index, const CalibrationCurve& curve) {
    for (auto& entry : curves_) {
        if (entry.first == index) {
            // Replacing in place keeps one entry per index, so the first match found by curve() is
            // the only one.
            entry.second = &curve;
            return;
        }
    }
    curves_.emplace_back(index, &curve);
}

const CalibrationCurve* CalibrationCurveSet::curve(const MarketIndex& index) const {
    for (const auto& entry : curves_)
        if (entry.first == index) return entry.second;
    return nullptr;
}

Result<double> CalibrationCurveSet::fx_rate(Currency from, Currency to) const {
    DualFwd rate = CORVANE_TRY(fx_store_->rate(from, to));
    return rate.v();
}

void CalibrationCurveSet::trace_fx_rate(Currency base, Currency quote, std::uint32_t input) {
    traced_fx_.push_back(TracedFxRate{base, quote, input});
}

Result<Traced> CalibrationCurveSet::traced_fx_rate(Currency from, Currency to) const {
    // The plain look-up runs first: its error is returned unchanged and its value is the one
    // reported, while the product built below serves for the partials.
    const double value = CORVANE_TRY(fx_rate(from, to));
    // With no registered rate or no active tape there is nothing to differentiate, so a constant
    // is enough.
    if (traced_fx_.empty() || active_partials_tape() == nullptr) return Traced(value);
    // The chain rate() multiplies, each stored rate used as stored or inverted.
    const std::vector<std::pair<Currency, Currency>> chain = CORVANE_TRY(fx_store_->chain(from, to));
    const PartialsTape& tape = *active_partials_tape();
    Traced rate(1.0);
    // Tracks the currency reached so far, which decides whether the next stored rate multiplies or
    // divides. With USD/JPY stored at 150 and EUR/USD at 1.1, JPY to EUR starts at JPY, divides by
    // 150 to reach USD, then by 1.1 to reach EUR, giving 1/165.
    Currency at = from;
    for (const auto& [base, quote] : chain) {
        Traced stored(CORVANE_TRY(fx_store_->rate(base, quote)).v());
        // A rate counts as traced only if it was registered in its stored direction; otherwise it
        // stays constant. If a pair was registered twice, the last input wins.
        for (const TracedFxRate& traced : traced_fx_)
            if (traced.base == base && traced.quote == quote) stored = tape.traced(stored.v, traced.input);
        if (at == base) {
            rate = rate * stored;
            at = quote;
        } else {
            rate = rate / stored;
            at = base;
        }
    }
    // The plain value exactly, with the chain's partials.
    return on_node_of(rate, value);
}

std::optional<double> CalibrationCurveSet::fixing(const MarketIndex& index, Date date) const {
    // The fixing store is optional, so its absence reads the same as a date without a fixing.
    if (fixing_store_ == nullptr) return std::nullopt;
    return fixing_store_->find(index, date);
}

}  // namespace corvane
