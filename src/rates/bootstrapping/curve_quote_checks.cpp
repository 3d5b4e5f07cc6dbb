/*
 * Refuses quotes that cannot help to solve the curve they are listed for, and words the refusal of
 * curves that need each other in a circle. Both parts rest on the same question, which curves a
 * calibration entry reads under the given discount policies, so another policy can change the
 * verdict on a quote. The quote check walks the configurations and hands the first offender to a
 * message builder. The cycle part finds the circle in the dependency sets, then looks up the quote
 * behind each link. No state is kept between calls.
 */
#include "rates/bootstrapping/curve_quote_checks.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "foundation/text/readable_text.hpp"
#include "indices/shown_index.hpp"
#include "rates/bootstrapping/curve_order.hpp"

namespace corvane {

namespace {

// The answer depends on both policies as well as on the instrument, so it holds only for the
// policies it was asked with.
std::vector<MarketIndex> indices_read(const CalibrationEntry& entry, const BootstrapDiscountPolicies& policies) {
    return entry.instrument.curve_indices(policies.collateral, policies.fixed_income);
}

bool reads(const std::vector<MarketIndex>& read, const MarketIndex& index) {
    return std::find(read.begin(), read.end(), index) != read.end();
}

// Three indices give "A, B and C", two give "A and B", one stands alone and none gives empty text.
std::string listed(const std::vector<MarketIndex>& indices) {
    std::string text;
    for (std::size_t k = 0; k < indices.size(); ++k)
        text += (k == 0 ? "" : k + 1 == indices.size() ? " and " : ", ") + shown_index(indices[k]);
    return text;
}

std::string quoted(const CalibrationEntry& entry) { return "'" + readable_text(entry.quote.identifier()) + "'"; }

// The curve a quote is solved for: the last curve it reads other than the CSA's own
// (its projection curve, or the collateral curve of its other currency), else that.
MarketIndex curve_it_belongs_to(const std::vector<MarketIndex>& read, const BootstrapDiscountPolicies& policies) {
    // Searching from the back matters when several other curves are read: for [CSA curve, X, Y]
    // the answer is Y.
    for (auto it = read.rbegin(); it != read.rend(); ++it)
        if (*it != policies.collateral.collateral_index) return *it;
    // Reached when the quote reads nothing but the CSA's own curve. `read` must not be empty,
    // which the quote check ensures by skipping such entries.
    return read.front();
}

// A collateral curve whose flows the CSA discounts on another curve is posted
// elsewhere: check_collateral_curves_are_read says so.
bool discounted_on_by_the_csa(const MarketIndex& index, const BootstrapDiscountPolicies& policies) {
    const auto pair = index.collateral_currencies();
    // An index without collateral currencies passes at once; otherwise the curve the policy picks
    // for the first currency, that of the flows, must be this very index.
    return !pair || discount_index_for_currency(policies.collateral, pair->first) == index;
}

// An FX forward of a pair without the collateral curve's own currency.
std::optional<std::string> forward_of_another_pair(const MarketIndex& curve, const CalibrationEntry& entry) {
    const auto pair = curve.collateral_currencies();
    const QuoteFields& fields = entry.quote.fields;
    if (!pair || fields.kind != QuoteKind::FxForward || !fields.base_currency || !fields.quote_currency) {
        return std::nullopt;
    }
    // For a curve of USD flows collateralised in EUR, a EUR/USD forward stops here, whereas
    // GBP/EUR goes on to be named in the message.
    if (*fields.base_currency == pair->first || *fields.quote_currency == pair->first) return std::nullopt;
    return to_string(*fields.base_currency) + "/" + to_string(*fields.quote_currency);
}

// Builds one of two messages. A forward of a foreign pair is answered with how to configure the
// curve; another quote is sent to its home curve, with advice that depends on whether that curve
// is configured and already lists the quote.
CoreError unread_quote(const IndexMap<CurveConfiguration>& resolved, const MarketIndex& curve,
                       const CalibrationEntry& entry, const std::vector<MarketIndex>& read,
                       const BootstrapDiscountPolicies& policies, const OwnQuoteAtPillar& own_quote) {
    const std::string name = shown_index(curve);
    const std::string head = "Curve " + name + ": quote " + quoted(entry);
    if (const std::optional<std::string> pair = forward_of_another_pair(curve, entry)) {
        const auto currencies = *curve.collateral_currencies();
        const std::string flows = to_string(currencies.first);
        return CoreError::invalid_value(
            head + " is a forward of " + *pair + ", a pair without " + flows + ": it discounts no " + flows +
            " cashflows on " + name + " (it reads " + listed(read) + "), so it cannot solve it; configure " + name +
            " as a CurveConfiguration with market_index " +
            collateral_curve_configuration_help(currencies.first, currencies.second));
    }
    const MarketIndex home = curve_it_belongs_to(read, policies);
    const std::string where = shown_index(home);
    // Null when the home curve has no configuration, so there is no list yet that the quote could
    // move to.
    const CurveConfiguration* own = resolved.find(home);
    std::string advice;
    if (own == nullptr) {
        advice = "remove it from the quotes of " + name + ", or list it in those of a CurveConfiguration for " + where;
    } else if (std::find(own->quotes.begin(), own->quotes.end(), entry.quote.identifier()) != own->quotes.end()) {
        // Moving it would list it twice there, so taking it out here is enough.
        advice = "remove it from the quotes of " + name + " (" + where + " lists it already)";
    } else {
        advice = "move it to the quotes of " + where;
    }
    // Taken out, a quote listed in place of the curve's own leaves its pillar without
    // a node: the store's quote for that node is named.
    if (own_quote) {
        // `curve` must be a key of `resolved`, which holds because the check takes it from
        // iterating that map.
        if (const std::optional<std::string> own = own_quote(*resolved.find(curve), entry)) {
            advice += "; if it stands in for a quote of " + name + "'s own, list '" + readable_text(*own) +
                      "' in its place";
        }
    }
    return CoreError::invalid_value(head + " neither projects nor discounts on " + name + " (it reads " +
                                    listed(read) + "), so it cannot solve it; it belongs to the curve of " + where +
                                    ": " + advice);
}

// The first quote of `from` that reads `to`.
const CalibrationEntry* quote_reading(const CurveConfiguration& from, const MarketIndex& to,
                                      const BootstrapDiscountPolicies& policies) {
    // Null means that the instruments are not constructed or that no entry reads `to`;
    // explain_cycle then states the link without a quote.
    if (!from.calibration_instruments) return nullptr;
    for (const CalibrationEntry& entry : *from.calibration_instruments)
        if (reads(indices_read(entry, policies), to)) return &entry;
    return nullptr;
}

// The curves that no topological order places, then a cycle among them: the walk
// from the first along the first unplaced dependency of each, from the curve it
// comes back to.
std::vector<MarketIndex> a_cycle(const IndexMap<std::vector<MarketIndex>>& dependencies) {
    std::vector<MarketIndex> placed;
    // Passes repeat until one places nothing. If A needs B and the map holds A first, the first
    // pass places B and the second A.
    for (bool progress = true; progress;) {
        progress = false;
        for (const auto& [index, set] : dependencies) {
            if (reads(placed, index)) continue;
            const bool ready = std::all_of(set.begin(), set.end(), [&](const MarketIndex& needed) {
                // A set may contain the curve's own index, which must not keep it from being
                // placed.
                return needed == index || reads(placed, needed);
            });
            if (ready) placed.push_back(index), progress = true;
        }
    }
    std::vector<MarketIndex> path;
    for (const auto& [index, set] : dependencies) {
        if (reads(placed, index)) continue;
        MarketIndex at = index;
        // The walk ends because the map is finite and some curve must come up again. With every
        // dependency a key of the map, an unplaced curve has another unplaced one to go to, or the
        // passes above would have placed it.
        while (!reads(path, at)) {
            path.push_back(at);
            const std::vector<MarketIndex>& needs = *dependencies.find(at);
            at = *std::find_if(needs.begin(), needs.end(), [&](const MarketIndex& needed) {
                return needed != at && dependencies.contains(needed) && !reads(placed, needed);
            });
        }
        // Drops the lead-in before the repeated curve: a walk A, B, C that comes back to B yields
        // B, C.
        return {std::find(path.begin(), path.end(), at), path.end()};
    }
    return {};
}

}  // namespace

Result<void> check_quotes_read_their_curves(const IndexMap<CurveConfiguration>& resolved,
                                            const BootstrapDiscountPolicies& policies,
                                            const OwnQuoteAtPillar& own_quote) {
    for (const auto& [index, configuration] : resolved) {
        // Curves whose instruments are not constructed are passed over, so the check has to run
        // after construction to say anything about them.
        if (!configuration.calibration_instruments || !discounted_on_by_the_csa(index, policies)) continue;
        for (const CalibrationEntry& entry : *configuration.calibration_instruments) {
            const std::vector<MarketIndex> read = indices_read(entry, policies);
            // An instrument that reads no curve is refused by the solve as no curve instrument.
            if (read.empty() || reads(read, index)) continue;
            return unread_quote(resolved, index, entry, read, policies, own_quote);
        }
    }
    return {};
}

CoreError explain_cycle(CoreError error, const IndexMap<CurveConfiguration>& resolved,
                        const IndexMap<std::vector<MarketIndex>>& dependencies,
                        const BootstrapDiscountPolicies& policies) {
    const std::vector<MarketIndex> cycle = a_cycle(dependencies);
    // Without a circle to show, the error goes back as it came.
    if (cycle.empty()) return error;
    std::string links;
    std::optional<std::string> advice;
    for (std::size_t k = 0; k < cycle.size(); ++k) {
        const MarketIndex& from = cycle[k];
        // The last curve links back to the first: with three curves, k = 2 gives (2 + 1) % 3 = 0.
        const MarketIndex& to = cycle[(k + 1) % cycle.size()];
        const CalibrationEntry* entry = quote_reading(*resolved.find(from), to, policies);
        links += (k == 0 ? "" : ", ") + shown_index(from) + " needs " + shown_index(to) +
                 (entry ? " (its quote " + quoted(*entry) + " reads it)" : std::string());
        // Later links still add their text, but the advice comes from the first link with a known
        // quote.
        if (advice || !entry) continue;
        // A collateral curve is told what to calibrate on instead of the quote; for other curves
        // the advice is just to remove it.
        if (const auto pair = from.collateral_currencies()) {
            advice = "configure " + shown_index(from) + " on forwards of its own pair in place of " + quoted(*entry) +
                     ": a CurveConfiguration with market_index " +
                     collateral_curve_configuration_help(pair->first, pair->second);
        } else {
            advice = "remove " + quoted(*entry) + " from the quotes of " + shown_index(from);
        }
    }
    std::string detail = links + ", so none of them can be solved first (a curve is solved after every curve "
                                 "its quotes read)";
    if (advice) detail += "; " + *advice;
    return CoreError::with_detail(std::move(error), detail);
}

}  // namespace corvane
