/*
 * Sorts trades by the contents of their claims, so that the order in which different trades arrive
 * does not matter. order_trades compares two trades claim by claim through compare_claim_terms,
 * which goes through the fields in a fixed sequence and returns at the first difference. The
 * helpers above it do the same for optional parts, coupons, payoffs and strategies, with an absent
 * part before a present one. For a nested claim, compare_strategies calls back into
 * compare_claim_terms.
 */
#include "xva/trade_order.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>

namespace corvane {

namespace {

// Ordering by bit pattern is total, which a sort needs and which <=> on doubles does not give once
// a NaN appears. It is not numeric: -1.0 comes after 2.0, because the sign is the highest bit, and
// 0.0 differs from -0.0.
std::strong_ordering compare_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) <=> std::bit_cast<std::uint64_t>(b);
}

// Once both sides are known to agree on having a value, testing `a` alone is enough to read both.
std::strong_ordering compare_bits(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return a.has_value() <=> b.has_value();
    return a ? compare_bits(*a, *b) : std::strong_ordering::equal;
}

// By kind, then by the text that names the index (which tells apart the indices of a kind).
std::strong_ordering compare_indices(const MarketIndex& a, const MarketIndex& b) {
    if (const auto c = a.tag() <=> b.tag(); c != 0) return c;
    return a.to_string() <=> b.to_string();
}

std::strong_ordering compare_indices(const std::optional<MarketIndex>& a, const std::optional<MarketIndex>& b) {
    if (a.has_value() != b.has_value()) return a.has_value() <=> b.has_value();
    return a ? compare_indices(*a, *b) : std::strong_ordering::equal;
}

// Walks both trees in step: the node itself, then the left branch, then the right. The first
// difference met on the way decides.
std::strong_ordering compare_payoffs(const PayoffExpression& a, const PayoffExpression& b) {
    if (const auto c = a.kind() <=> b.kind(); c != 0) return c;
    if (const auto c = compare_bits(a.constant_value(), b.constant_value()); c != 0) return c;
    // The children are dereferenced only when both nodes are binary. Otherwise a leaf comes before
    // a binary node, and two leaves that got this far are equal.
    if (!a.is_binary() || !b.is_binary()) return a.is_binary() <=> b.is_binary();
    if (const auto c = compare_payoffs(*a.left(), *b.left()); c != 0) return c;
    return compare_payoffs(*a.right(), *b.right());
}

std::strong_ordering compare_conventions(const OvernightConventions& a, const OvernightConventions& b) {
    if (const auto c = a.lockout_days <=> b.lockout_days; c != 0) return c;
    if (const auto c = a.lookback_days <=> b.lookback_days; c != 0) return c;
    if (const auto c = a.averaging <=> b.averaging; c != 0) return c;
    if (const auto c = a.observation_shift <=> b.observation_shift; c != 0) return c;
    return a.compound_spread <=> b.compound_spread;
}

// What of a rate coupon the claim does not carry itself: the index whose fixings it
// reads, its overnight conventions and a fixing set on it.
std::strong_ordering compare_rate_coupons(const FloatingRateCoupon<double>* a, const FloatingRateCoupon<double>* b) {
    // Compares what the pointers refer to, not the addresses, so two claims holding separate but
    // equal coupons tie. After this line both are null or neither is.
    if ((a != nullptr) != (b != nullptr)) return (a != nullptr) <=> (b != nullptr);
    if (a == nullptr) return std::strong_ordering::equal;
    if (const auto c = compare_indices(a->market_index(), b->market_index()); c != 0) return c;
    if (a->is_overnight() != b->is_overnight()) return a->is_overnight() <=> b->is_overnight();
    // The conventions are read only once both coupons are known to be overnight.
    if (a->is_overnight()) {
        if (const auto c = compare_conventions(*a->overnight(), *b->overnight()); c != 0) return c;
    }
    return compare_bits(a->fixing(), b->fixing());
}

std::strong_ordering compare_solved(const SolvedSpread* a, const SolvedSpread* b) {
    if ((a != nullptr) != (b != nullptr)) return (a != nullptr) <=> (b != nullptr);
    if (a == nullptr) return std::strong_ordering::equal;
    if (const auto c = compare_bits(a->spread, b->spread); c != 0) return c;
    if (const auto c = compare_indices(a->curve, b->curve); c != 0) return c;
    if (const auto c = a->settlement <=> b->settlement; c != 0) return c;
    if (const auto c = a->day_counter <=> b->day_counter; c != 0) return c;
    // Flow by flow, first member before second. Where one list is the beginning of the other, the
    // shorter comes first.
    return std::lexicographical_compare_three_way(
        a->flows.begin(), a->flows.end(), b->flows.begin(), b->flows.end(), [](const auto& x, const auto& y) {
            if (const auto c = compare_bits(x.first, y.first); c != 0) return c;
            return x.second <=> y.second;
        });
}

std::strong_ordering compare_spread_discounts(const std::optional<SpreadDiscount>& a,
                                              const std::optional<SpreadDiscount>& b) {
    if (a.has_value() != b.has_value()) return a.has_value() <=> b.has_value();
    if (!a) return std::strong_ordering::equal;
    if (const auto c = compare_bits(a->spread, b->spread); c != 0) return c;
    if (const auto c = a->day_counter <=> b->day_counter; c != 0) return c;
    // The presence of a basis is settled before its two indices are read, as the test below looks
    // at `a` only.
    if (a->basis.has_value() != b->basis.has_value()) return a->basis.has_value() <=> b->basis.has_value();
    if (a->basis) {
        if (const auto c = compare_indices(a->basis->valued, b->basis->valued); c != 0) return c;
        if (const auto c = compare_indices(a->basis->netted, b->basis->netted); c != 0) return c;
    }
    if (const auto c = compare_solved(a->solved.get(), b->solved.get()); c != 0) return c;
    return a->label <=> b->label;
}

// The kind first, then the numbers of the kind.
std::strong_ordering compare_strategies(const EvaluationStrategy& a, const EvaluationStrategy& b) {
    // Equal indices mean that both variants hold the same alternative, which is what lets std::get
    // on `b` succeed for the type visited in `a`.
    if (const auto c = a.index() <=> b.index(); c != 0) return c;
    return std::visit(
        [&b](const auto& x) -> std::strong_ordering {
            using S = std::decay_t<decltype(x)>;
            const S& y = std::get<S>(b);
            if constexpr (std::is_same_v<S, KnownAmount>) {
                return compare_bits(x.amount, y.amount);
            } else if constexpr (std::is_same_v<S, FloatingRate>) {
                if (const auto c = compare_bits(x.spread, y.spread); c != 0) return c;
                return x.day_counter <=> y.day_counter;
            } else if constexpr (std::is_same_v<S, EmbeddedOptionRate>) {
                if (const auto c = compare_payoffs(x.payoff, y.payoff); c != 0) return c;
                if (const auto c = compare_bits(x.spread, y.spread); c != 0) return c;
                return x.day_counter <=> y.day_counter;
            } else if constexpr (std::is_same_v<S, IndexPayoff>) {
                if (const auto c = compare_payoffs(x.payoff, y.payoff); c != 0) return c;
                return x.observation_date <=> y.observation_date;
            } else if constexpr (std::is_same_v<S, PathPayoff>) {
                if (const auto c = compare_payoffs(x.payoff, y.payoff); c != 0) return c;
                return x.observation_dates <=> y.observation_dates;
            } else if constexpr (std::is_same_v<S, NestedClaim>) {
                // Recurses through the full claim comparison, so nested claims may go to any
                // depth. Both pointers are dereferenced and must be set.
                return compare_claim_terms(*x.claim, *y.claim);
            } else {
                // The last branch names its type, so an alternative added to the variant fails to
                // compile here until it gets a comparison of its own.
                static_assert(std::is_same_v<S, ScriptedClaim>);
                return x.payment_number <=> y.payment_number;
            }
        },
        a);
}

}  // namespace

// The sequence of fields defines the sort: trade, leg and payment date come first, and later
// fields matter only between claims that agree on all earlier ones. Moving a line changes the
// resulting order. A field added to the claim needs a line here, or claims that differ only in it
// will tie.
std::strong_ordering compare_claim_terms(const CashflowClaim& a, const CashflowClaim& b) {
    if (const auto c = a.trade_id <=> b.trade_id; c != 0) return c;
    if (const auto c = a.leg_id <=> b.leg_id; c != 0) return c;
    if (const auto c = a.payment_date <=> b.payment_date; c != 0) return c;
    if (const auto c = a.currency <=> b.currency; c != 0) return c;
    if (const auto c = compare_bits(a.notional, b.notional); c != 0) return c;
    if (const auto c = a.side <=> b.side; c != 0) return c;
    if (const auto c = compare_strategies(a.evaluation_strategy, b.evaluation_strategy); c != 0) return c;
    if (const auto c = compare_indices(a.fixing_index, b.fixing_index); c != 0) return c;
    if (const auto c = a.fixing_date <=> b.fixing_date; c != 0) return c;
    if (const auto c = a.accrual_start <=> b.accrual_start; c != 0) return c;
    if (const auto c = a.accrual_end <=> b.accrual_end; c != 0) return c;
    // Passes raw pointers so that a claim without a coupon is compared as null.
    if (const auto c = compare_rate_coupons(a.rate_coupon.get(), b.rate_coupon.get()); c != 0) return c;
    if (const auto c = compare_bits(a.known_rate, b.known_rate); c != 0) return c;
    if (const auto c = compare_bits(a.accrued_factor, b.accrued_factor); c != 0) return c;
    if (const auto c = a.accrued_start <=> b.accrued_start; c != 0) return c;
    return compare_spread_discounts(a.spread_discount, b.spread_discount);
}

void order_trades(std::vector<std::vector<CashflowClaim>>& trades) {
    // Stable, so trades that compare equal keep the order they came in. The claims inside a trade
    // are not reordered: the same claims in another sequence make a different trade here. A trade
    // {A} comes before {A, B}, and an empty trade before both.
    std::stable_sort(trades.begin(), trades.end(), [](const auto& a, const auto& b) {
        return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end(),
                                                      compare_claim_terms) < 0;
    });
}

}  // namespace corvane
