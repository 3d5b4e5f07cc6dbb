// FixingStore: historical fixings of market indices, one ordered series of
// (date, value) per index. Indices are kept in the order they were first added so
// that anything written from the store comes out the same way every run.
#pragma once

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
#include "time/date.hpp"

namespace corvane {

// The fixings of one index, dates ascending, one value per date.
using FixingSeries = std::map<Date, double>;

class FixingStore {
public:
    FixingStore() = default;

    // Adds the fixing, creating the index's series on its first fixing and
    // replacing the value already held for the date. Never fails.
    void add(const MarketIndex& index, Date date, double value);
    // Makes sure the index has a series (possibly empty), e.g. when a load names it.
    FixingSeries& series(const MarketIndex& index);

    // The index's series, or NotFound "Index <index> not found in fixings data.".
    Result<const FixingSeries*> fixings_for(const MarketIndex& index) const;
    // The fixing on the exact date; the error of fixings_for, or NotFound
    // "Fixings of index <index> for date <YYYY-MM-DD> not found in fixings data.".
    Result<double> fixing(const MarketIndex& index, Date date) const;
    // The fixing a valuation needs: as `fixing`, but a store without the index also
    // names the date, so that the missing row can be found from the message alone.
    Result<double> required_fixing(const MarketIndex& index, Date date) const;

    // The series of the index, or null; for look-ups where a miss is no error.
    const FixingSeries* find(const MarketIndex& index) const;
    // The fixing on the date, or none when the index or the date is absent.
    std::optional<double> find(const MarketIndex& index, Date date) const;
    // The fixing as a valuation reads it: none when absent, check_fixing's refusal
    // when the stored value cannot be valued on.
    Result<std::optional<double>> find_for_valuation(const MarketIndex& index, Date date) const;

    // Every index with its series, in first-added order.
    const std::vector<std::pair<MarketIndex, FixingSeries>>& values() const { return values_; }
    bool empty() const { return values_.empty(); }

private:
    std::vector<std::pair<MarketIndex, FixingSeries>> values_;
};

// The store keeps any value; a valuation reads one through this rule. InvalidValue
// "fixing of <index> on <date> must be finite, got <value>" for a NaN or infinite
// fixing (it is read as a rate, a price or a spot); "... must be > 0 (a price or an
// exchange rate), got <value>" for an equity's or an FX pair's fixing at or below
// zero.
Result<void> check_fixing(const MarketIndex& index, Date date, double value);

// The refusal of a fixing the store lacks: "Fixings of index <index> for date <date>
// not found in fixings data."
CoreError missing_fixing(const MarketIndex& index, Date date);

}  // namespace corvane
