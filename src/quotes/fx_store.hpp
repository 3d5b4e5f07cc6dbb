// FxStore: the FX spot rates of a market as active numbers, so that conversions
// through them are differentiated with respect to the spots. Answers the rate
// between any two currencies directly, inverted, or through the shortest chain of
// stored rates. No answer depends on the order the rates were stored in. The store
// keeps every rate as given; check_rates says whether a market can be valued on them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"

namespace corvane {

// One spot as a record reader delivers it: 1 base = rate quote.
struct FxRateRecord {
    Currency base;
    Currency quote;
    double rate;
};

class FxStore {
public:
    FxStore() = default;

    // Each record becomes a fresh tape variable (a constant when the tape does not
    // record), a later record replacing an earlier one for the same ordered pair.
    static FxStore from_rate_records(const std::vector<FxRateRecord>& records);

    // Stores `rate` under (base, quote), replacing that ordered pair only. Nothing is
    // checked: zero, negative and non-finite rates, a pair and an inverse pair that
    // disagree, and a currency paired with itself are all kept as given.
    void insert(Currency base, Currency quote, DualFwd rate);

    // Whether a market can be valued on the stored rates, asked by the context that
    // takes the store as its FX market. InvalidValue, for the records in the order
    // they were given: "FX rate <base>/<quote> must be a positive finite number, got
    // {}" (no chain may divide by it), or "FX rates <a>/<b> {} and <b>/<a> {}
    // contradict each other: ..." for a rate whose product with the earlier given
    // rate of its inverse pair is not 1 within 0.1 %, the earlier named first. A
    // currency paired with itself is never read and never refused.
    Result<void> check_rates() const;

    // 1 base in quote units: the constant 1.0 for equal currencies, the stored
    // number itself for a stored pair, else the product of stored and inverted
    // rates along a chain with the fewest hops. Among equally short chains the one
    // whose currencies, read from `base`, come first by their codes wins (EUR to USD
    // through GBP before JPY); a step between two currencies stored both ways uses
    // the rate stored in the direction of the step. NotFound "No exchange rate path between
    // <base> and <quote>" when there is none.
    Result<DualFwd> rate(Currency base, Currency quote) const;

    // The stored pairs, as stored, whose rates make up rate(base, quote), in chain
    // order: the pair itself when stored, else the chain rate() takes; empty for
    // equal currencies. The same NotFound when there is no chain.
    Result<std::vector<std::pair<Currency, Currency>>> chain(Currency base, Currency quote) const;
    // Every stored pair (base, quote), by base code then quote code.
    std::vector<std::pair<Currency, Currency>> stored_pairs() const;

    // Gives every stored rate a fresh leaf on the calling thread's tape (none when
    // it does not record), keeping its value.
    void register_ad_inputs();

    bool empty() const { return entries_.empty(); }

private:
    struct Entry {
        Currency base;
        Currency quote;
        DualFwd rate;
        // When the rate was given, among the store's records: what the refusals of
        // check_rates follow, so that they name the records in the order given.
        std::uint32_t given;
    };

    // One step of a chain: a stored entry, used as stored or inverted.
    struct Link {
        std::size_t entry;
        bool inverted;
    };
    Result<std::vector<Link>> links(Currency base, Currency quote) const;
    // The step from `from` to `to`: the pair stored that way, else the inverse pair.
    std::optional<Link> link(Currency from, Currency to) const;
    Result<void> check_rate(const Entry& entry) const;
    Result<void> check_against_inverse(const Entry& entry) const;

    static std::size_t slot(Currency base, Currency quote) {
        return static_cast<std::size_t>(base) * currency_count + static_cast<std::size_t>(quote);
    }
    std::int16_t position(Currency base, Currency quote) const {
        return positions_.empty() ? std::int16_t{-1} : positions_[slot(base, quote)];
    }

    // Pairs by base code then quote code.
    std::vector<Entry> entries_;
    // Position in `entries_` of each ordered pair, -1 when absent. Made with the
    // first entry: every valuation's response starts from an empty store, which
    // then costs nothing to make.
    std::vector<std::int16_t> positions_;
    std::uint32_t next_given_ = 0;
};

// The label of a stored rate among sensitivities ("EUR/USD"): every figure that
// reads the rate, a curve's pillar or a simulated FX state, reports it under this
// one label, so that their derivatives add up to the rate's own.
std::string fx_rate_label(Currency base, Currency quote);

// Where a missing spot goes, the pair in the market's order: "give the USD/CAD spot
// in the FxStore (the PricingContext's `fx=`)".
std::string spot_to_give(Currency first, Currency second);

// `error` with spot_to_give after it when `store` has no path between the two
// currencies; unchanged otherwise.
CoreError with_spot_to_give(CoreError error, const FxStore& store, Currency first, Currency second);

// The insertion operation under its free-function name.
inline void fx_store_insert(FxStore& store, Currency base, Currency quote, DualFwd rate) {
    store.insert(base, quote, rate);
}

}  // namespace corvane
