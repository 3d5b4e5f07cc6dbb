// CalibratedModels: the Hull-White calibrations a pricing environment has made for
// its pricers (swaptions, callable bonds), each kept from the first valuation that
// needs it, so that later valuations on the same built market read it instead of
// calibrating again. A calibration is a function of what it reads: the model's
// mean reversion and calibration settings, the index whose curve it runs over, the
// quote level, the curve and the volatility surface or cube themselves, and the
// basket's quotes. An entry is found only when all of them are the same (the curve
// and the volatility object by identity: an entry holds them), so a kept
// calibration is exactly the one that would be made again. Only successes are kept.
//
// What an entry guarantees: its inputs, sigmas and report never change once added.
// Its chain to the market is set by the first valuation that makes one and
// replaced at most once, by a chain with nodes where the first had none; a chain's
// nodes replay only over the market numbers they were taken over, to the bit (a
// replay over others is an internal fault, see TapeSegment).
//
// The environment holds the store by shared pointer: copies of an environment
// share it until a build gives each its own. Like everything the environment holds
// it is bound to the thread that built it (the thread rule is written beside
// PricingEnvironment): the store and each entry's chain take no lock, and refuse a
// use on any other thread as an internal fault.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ad/tape_segment.hpp"
#include "foundation/threads/thread_owner.hpp"
#include "indices/market_index.hpp"
#include "models/hullwhite/hull_white_calibration.hpp"
#include "models/model_configuration.hpp"
#include "quotes/level.hpp"
#include "quotes/quote_store.hpp"
#include "rates/elements/curve_element.hpp"
#include "volatility/volatility_elements.hpp"

namespace corvane {

// The surface or cube a calibration reads (borrowed for a look-up).
using CalibrationSourceElement = std::variant<const VolatilitySurfaceElement*, const VolatilityCubeElement*>;

// What one Hull-White calibration reads (borrowed for a look-up).
struct HullWhiteCalibrationInputs {
    double alpha = 0.0;
    const ModelCalibrationConfiguration& settings;
    const MarketIndex& index;  // the model's curve calibrated over
    Level level = Level::Mid;
    const CurveElement& curve;
    // The curve that discounts the basket's trades (the model's curve when it is
    // the same index).
    const MarketIndex& discount_index;
    const CurveElement& discount_curve;
    // The surface or cube of the settings' source.
    CalibrationSourceElement source;
    const QuoteStore& quotes;  // the basket's quotes
};

// The chain of a kept calibration's sigmas to the market it was calibrated on, as
// a valuation makes it: the sigmas' values and, once a recording valuation has
// made it, its nodes with the sigmas as their outputs. The nodes read the market
// through the numbers of the curve and the surface or cube, kept with their values
// in the order the Hull-White pricers' chain_inputs gives; a later valuation
// replays them over the same numbers instead of chaining again, and its sweep then
// does the arithmetic of a fresh chain's.
struct SigmaChain {
    std::vector<double> sigmas;
    std::optional<TapeSegment> nodes;
};

// The chain of one kept calibration: made by the first valuation that needs it,
// read by every later one, on the thread that made the calibration.
class KeptSigmaChain {
public:
    std::shared_ptr<const SigmaChain> get() const;
    // The first chain set stays, except that one with nodes replaces one without.
    void set(SigmaChain chain);

private:
    ThreadOwner owner_;
    std::shared_ptr<const SigmaChain> value_;
};

// What a successful calibration leaves: the piecewise-constant sigma as
// (start time, sigma) on the model's time axis, its report and derivatives, and
// the sigmas' chain to the market once a valuation has made it.
struct CalibratedHullWhiteSigmas {
    std::vector<SigmaNode<double>> sigma_schedule;
    HullWhiteCalibration calibration;
    std::shared_ptr<KeptSigmaChain> chain = std::make_shared<KeptSigmaChain>();
};

// A calibration's basket as once selected from one surface or cube, with its
// quotes as read then (never changed once kept).
struct SelectedBasket {
    std::vector<std::string> identifiers;
    std::shared_ptr<const QuoteStore> quotes;
};

class CalibratedModels {
public:
    // The calibration kept for exactly these inputs, or null.
    std::shared_ptr<const CalibratedHullWhiteSigmas> find(const HullWhiteCalibrationInputs& inputs) const;
    // Keeps `sigmas` for the inputs, unless an entry for them is kept already;
    // returns the entry kept.
    std::shared_ptr<const CalibratedHullWhiteSigmas> keep(const HullWhiteCalibrationInputs& inputs,
                                                          CalibratedHullWhiteSigmas sigmas);
    // The number of calibrations kept.
    std::size_t size() const;

    // The basket once selected for `settings` from that very surface or cube, or
    // null: a selection reads nothing else, so it is made once per object.
    std::shared_ptr<const SelectedBasket> selection(const ModelCalibrationConfiguration& settings,
                                                    const CalibrationSourceElement& source) const;
    void keep_selection(const ModelCalibrationConfiguration& settings, const CalibrationSourceElement& source,
                        SelectedBasket basket);

private:
    using HeldSource = std::variant<SharedHandle<NodeVolatilitySurface>, SharedHandle<NodeVolatilityCube>>;
    struct Selection {
        ModelCalibrationConfiguration settings;
        HeldSource source;
        std::shared_ptr<const SelectedBasket> basket;
    };

    struct Entry {
        double alpha;
        ModelCalibrationConfiguration settings;
        MarketIndex index;
        Level level;
        CurveHandle curve;
        MarketIndex discount_index;
        CurveHandle discount_curve;
        HeldSource source;
        QuoteStore quotes;
        std::shared_ptr<const CalibratedHullWhiteSigmas> sigmas;

        bool reads(const HullWhiteCalibrationInputs& inputs) const;
    };

    ThreadOwner owner_;
    std::vector<Entry> entries_;
    std::vector<Selection> selections_;
};

}  // namespace corvane
