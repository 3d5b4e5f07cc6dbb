/*
 * Stores currency spots and derives the rate between two currencies from them. Entries sit in code
 * order, with a table from ordered pair to entry position beside them that has to be rebuilt
 * whenever an entry is inserted. A query first finds a chain of links, each a stored entry used as
 * it is or inverted, and then multiplies or divides along it. Storing and querying check no
 * values, so check_rates should pass before the results are relied on.
 */
#include "quotes/fx_store.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "foundation/text/float_text.hpp"
#include "indices/fxpair.hpp"

namespace corvane {

namespace {

// Two stored rates of one pair in opposite directions agree when their product is 1
// within this: a tenth of a percent, more than a spot's rounding to five digits.
constexpr double inverse_pair_tolerance = 1e-3;

// The currencies in the order of their codes: the order in which stored pairs are
// listed and in which a chain's tie is broken.
const std::array<Currency, currency_count>& currencies_by_code() {
    // Sorted once, on first use. The cast needs the enumerators to run from 0 to currency_count -
    // 1 without gaps.
    static const std::array<Currency, currency_count> sorted = [] {
        std::array<Currency, currency_count> all{};
        for (int k = 0; k < currency_count; ++k) all[static_cast<std::size_t>(k)] = static_cast<Currency>(k);
        std::sort(all.begin(), all.end(),
                  [](Currency a, Currency b) { return currency_code(a) < currency_code(b); });
        return all;
    }();
    return sorted;
}

bool listed_before(Currency base_a, Currency quote_a, Currency base_b, Currency quote_b) {
    const auto a = std::pair{currency_code(base_a), currency_code(quote_a)};
    const auto b = std::pair{currency_code(base_b), currency_code(quote_b)};
    return a < b;
}

}  // namespace

FxStore FxStore::from_rate_records(const std::vector<FxRateRecord>& records) {
    FxStore store;
    for (const FxRateRecord& record : records) store.insert(record.base, record.quote, DualFwd::variable(record.rate));
    return store;
}

void FxStore::insert(Currency base, Currency quote, DualFwd rate) {
    if (positions_.empty()) positions_.assign(currency_count * currency_count, std::int16_t{-1});
    // A replacement takes a new number too, so check_rates treats a replaced rate as given at the
    // time of its latest insert.
    const std::uint32_t given = next_given_++;
    if (const std::int16_t stored = positions_[slot(base, quote)]; stored >= 0) {
        entries_[static_cast<std::size_t>(stored)].rate = rate;
        entries_[static_cast<std::size_t>(stored)].given = given;
        return;
    }
    // Entries are kept in the order of their codes, so that no listing of the store
    // depends on the order its rates were given in.
    const auto at = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
        return listed_before(base, quote, entry.base, entry.quote);
    });
    entries_.insert(at, Entry{base, quote, rate, given});
    // Inserting shifts the entries behind the new one, so their positions are written again.
    // Positions are 16-bit, which limits the store to 32768 entries.
    for (std::size_t k = 0; k < entries_.size(); ++k)
        positions_[slot(entries_[k].base, entries_[k].quote)] = static_cast<std::int16_t>(k);
}

Result<void> FxStore::check_rate(const Entry& entry) const {
    const double value = entry.rate.v();
    // isfinite is needed beside the sign test because positive infinity would pass that test
    // alone.
    if (std::isfinite(value) && value > 0.0) return {};
    return CoreError::invalid_value("FX rate " + to_string(entry.base) + "/" + to_string(entry.quote) +
                                    " must be a positive finite number, got " + message_float(value));
}

// Against the inverse pair when that was given first: the later record of the two
// is the one that contradicts.
Result<void> FxStore::check_against_inverse(const Entry& entry) const {
    const std::int16_t inverse = position(entry.quote, entry.base);
    if (inverse < 0) return {};
    const Entry& earlier = entries_[static_cast<std::size_t>(inverse)];
    // With both directions stored, only the later given entry goes on to the comparison, so a
    // contradiction is reported once and at the later record.
    if (earlier.given > entry.given) return {};
    const double stored = earlier.rate.v();
    const double value = entry.rate.v();
    // For 1.10 one way and 0.909 the other, the product is 0.9999, off by 0.0001, and passes; 0.95
    // gives 1.045 and is refused. The division by the earlier rate below relies on check_rates
    // having already found that rate positive.
    if (std::fabs(value * stored - 1.0) <= inverse_pair_tolerance) return {};
    return CoreError::invalid_value(
        "FX rates " + fx_rate_label(earlier.base, earlier.quote) + " " + message_float(stored) + " and " +
        fx_rate_label(entry.base, entry.quote) + " " + message_float(value) + " contradict each other: the inverse of " +
        message_float(stored) + " is " + message_float(1.0 / stored, 6) + ", not " + message_float(value) +
        "; keep the record of the rate you mean and remove the other (a pair's inverse is read from its "
        "rate)");
}

Result<void> FxStore::check_rates() const {
    std::vector<const Entry*> in_given_order;
    in_given_order.reserve(entries_.size());
    // A currency paired with itself is left out: it would be its own inverse, and no chain uses
    // it.
    for (const Entry& entry : entries_)
        if (entry.base != entry.quote) in_given_order.push_back(&entry);
    std::sort(in_given_order.begin(), in_given_order.end(),
              [](const Entry* a, const Entry* b) { return a->given < b->given; });
    for (const Entry* entry : in_given_order) {
        // The value check comes first, so that the inverse comparison works on a positive finite
        // number.
        CORVANE_TRY(check_rate(*entry));
        CORVANE_TRY(check_against_inverse(*entry));
    }
    return {};
}

std::optional<FxStore::Link> FxStore::link(Currency from, Currency to) const {
    // The stored direction takes precedence over the inverse, so with both stored a step never
    // divides by the opposite rate.
    if (const std::int16_t stored = position(from, to); stored >= 0) return Link{static_cast<std::size_t>(stored), false};
    if (const std::int16_t stored = position(to, from); stored >= 0) return Link{static_cast<std::size_t>(stored), true};
    return std::nullopt;
}

Result<std::vector<FxStore::Link>> FxStore::links(Currency base, Currency quote) const {
    if (base == quote) return std::vector<Link>{};
    const std::optional<Link> direct = link(base, quote);
    // Only a pair stored in the asked direction returns here. One stored only the other way goes
    // through the search, which yields a single inverted link.
    if (direct && !direct->inverted) return std::vector<Link>{*direct};

    // Hops from each currency to `quote`, breadth-first over the stored pairs (each
    // usable in both directions); -1 where no chain reaches it.
    constexpr std::size_t n = currency_count;
    // The search starts from `quote` so that every labelled currency knows its distance to the
    // target, which the walk from `base` below needs.
    std::array<int, n> hops;
    hops.fill(-1);
    hops[static_cast<std::size_t>(quote)] = 0;
    std::vector<Currency> frontier{quote};
    // Stops after the layer in which `base` is reached. All nearer currencies are labelled by
    // then, so the walk misses no shortest chain.
    for (int distance = 1; !frontier.empty() && hops[static_cast<std::size_t>(base)] < 0; ++distance) {
        std::vector<Currency> next;
        for (const Currency at : frontier) {
            for (const Currency c : currencies_by_code()) {
                // A currency keeps its first label, which is its smallest distance; this also
                // stops cycles and self-pairs from being followed.
                if (hops[static_cast<std::size_t>(c)] >= 0 || !link(at, c)) continue;
                hops[static_cast<std::size_t>(c)] = distance;
                next.push_back(c);
            }
        }
        frontier = std::move(next);
    }
    if (hops[static_cast<std::size_t>(base)] < 0)
        return CoreError::not_found("No exchange rate path between " + to_string(base) + " and " + to_string(quote));

    // Of the shortest chains, the one whose currencies, read from `base`, come first
    // in the order of their codes: each step goes to the first code one hop nearer.
    std::vector<Link> chain;
    // With EUR/GBP, GBP/USD, EUR/JPY and JPY/USD stored, EUR to USD has hops EUR 2, GBP 1, JPY 1
    // and USD 0, and the walk takes GBP. Each step finds a neighbour one hop nearer, because the
    // label came from such a neighbour and links work both ways, so the loop ends.
    for (Currency at = base; at != quote;) {
        const int remaining = hops[static_cast<std::size_t>(at)];
        for (const Currency c : currencies_by_code()) {
            if (hops[static_cast<std::size_t>(c)] != remaining - 1) continue;
            const std::optional<Link> step = link(at, c);
            if (!step) continue;
            chain.push_back(*step);
            at = c;
            break;
        }
    }
    return chain;
}

Result<DualFwd> FxStore::rate(Currency base, Currency quote) const {
    const std::vector<Link> chain = CORVANE_TRY(links(base, quote));
    if (base == quote) return DualFwd(1.0);
    // Returns the stored number itself, without multiplying it by the constant 1.0 first.
    if (chain.size() == 1 && !chain.front().inverted) return entries_[chain.front().entry].rate;
    DualFwd accumulated(1.0);
    for (const Link& link : chain) {
        const DualFwd& stored = entries_[link.entry].rate;
        // Dividing handles a link stored against the direction of travel: with EUR/USD 1.10 and
        // GBP/USD 1.25, EUR to GBP is 1.10 / 1.25 = 0.88.
        accumulated = link.inverted ? accumulated / stored : accumulated * stored;
    }
    return accumulated;
}

std::vector<std::pair<Currency, Currency>> FxStore::stored_pairs() const {
    std::vector<std::pair<Currency, Currency>> pairs;
    pairs.reserve(entries_.size());
    for (const Entry& entry : entries_) pairs.emplace_back(entry.base, entry.quote);
    return pairs;
}

// Pairs keep their stored direction even where the link is inverted, so EUR to GBP through USD can
// list EUR/USD and then GBP/USD.
Result<std::vector<std::pair<Currency, Currency>>> FxStore::chain(Currency base, Currency quote) const {
    std::vector<std::pair<Currency, Currency>> pairs;
    for (const Link& link : CORVANE_TRY(links(base, quote))) {
        pairs.emplace_back(entries_[link.entry].base, entries_[link.entry].quote);
    }
    return pairs;
}

std::string fx_rate_label(Currency base, Currency quote) { return to_string(base) + "/" + to_string(quote); }

std::string spot_to_give(Currency first, Currency second) {
    const auto [base, quote] = market_quoting_order(first, second);
    return "give the " + fx_rate_label(base, quote) + " spot in the FxStore (the PricingContext's `fx=`)";
}

CoreError with_spot_to_give(CoreError error, const FxStore& store, Currency first, Currency second) {
    // Asks for the chain rather than the rate, as only the existence of a path matters and no rate
    // arithmetic is needed.
    if (first == second || store.chain(first, second).ok()) return error;
    return CoreError::with_detail(std::move(error), spot_to_give(first, second));
}

// rate returns copies, so rates obtained before this call do not refer to the new leaves; register
// first, then read.
void FxStore::register_ad_inputs() {
    for (Entry& entry : entries_) entry.rate.register_as_variable();
}

}  // namespace corvane
