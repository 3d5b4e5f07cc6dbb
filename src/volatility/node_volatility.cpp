#include "volatility/node_volatility.hpp"

#include <cstdint>
#include <limits>
#include <type_traits>

#include "core/text/float_text.hpp"
#include "math/interpolation/multilinear.hpp"
#include "volatility/volatility_elements.hpp"

namespace corvane {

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

const char* volatility_type_name(VolatilityType type) {
    return type == VolatilityType::Normal ? "Normal" : "Black";
}

namespace {

// The expiry in days from the reference date as a Period, when the day count fits 32 bits.
Result<Period> days_to_expiry(Date reference_date, Date expiry) {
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
        if constexpr (std::is_same_v<typename std::remove_const_t<Map>::mapped_type, DualFwd>) {
            f(entry.second);
        } else {
            for_each_node(entry.second, f);
        }
    }
}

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

template class NodeVolatilityElement<SurfaceNodes>;
template class NodeVolatilityElement<CubeNodes>;

Result<DualFwd> NodeVolatilitySurface::volatility(const Period& expiry, double key) const {
    const double t = period_year_fraction(expiry);
    std::vector<MultilinearPoint2<DualFwd>> points;
    for (const auto& [node_expiry, smile] : nodes_) {
        const double node_t = period_year_fraction(node_expiry);
        for (const auto& [node_key, value] : smile) points.push_back({node_t, node_key, value});
    }
    if (std::optional<DualFwd> result =
            multilinear_interpolate_2d({t, key}, std::move(points), header_.extrapolation_policy)) {
        return *result;
    }
    return CoreError::interpolation("Could not bilinearly interpolate volatility for expiry " + expiry.to_string() +
                                    " and key " + plain_float(key) + " on " + header_.market_index.to_string());
}

Result<DualFwd> NodeVolatilitySurface::volatility_at_date(Date expiry, double key) const {
    const Period days = CORVANE_TRY(days_to_expiry(header_.reference_date, expiry));
    return volatility(days, key);
}

Result<DualFwd> NodeVolatilityCube::volatility(const Period& expiry, const Period& maturity, double key) const {
    const double t = period_year_fraction(expiry);
    const double m = period_year_fraction(maturity);
    std::vector<MultilinearPoint3<DualFwd>> points;
    for (const auto& [node_expiry, maturities] : nodes_) {
        const double node_t = period_year_fraction(node_expiry);
        for (const auto& [node_maturity, smile] : maturities) {
            const double node_m = period_year_fraction(node_maturity);
            for (const auto& [node_key, value] : smile) points.push_back({node_t, node_m, node_key, value});
        }
    }
    if (std::optional<DualFwd> result =
            multilinear_interpolate_3d({t, m, key}, std::move(points), header_.extrapolation_policy)) {
        return *result;
    }
    return CoreError::interpolation("Could not trilinearly interpolate volatility for expiry " + expiry.to_string() +
                                    ", maturity " + maturity.to_string() + " and key " + plain_float(key) + " on " +
                                    header_.market_index.to_string());
}

Result<DualFwd> NodeVolatilityCube::volatility_at_date(Date expiry, const Period& maturity, double key) const {
    const Period days = CORVANE_TRY(days_to_expiry(header_.reference_date, expiry));
    return volatility(days, maturity, key);
}

VolatilitySurfaceElement VolatilitySurfaceElement::make(NodeVolatilitySurface surface) {
    MarketIndex index = surface.market_index();
    return {std::move(index), SharedHandle<NodeVolatilitySurface>::make(std::move(surface))};
}

VolatilityCubeElement VolatilityCubeElement::make(NodeVolatilityCube cube) {
    MarketIndex index = cube.market_index();
    return {std::move(index), SharedHandle<NodeVolatilityCube>::make(std::move(cube))};
}

Result<DualFwd> fx_volatility_at_date(const VolatilitySurfaceElement& surface, bool inverted, Date expiry,
                                      double strike) {
    const ReadGuard<NodeVolatilitySurface> view = surface.borrow();
    return view->volatility_at_date(expiry, inverted ? 1.0 / strike : strike);
}

}  // namespace corvane
