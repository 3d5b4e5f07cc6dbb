// Bilinear and trilinear interpolation of values given at scattered points. Along
// the first coordinate the points fall into slabs of equal coordinate; each slab is
// interpolated by itself in the remaining coordinates and the two slabs around the
// query are blended. A query that cannot be answered (non-finite input, no points,
// duplicate points, outside the data under Reject, a slab that does not bracket the
// query) gives no result; the caller words the failure.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "ad/forward.hpp"
#include "math/interpolation/interpolator.hpp"

namespace corvane {

template <class T>
struct MultilinearPoint2 {
    double x;
    double y;
    T value;
};

template <class T>
struct MultilinearPoint3 {
    double x;
    double y;
    double z;
    T value;
};

// The points are taken over and sorted in place.
std::optional<DualFwd> multilinear_interpolate_2d(std::array<double, 2> query,
                                                  std::vector<MultilinearPoint2<DualFwd>> points,
                                                  ExtrapolationPolicy policy);
std::optional<DualFwd> multilinear_interpolate_3d(std::array<double, 3> query,
                                                  std::vector<MultilinearPoint3<DualFwd>> points,
                                                  ExtrapolationPolicy policy);
std::optional<double> multilinear_interpolate_2d(std::array<double, 2> query,
                                                 std::vector<MultilinearPoint2<double>> points,
                                                 ExtrapolationPolicy policy);
// The derivative of the 2d interpolant along its second coordinate at the query, of
// the points' values: on a node the mean of the slopes on either side, 0 beyond the
// first and the last node. None where the interpolation has no answer.
std::optional<double> multilinear_slope_2d(std::array<double, 2> query,
                                           std::vector<MultilinearPoint2<DualFwd>> points,
                                           ExtrapolationPolicy policy);
std::optional<double> multilinear_interpolate_3d(std::array<double, 3> query,
                                                 std::vector<MultilinearPoint3<double>> points,
                                                 ExtrapolationPolicy policy);

}  // namespace corvane
