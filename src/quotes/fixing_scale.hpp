// A rate fixing stored in percent or in basis points (4.55 for 4.55 %). The store
// keeps it as given; a valuation that reads it refuses, naming the index, the date
// and the value read as a decimal, as a rate quote on that scale is refused. Fixings
// of other indices (equity prices, FX rates) have no such scale.
#pragma once

#include <utility>
#include <vector>

#include "fixings/fixing_store.hpp"
#include "foundation/errors/core_error.hpp"

namespace corvane {

// Whether a fixing of `index` is off a rate's decimal scale: a rate index's fixing
// of max_decimal_rate or more either way.
bool fixing_off_scale(const MarketIndex& index, double value);

// Per index, in the order first read, the dates of its off-scale fixings.
using OffScaleFixings = std::vector<std::pair<MarketIndex, std::vector<Date>>>;

// Adds `date` to the dates of `index`, the index after those already listed.
void add_off_scale_fixing(OffScaleFixings& off, const MarketIndex& index, Date date);

// Each fixing `store` holds on a date a valuation reads, added to `off` when it is
// off scale.
void note_fixing_scale(const FixingStore& store, const MarketIndex& index, Date date, OffScaleFixings& off);

// InvalidValue for `off` (at least one index), read from `store`: "Fixing of index
// <index> for date <date> of <value> looks off by a power of ten: a rate is read as a
// decimal (0.035 is 3.5 %) and is below 0.5; as a decimal it is <value / 100>", then
// per index the others: "; so do <n> fixings of <index> the valuation reads, from
// <first> to <last>".
CoreError off_scale_fixings(const FixingStore& store, OffScaleFixings off);

}  // namespace corvane
