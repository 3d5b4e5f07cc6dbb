// The model records the callable-bond pricers receive: the Hull-White model with
// its time grid (and, for the Fourier pricer, its state grid), on plain sigmas for
// the anchor solve and the settlement value, on active sigmas for the recorded
// value. A bond without call schedule has no model.
#pragma once

#include <optional>
#include <vector>

#include "ad/forward.hpp"
#include "environment/market_data_response.hpp"
#include "models/hullwhite/hull_white.hpp"
#include "pricer_configuration/pricer_configuration.hpp"
#include "pricers/fixedincome/bond_pricing_model.hpp"
#include "pricers/rates/calibrated_hull_white.hpp"

namespace corvane {

struct ActiveCallableBondModel {
    ActiveCalibratedHullWhite model;
    TimeGridConfiguration time_grid;
};

struct FourierCallableBondModel {
    CallableBondModel model;
    FourierGridConfiguration fourier_grid;
};

struct ActiveFourierCallableBondModel {
    ActiveCallableBondModel model;
    FourierGridConfiguration fourier_grid;
};

// What a configuration check hands the front end: the bond's resolved market data
// and its model (none for a bond without call schedule).
template <class Model>
struct CallableBondSetup {
    MarketDataResponse response;
    std::optional<Model> model;
};

// The parts of either model record the pricers read, on one number type.
template <class T>
struct ShortRateModelView {
    double alpha = 0.0;
    const std::vector<SigmaNode<T>>* sigma_schedule = nullptr;
    TimeGridConfiguration time_grid;
};

inline ShortRateModelView<double> model_view(const CallableBondModel& model) {
    return {model.model.alpha, &model.model.sigma_schedule, model.time_grid};
}
inline ShortRateModelView<DualFwd> model_view(const ActiveCallableBondModel& model) {
    return {model.model.alpha, &model.model.sigma_schedule, model.time_grid};
}

}  // namespace corvane
