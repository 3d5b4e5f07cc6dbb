// What the XVA bench holds the engine's times against: a plain-double reference of
// the same simulation, and the machine's own limits on plain arithmetic and on copies
// of that reference run at once.
#pragma once

#include <cstdint>
#include <vector>

#include "xva/cashflow_claim.hpp"
#include "xva_bench_fixture.hpp"

namespace corvane::xva_bench {

// The seconds of the plain-double reference of the claims, on a grid of `step_months`
// over `n` paths.
double plain_seconds(const std::vector<CashflowClaim>& claims, int step_months = 3, std::uint64_t n = paths);

// The machine's own limit: the same amount of plain arithmetic (independent
// multiply-add chains, nothing shared, no memory traffic) on one worker and split
// over `workers`. Virtual processors that share cores with each other or with other
// tenants run slower when all are busy, and no program scales better than this.
double arithmetic_seconds(int workers, long total = 1L << 26);

// The plain-double reference of the claims run `copies` times at once, one copy per
// worker: what the machine gives many threads of this kind of work (shared caches,
// memory and cores under load), beside the arithmetic's chains, which barely notice.
double plain_copies_seconds(int copies, const std::vector<CashflowClaim>& claims);

}  // namespace corvane::xva_bench
