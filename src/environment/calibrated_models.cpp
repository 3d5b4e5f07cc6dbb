/*
 * Keeps finished calibrations and basket selections in lists and finds them again by linear search
 * over what they were made from. Curves, surfaces and cubes match by identity through shares_with,
 * the other inputs by value. When find returns null, keep adds the entry; both return shared
 * pointers, so a result stays valid while the list grows. Each public call checks the owning
 * thread before it touches the kept data.
 */
#include "environment/calibrated_models.hpp"

#include <algorithm>

namespace corvane {

namespace {

bool same_quotes(const QuoteStore& kept, const QuoteStore& now) {
    const std::vector<Quote>& a = kept.quotes();
    const std::vector<Quote>& b = now.quotes();
    // The four-iterator std::equal also compares lengths, and order counts: the same quotes in
    // another order are no match.
    return kept.reference_date() == now.reference_date() &&
           std::equal(a.begin(), a.end(), b.begin(), b.end(), same_quote);
}

// Whether `held` is the very surface or cube `source` borrows.
template <class Held>
bool holds(const Held& held, const CalibrationSourceElement& source) {
    return std::visit(
        [&](const auto* element) {
            using Handle = std::decay_t<decltype(element->element)>;
            // get_if gives null when the held alternative is of the other kind, so a surface never
            // matches a cube.
            const Handle* kept = std::get_if<Handle>(&held);
            return kept != nullptr && kept->shares_with(element->element);
        },
        source);
}

template <class Held>
Held hold(const CalibrationSourceElement& source) {
    return std::visit([](const auto* element) { return Held(element->element); }, source);
}

}  // namespace

bool CalibratedModels::Entry::reads(const HullWhiteCalibrationInputs& inputs) const {
    // alpha is compared exactly, with no tolerance: a slightly different value is another
    // calibration.
    if (!(alpha == inputs.alpha && level == inputs.level && index == inputs.index && settings == inputs.settings &&
          curve.shares_with(inputs.curve.curve) && discount_index == inputs.discount_index &&
          discount_curve.shares_with(inputs.discount_curve.curve))) {
        return false;
    }
    return holds(source, inputs.source) && same_quotes(quotes, inputs.quotes);
}

std::shared_ptr<const CalibratedHullWhiteSigmas> CalibratedModels::find(const HullWhiteCalibrationInputs& inputs) const {
    owner_.expect_owner("the kept calibrations");
    for (const Entry& entry : entries_) {
        if (entry.reads(inputs)) return entry.sigmas;
    }
    return nullptr;
}

// The returned pointer keeps its chain alive even if set later puts another in its place.
std::shared_ptr<const SigmaChain> KeptSigmaChain::get() const {
    owner_.expect_owner("a kept calibration's sigma chain");
    return value_;
}

void KeptSigmaChain::set(SigmaChain chain) {
    owner_.expect_owner("a kept calibration's sigma chain");
    auto made = std::make_shared<const SigmaChain>(std::move(chain));
    // A first chain goes in whatever it holds; one without nodes yields only to one with nodes,
    // and after that nothing replaces it.
    if (!value_ || (!value_->nodes && made->nodes)) value_ = std::move(made);
}

std::shared_ptr<const CalibratedHullWhiteSigmas> CalibratedModels::keep(const HullWhiteCalibrationInputs& inputs,
                                                                        CalibratedHullWhiteSigmas sigmas) {
    owner_.expect_owner("the kept calibrations");
    auto kept = std::make_shared<const CalibratedHullWhiteSigmas>(std::move(sigmas));
    HeldSource source = hold<HeldSource>(inputs.source);
    // If an entry already matches, its sigmas are returned and the ones passed in are dropped, so
    // equal inputs share one result and one chain.
    for (const Entry& entry : entries_) {
        if (entry.reads(inputs)) return entry.sigmas;
    }
    entries_.push_back(Entry{inputs.alpha, inputs.settings, inputs.index, inputs.level, inputs.curve.curve,
                             inputs.discount_index, inputs.discount_curve.curve, std::move(source), inputs.quotes,
                             kept});
    return kept;
}

std::size_t CalibratedModels::size() const {
    owner_.expect_owner("the kept calibrations");
    return entries_.size();
}

std::shared_ptr<const SelectedBasket> CalibratedModels::selection(const ModelCalibrationConfiguration& settings,
                                                                  const CalibrationSourceElement& source) const {
    owner_.expect_owner("the kept calibrations");
    for (const Selection& kept : selections_) {
        if (kept.settings == settings && holds(kept.source, source)) return kept.basket;
    }
    return nullptr;
}

void CalibratedModels::keep_selection(const ModelCalibrationConfiguration& settings,
                                      const CalibrationSourceElement& source, SelectedBasket basket) {
    // selection also does the thread check for this method; a basket already kept for the same
    // settings and source stays.
    if (selection(settings, source)) return;
    selections_.push_back(
        Selection{settings, hold<HeldSource>(source), std::make_shared<const SelectedBasket>(std::move(basket))});
}

}  // namespace corvane
