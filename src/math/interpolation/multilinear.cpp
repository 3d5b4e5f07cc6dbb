/*
 * Interpolates scattered points by sorting them lexicographically, so that points sharing their
 * leading coordinates form contiguous ranges, and then recursing over those ranges one coordinate
 * at a time. The public functions move their points into a local array, which a Multilinear object
 * sorts through a reference. A value comes from checking, sorting and blending; a slope first goes
 * through that same run and then walks the sorted ranges again. A failure at any depth comes back
 * as an empty optional.
 */
#include "math/interpolation/multilinear.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <type_traits>

#include "ad/composites.hpp"

namespace corvane {

namespace {

// One layout for two and three coordinates. The array compares lexicographically, which is the
// order the sort and the range searches depend on.
template <class T, std::size_t D>
struct Point {
    std::array<double, D> coords;
    T value;
};

// The weight t is a plain number, so on active numbers derivatives can flow only through the two
// values, not through the query.
template <class T>
T blend(const T& low, const T& high, double t) {
    if constexpr (std::is_same_v<T, double>) {
        return low + (high - low) * t;
    } else {
        return dual_lerp(low, high, t);
    }
}

template <class T, std::size_t D>
class Multilinear {
public:
    Multilinear(const std::array<double, D>& query, std::vector<Point<T, D>>& points,
                ExtrapolationPolicy policy)
        : query_(query), points_(points), flat_(policy == ExtrapolationPolicy::Flat) {}

    std::optional<T> run() {
        for (double q : query_) {
            if (!std::isfinite(q)) return std::nullopt;
        }
        if (points_.empty()) return std::nullopt;
        // Every point is checked, even one far from the query: a single non-finite value or
        // coordinate leaves the whole call without an answer.
        for (auto& p : points_) {
            if (!std::isfinite(value_of(p.value))) return std::nullopt;
            for (double& c : p.coords) {
                if (!std::isfinite(c)) return std::nullopt;
                if (c == 0.0) c = 0.0;  // one zero: -0.0 and +0.0 must not separate
            }
        }
        // Finite coordinates without negative zeros: the usual order is the total order.
        std::stable_sort(points_.begin(), points_.end(),
                         [](const Point<T, D>& a, const Point<T, D>& b) { return a.coords < b.coords; });
        // Sorting has made duplicates neighbours, so one pass finds them. The recursion needs them
        // gone: it ends by taking the first point of its range, which must then be the only one.
        for (std::size_t i = 1; i < points_.size(); ++i) {
            if (points_[i - 1].coords == points_[i].coords) return std::nullopt;
        }
        return step(0, points_.size(), 0);
    }

    // The interpolant's derivative along the last coordinate at the query, where run()
    // answers: on a node of that coordinate the mean of the slopes on either side,
    // taken as 0 beyond the first and the last node.
    std::optional<double> run_slope() {
        // This has to come first: it sorts the points that step_slope searches, and it applies the
        // Reject policy, which step_slope does not look at.
        if (!run()) return std::nullopt;
        const std::optional<Sloped> answer = step_slope(0, points_.size(), 0);
        return answer ? std::optional<double>(answer->slope) : std::nullopt;
    }

private:
    struct Sloped {
        double value;
        double slope;
    };
    double coord(std::size_t i, std::size_t d) const { return points_[i].coords[d]; }

    // First position in [begin, end) whose coordinate d is not less than c.
    std::size_t first_not_below(std::size_t begin, std::size_t end, std::size_t d, double c) const {
        // The halving needs coordinate d to be non-decreasing over the range, which the sort
        // guarantees only where the points agree in all coordinates before d.
        while (begin < end) {
            const std::size_t mid = begin + (end - begin) / 2;
            if (coord(mid, d) < c) begin = mid + 1; else end = mid;
        }
        return begin;
    }

    // First position in [begin, end) whose coordinate d exceeds c.
    std::size_t first_above(std::size_t begin, std::size_t end, std::size_t d, double c) const {
        while (begin < end) {
            const std::size_t mid = begin + (end - begin) / 2;
            if (coord(mid, d) <= c) begin = mid + 1; else end = mid;
        }
        return begin;
    }

    // The points in [begin, end) share every coordinate before d.
    std::optional<T> step(std::size_t begin, std::size_t end, std::size_t d) const {
        if (begin == end) return std::nullopt;
        // All coordinates are fixed and duplicates were refused, so the range holds exactly one
        // point.
        if (d == D) return points_[begin].value;
        const double q = query_[d];
        const double lo = coord(begin, d);
        const double hi = coord(end - 1, d);
        if (q < lo || q > hi) {
            if (!flat_) return std::nullopt;
            const double c = q < lo ? lo : hi;
            // The two searches cut out the edge slab, which answers alone without a blend. With
            // coordinates 1, 1, 2, 2 and q = 5, c is 2 and the slab is [2, 4).
            return step(first_not_below(begin, end, d, c), first_above(begin, end, d, c), d + 1);
        }
        // Since q >= lo, at least one point is not above q, so e - 1 is a valid position. With
        // coordinates 1, 1, 3, 3 and q = 2, e is 2, f is 1, the slabs are [0, 2) and [2, 4), and
        // the weight is (2 - 1) / (3 - 1) = 0.5.
        const std::size_t e = first_above(begin, end, d, q);
        const double f = coord(e - 1, d);
        const std::optional<T> low = step(first_not_below(begin, e, d, f), e, d + 1);
        if (!low) return std::nullopt;
        // An exact hit needs this slab alone, so a next slab that has no answer does no harm. This
        // also serves q == hi, where no next slab exists to be read.
        if (q == f) return low;
        if (e == end) return std::nullopt;
        const double l = coord(e, d);
        const std::optional<T> high = step(e, first_above(e, end, d, l), d + 1);
        if (!high) return std::nullopt;
        return blend(*low, *high, (q - f) / (l - f));
    }

    // As step, with the derivative along the last coordinate beside the value.
    std::optional<Sloped> step_slope(std::size_t begin, std::size_t end, std::size_t d) const {
        if (begin == end) return std::nullopt;
        // The slope starts at 0 and gets its real value one level up, at the last coordinate.
        if (d == D) return Sloped{value_of(points_[begin].value), 0.0};
        const bool last = d + 1 == D;
        const double q = query_[d];
        const double lo = coord(begin, d);
        const double hi = coord(end - 1, d);
        if (q < lo || q > hi) {
            // Clamps without asking for the policy: under Reject, a query outside the range has
            // already ended in run().
            const double c = q < lo ? lo : hi;
            std::optional<Sloped> clamped = step_slope(first_not_below(begin, end, d, c), first_above(begin, end, d, c),
                                                       d + 1);
            // Beyond the end nodes the clamped value no longer changes with the last coordinate.
            // When an earlier coordinate is clamped, the slope found inside the edge slab stands.
            if (clamped && last) clamped->slope = 0.0;
            return clamped;
        }
        const std::size_t e = first_above(begin, end, d, q);
        const double f = coord(e - 1, d);
        const std::size_t at = first_not_below(begin, e, d, f);
        const std::optional<Sloped> low = step_slope(at, e, d + 1);
        if (!low) return std::nullopt;
        if (q == f) {
            if (!last) return low;
            // At the last coordinate each node is one point, so at - 1 and e are its neighbours;
            // the bounds keep them inside this slab. Nodes 0, 1, 3 with values 0, 2, 3 and q = 1
            // give 2 on the left, 0.5 on the right and a slope of 1.25. At an end node the missing
            // side counts as 0, which halves the other slope.
            const double left = at > begin ? (low->value - value_of(points_[at - 1].value)) / (f - coord(at - 1, d))
                                           : 0.0;
            const double right = e < end ? (value_of(points_[e].value) - low->value) / (coord(e, d) - f) : 0.0;
            return Sloped{low->value, 0.5 * (left + right)};
        }
        if (e == end) return std::nullopt;
        const double l = coord(e, d);
        const std::optional<Sloped> high = step_slope(e, first_above(e, end, d, l), d + 1);
        if (!high) return std::nullopt;
        const double t = (q - f) / (l - f);
        // The weight of an earlier coordinate does not depend on the last one, so the slabs'
        // slopes blend just as their values do: slopes 2 and 4 with t = 0.25 give 2.5.
        const double slope = last ? (high->value - low->value) / (l - f) : low->slope + (high->slope - low->slope) * t;
        return Sloped{low->value + (high->value - low->value) * t, slope};
    }

    std::array<double, D> query_;
    // Owned by the caller, who must keep it alive while this object is used; run() reorders it.
    std::vector<Point<T, D>>& points_;
    bool flat_;
};

// The points taken over, as the interpolation sorts them in place.
template <class T>
std::vector<Point<T, 2>> owned_points(std::vector<MultilinearPoint2<T>> points) {
    std::vector<Point<T, 2>> owned;
    owned.reserve(points.size());
    for (auto& p : points) owned.push_back({{p.x, p.y}, std::move(p.value)});
    return owned;
}

template <class T>
std::optional<T> interpolate_2d(std::array<double, 2> query, std::vector<MultilinearPoint2<T>> points,
                                ExtrapolationPolicy policy) {
    // Needs a name of its own, as the interpolator keeps a reference to it and sorts it in place.
    std::vector<Point<T, 2>> owned = owned_points(std::move(points));
    return Multilinear<T, 2>(query, owned, policy).run();
}

template <class T>
std::optional<T> interpolate_3d(std::array<double, 3> query, std::vector<MultilinearPoint3<T>> points,
                                ExtrapolationPolicy policy) {
    std::vector<Point<T, 3>> owned;
    owned.reserve(points.size());
    for (auto& p : points) owned.push_back({{p.x, p.y, p.z}, std::move(p.value)});
    points.clear();
    return Multilinear<T, 3>(query, owned, policy).run();
}

template <class T>
std::optional<double> slope_2d(std::array<double, 2> query, std::vector<MultilinearPoint2<T>> points,
                               ExtrapolationPolicy policy) {
    std::vector<Point<T, 2>> owned = owned_points(std::move(points));
    return Multilinear<T, 2>(query, owned, policy).run_slope();
}

}  // namespace

// The points are active but the slope is a plain number, formed from their values alone, so it
// carries no derivatives of its own.
std::optional<double> multilinear_slope_2d(std::array<double, 2> query,
                                           std::vector<MultilinearPoint2<DualFwd>> points,
                                           ExtrapolationPolicy policy) {
    return slope_2d<DualFwd>(query, std::move(points), policy);
}

std::optional<DualFwd> multilinear_interpolate_2d(std::array<double, 2> query,
                                                  std::vector<MultilinearPoint2<DualFwd>> points,
                                                  ExtrapolationPolicy policy) {
    return interpolate_2d<DualFwd>(query, std::move(points), policy);
}

std::optional<DualFwd> multilinear_interpolate_3d(std::array<double, 3> query,
                                                  std::vector<MultilinearPoint3<DualFwd>> points,
                                                  ExtrapolationPolicy policy) {
    return interpolate_3d<DualFwd>(query, std::move(points), policy);
}

std::optional<double> multilinear_interpolate_2d(std::array<double, 2> query,
                                                 std::vector<MultilinearPoint2<double>> points,
                                                 ExtrapolationPolicy policy) {
    return interpolate_2d<double>(query, std::move(points), policy);
}

std::optional<double> multilinear_interpolate_3d(std::array<double, 3> query,
                                                 std::vector<MultilinearPoint3<double>> points,
                                                 ExtrapolationPolicy policy) {
    return interpolate_3d<double>(query, std::move(points), policy);
}

}  // namespace corvane
