/*
 * Reads volatilities off quoted nodes by placing expiries, maturities and keys on numeric axes and
 * interpolating between them. Each look-up flattens the node map into a list of points, notes the
 * extent of the nodes on the way, and passes the points to the multilinear routines; the extent
 * then serves to absorb round-off in the key and to explain a refusal. Look-ups by date become
 * look-ups by a period in days, so both end in the same code. The pillar functions walk the same
 * maps in the same order, which is what ties labels to node values.
 */
#include "volatility/node_volatility.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "foundation/text/float_text.hpp"
#include "indices/shown_index.hpp"
#include "math/interpolation/multilinear.hpp"
#include "volatility/volatility_elements.hpp"

namespace corvane {

// Uses nominal lengths and no calendar: 6M and 26W are both 0.5, and 12M, 52W and 365D are all
// 1.0. The cube look-up measures maturities this way, while expiries go through expiry_time.
double period_year_fraction(const Period& period) {
    const double length = static_cast<double>(period.length);
    switch (period.units) {
        case TimeUnit::Days: return length / 365.0;
        case TimeUnit::Weeks: return length / 52.0;
        case TimeUnit::Months: return length / 12.0;
        case TimeUnit::Years: return length;
    }
    return length;
}

// Days and weeks convert directly, so 1W is 7/365, the same point as 7D and not 1/52. Months and
// years go through the calendar: 1Y is 365/365 = 1.0 in most years, but 366/365, about 1.0027,
// when the span contains a 29 February.
Result<double> expiry_time(Date reference_date, const Period& expiry) {
    const double length = static_cast<double>(expiry.length);
    switch (expiry.units) {
        case TimeUnit::Days: return length / 365.0;
        case TimeUnit::Weeks: return 7.0 * length / 365.0;
        case TimeUnit::Months:
        case TimeUnit::Years: {
            // Far beyond any option, and short of the calendar's limits.
            constexpr double max_months = 12.0 * 10000.0;
            const double months = expiry.units == TimeUnit::Years ? 12.0 * length : length;
            // Must precede add_period, which would otherwise be asked for dates beyond the
            // calendar. The absolute value bounds negative periods too; exactly 10000Y, or 120000
            // months, still passes.
            if (!(std::abs(months) <= max_months)) {
                return CoreError::invalid_value("Option expiry " + expiry.to_string() + " is out of range");
            }
            const Date date = reference_date.add_period(expiry);
            return static_cast<double>(Date::days_between(date, reference_date)) / 365.0;
        }
    }
    return length;
}

const char* volatility_type_name(VolatilityType type) {
    return type == VolatilityType::Normal ? "Normal" : "Black";
}

namespace {

// The expiry in days from the reference date as a Period, when the day count fits 32 bits.
Result<Period> days_to_expiry(Date reference_date, Date expiry) {
    // The subtraction is done in 64 bits so that the range test sees the true difference. An
    // expiry before the reference date gives a negative count and is not refused here.
    const std::int64_t days = static_cast<std::int64_t>(expiry.serial()) - reference_date.serial();
    if (days < std::numeric_limits<std::int32_t>::min() || days > std::numeric_limits<std::int32_t>::max()) {
        return CoreError::invalid_value("Unable to transform days into i32.");
    }
    return Period(static_cast<std::int32_t>(days), TimeUnit::Days);
}

// Calls f(value) for every node value in node order: expiry, (maturity,) key.
template <class Map, class F>
void for_each_node(Map& nodes, F&& f) {
    for (auto& entry : nodes) {
        // The recursion ends at the map whose values are DualFwd: the second level of a surface,
        // the third of a cube.
        if constexpr (std::is_same_v<typename std::remove_const_t<Map>::mapped_type, DualFwd>) {
            f(entry.second);
        } else {
            for_each_node(entry.second, f);
        }
    }
}

// Pairs by position, so the labels must be in node order. With four nodes and three labels the
// last node is left out, and surplus labels are ignored. The pointers refer into `nodes` and last
// no longer than its entries do.
template <class Nodes>
std::optional<std::vector<std::pair<std::string, const DualFwd*>>> pair_labels(
    const std::optional<std::vector<std::string>>& labels, const Nodes& nodes) {
    if (!labels) return std::nullopt;
    std::vector<std::pair<std::string, const DualFwd*>> pairs;
    std::size_t i = 0;
    for_each_node(nodes, [&](const DualFwd& value) {
        if (i < labels->size()) pairs.emplace_back((*labels)[i], &value);
        ++i;
    });
    return pairs;
}

template <class Nodes>
void relink_nodes(Nodes& nodes) {
    // Every call replaces all links: a link of an earlier recording is never reused.
    for_each_node(nodes, [](DualFwd& value) { value.set_node(new_tape_variable()); });
}


// The extent of the nodes, for the message of a look-up that finds no answer.
struct NodeRanges {
    // Each pair holds the time that is compared and the period that is shown. All are empty until
    // the first node is added, and the maturities stay empty for a surface.
    std::optional<std::pair<double, Period>> first_expiry, last_expiry, first_maturity, last_maturity;
    std::optional<double> low_key, high_key;

    static void widen(std::optional<std::pair<double, Period>>& first, std::optional<std::pair<double, Period>>& last,
                      double time, const Period& period) {
        // Two separate tests, since the first node has to set both ends. The comparisons are
        // strict, so of two periods at the same time, such as 7D and 1W, the one visited first is
        // shown.
        if (!first || time < first->first) first.emplace(time, period);
        if (!last || time > last->first) last.emplace(time, period);
    }
    void add(double time, const Period& expiry, double key) {
        widen(first_expiry, last_expiry, time, expiry);
        low_key = low_key ? std::min(*low_key, key) : key;
        high_key = high_key ? std::max(*high_key, key) : key;
    }
    void add_maturity(double time, const Period& maturity) { widen(first_maturity, last_maturity, time, maturity); }

    // Under Reject, a key within round-off beyond the first or the last node is read at
    // that node: a strike written as the forward plus a node's offset gives the offset
    // back only to round-off.
    double snapped(double key, ExtrapolationPolicy policy) const {
        if (policy != ExtrapolationPolicy::Reject || !low_key || !high_key) return key;
        // The tolerance is 1e-12 for keys up to 1 in size and grows with larger ones: strikes
        // reaching 5000 allow 5e-9. A key further out is returned unchanged, for the interpolation
        // to refuse.
        const double tolerance = 1e-12 * std::max({1.0, std::fabs(*low_key), std::fabs(*high_key)});
        if (key < *low_key && *low_key - key <= tolerance) return *low_key;
        if (key > *high_key && key - *high_key <= tolerance) return *high_key;
        return key;
    }
};

// Dereferences both ends, so the caller must know that a node was added. Expiries are shown with
// their dates, maturities without.
std::string span_text(const std::optional<std::pair<double, Period>>& first,
                      const std::optional<std::pair<double, Period>>& last, Date reference_date, bool dated) {
    auto text = [&](const Period& period) {
        return dated ? period.to_string() + " (" + reference_date.add_period(period).to_string() + ")"
                     : period.to_string();
    };
    return text(first->second) + " to " + text(last->second);
}

// Under Reject, a look-up that finds no answer says where the nodes are and how
// to read beyond them.
CoreError outside_nodes(CoreError error, const VolatilityNodeHeader& header, const NodeRanges& ranges,
                        const char* kind) {
    // An expiry range exists only if add has run, and add sets the keys as well; this test is
    // therefore what permits the dereferences of both below.
    if (header.extrapolation_policy != ExtrapolationPolicy::Reject || !ranges.first_expiry) return error;
    std::string extent = std::string("volatility ") + kind + " " + shown_index(header.market_index) +
                         " has expiries " +
                         span_text(ranges.first_expiry, ranges.last_expiry, header.reference_date, true);
    if (ranges.first_maturity) {
        extent += ", maturities " + span_text(ranges.first_maturity, ranges.last_maturity, header.reference_date,
                                              false);
    }
    extent += " and keys " + message_float(*ranges.low_key) + " to " + message_float(*ranges.high_key) +
              (header.smile_key == SmileKey::Moneyness ? " (strike minus forward)" : "") +
              "; it refuses look-ups outside them under extrapolation_policy \"Reject\", and \"Flat\" clamps "
              "them to the nearest node";
    return CoreError::with_context(std::move(error), std::move(extent));
}

}  // namespace

template <class Nodes>
std::optional<std::vector<std::pair<std::string, const DualFwd*>>> NodeVolatilityElement<Nodes>::labelled_pillars()
    const {
    return pair_labels(header_.labels, nodes_);
}

template <class Nodes>
void NodeVolatilityElement<Nodes>::link_pillar_sensitivities() {
    relink_nodes(nodes_);
}

// The member bodies above are visible only in this file, so these lines supply them to the rest of
// the program. Another node type needs its own line here and an extern one in the header.
template class NodeVolatilityElement<SurfaceNodes>;
template class NodeVolatilityElement<CubeNodes>;

Result<DualFwd> NodeVolatilitySurface::volatility(const Period& expiry, double key) const {
    return volatility_and_slope(expiry, key, nullptr);
}

// The points are rebuilt from the nodes on every call, so a look-up sees the node values and tape
// links as they are now. Its cost grows with the number of nodes, not just those near the key.
Result<DualFwd> NodeVolatilitySurface::volatility_and_slope(const Period& expiry, double key,
                                                            std::optional<double>* slope) const {
    const double t = CORVANE_TRY(expiry_time(header_.reference_date, expiry));
    std::vector<MultilinearPoint2<DualFwd>> points;
    NodeRanges ranges;
    for (const auto& [node_expiry, smile] : nodes_) {
        // One node expiry that is out of range fails the whole look-up, even when the requested
        // expiry is in range.
        const double node_t = CORVANE_TRY(expiry_time(header_.reference_date, node_expiry));
        for (const auto& [node_key, value] : smile) {
            points.push_back({node_t, node_key, value});
            ranges.add(node_t, node_expiry, node_key);
        }
    }
    // The slope has to be taken before the interpolation below, which moves the points away.
    if (slope != nullptr) *slope = multilinear_slope_2d({t, key}, points, header_.extrapolation_policy);
    key = ranges.snapped(key, header_.extrapolation_policy);
    if (std::optional<DualFwd> result =
            multilinear_interpolate_2d({t, key}, std::move(points), header_.extrapolation_policy)) {
        return *result;
    }
    return outside_nodes(CoreError::interpolation("Could not bilinearly interpolate volatility for expiry " +
                                                  expiry.to_string() + " and key " + message_float(key) + " on " +
                                                  shown_index(header_.market_index)),
                         header_, ranges, "surface");
}

// A node at 1Y whose date lies 365 days ahead sits at 1.0, and that date arrives here as 365D,
// also 1.0, so the two meet exactly.
Result<DualFwd> NodeVolatilitySurface::volatility_at_date(Date expiry, double key) const {
    const Period days = CORVANE_TRY(days_to_expiry(header_.reference_date, expiry));
    return volatility(days, key);
}

// Carries the key's derivatives by the chain rule. On a moneyness smile the key falls by one when
// the forward rises by one, so a slope of -0.2 adds 0.2 to the volatility's derivative to the
// forward.
Result<DualFwd> NodeVolatilitySurface::volatility_at_date(Date expiry, const DualFwd& key) const {
    const Period days = CORVANE_TRY(days_to_expiry(header_.reference_date, expiry));
    std::optional<double> slope;
    // The slope is requested only for a key linked to the tape; for a constant key it stays empty
    // and the plain volatility is returned.
    const DualFwd volatility = CORVANE_TRY(volatility_and_slope(days, key.v(), key.has_node() ? &slope : nullptr));
    if (!slope || *slope == 0.0) return volatility;
    // Its value is the volatility's to the bit: the key less its own value is zero.
    return volatility + *slope * (key - DualFwd(key.v()));
}

// The two periods are measured differently: the expiry by its calendar date, the maturity by its
// nominal length, so a maturity of 60M reads the 5Y nodes exactly.
Result<DualFwd> NodeVolatilityCube::volatility(const Period& expiry, const Period& maturity, double key) const {
    const double t = CORVANE_TRY(expiry_time(header_.reference_date, expiry));
    const double m = period_year_fraction(maturity);
    std::vector<MultilinearPoint3<DualFwd>> points;
    NodeRanges ranges;
    for (const auto& [node_expiry, maturities] : nodes_) {
        const double node_t = CORVANE_TRY(expiry_time(header_.reference_date, node_expiry));
        for (const auto& [node_maturity, smile] : maturities) {
            const double node_m = period_year_fraction(node_maturity);
            for (const auto& [node_key, value] : smile) {
                points.push_back({node_t, node_m, node_key, value});
                ranges.add(node_t, node_expiry, node_key);
                ranges.add_maturity(node_m, node_maturity);
            }
        }
    }
    key = ranges.snapped(key, header_.extrapolation_policy);
    if (std::optional<DualFwd> result =
            multilinear_interpolate_3d({t, m, key}, std::move(points), header_.extrapolation_policy)) {
        return *result;
    }
    return outside_nodes(CoreError::interpolation("Could not trilinearly interpolate volatility for expiry " +
                                                  expiry.to_string() + ", maturity " + maturity.to_string() +
                                                  " and key " + message_float(key) + " on " +
                                                  shown_index(header_.market_index)),
                         header_, ranges, "cube");
}

// The key is a plain number, so the result carries no derivative to the strike or the forward,
// unlike a surface read at an active key.
Result<DualFwd> NodeVolatilityCube::volatility_at_date(Date expiry, const Period& maturity, double key) const {
    const Period days = CORVANE_TRY(days_to_expiry(header_.reference_date, expiry));
    return volatility(days, maturity, key);
}

// The index is copied out first because market_index() returns a reference into the surface, which
// the next line moves from.
VolatilitySurfaceElement VolatilitySurfaceElement::make(NodeVolatilitySurface surface) {
    MarketIndex index = surface.market_index();
    return {std::move(index), SharedHandle<NodeVolatilitySurface>::make(std::move(surface))};
}

VolatilityCubeElement VolatilityCubeElement::make(NodeVolatilityCube cube) {
    MarketIndex index = cube.market_index();
    return {std::move(index), SharedHandle<NodeVolatilityCube>::make(std::move(cube))};
}

// When inverted, strike and forward are each turned over before the key is formed, since a
// difference cannot be inverted afterwards: strike 1.25 and forward 1.28 become 0.8 and 0.78125, a
// moneyness of 0.01875. Dividing by the active forward keeps its derivatives in the key. The
// volatility itself is returned unconverted.
Result<DualFwd> fx_volatility_at_date(const VolatilitySurfaceElement& surface, bool inverted, Date expiry,
                                      double strike, const DualFwd& forward) {
    const ReadGuard<NodeVolatilitySurface> view = surface.borrow();
    const DualFwd key = inverted ? view->key_at(1.0 / strike, 1.0 / forward) : view->key_at(strike, forward);
    return view->volatility_at_date(expiry, key);
}

}  // namespace corvane
