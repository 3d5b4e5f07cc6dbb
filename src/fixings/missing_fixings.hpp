// The refusal of a valuation that needs fixings a store lacks: every missing fixing
// is named in one message, so that a book is mended in one run rather than one
// date per run.
#pragma once

#include <utility>
#include <vector>

#include "fixings/fixing_store.hpp"
#include "foundation/errors/core_error.hpp"

namespace corvane {

// Per index, its missing dates (at least one, in any order, repeats allowed).
using MissingFixings = std::vector<std::pair<MarketIndex, std::vector<Date>>>;

// Adds `date` to the dates of `index`, the index after those already listed.
void add_missing_fixing(MissingFixings& missing, const MarketIndex& index, Date date);

// NotFound for `missing` (at least one index): the store's own refusal of the first
// index's first date ("Fixings of index <index> for date <date> not found in fixings
// data."), then per index how many are missing, the first and the last (every one
// when few), and where fixings go when `store` holds none of an index.
CoreError missing_fixings(const FixingStore& store, MissingFixings missing);

}  // namespace corvane
