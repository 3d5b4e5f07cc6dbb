// How many worker threads an XVA run starts: one per CPU this process may use
// (its affinity mask, narrowed by a container's CPU quota), capped by the
// environment variable CORVANE_XVA_WORKERS. The calling thread only waits, so
// every CPU gets a worker. Chunks do not depend on the count, so neither do the
// results.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/errors/result.hpp"

namespace corvane {

inline constexpr const char* xva_workers_variable = "CORVANE_XVA_WORKERS";

// The CPUs a CFS quota allows, rounded up: `quota` microseconds per `period`.
// None when the quota is unlimited (negative) or the period is not positive.
std::optional<std::uint64_t> cpus_of_quota(long long quota, long long period);

// The CPUs of a cgroup v2 `cpu.max` text ("<quota> <period>" or "max <period>").
std::optional<std::uint64_t> cpus_of_cpu_max(std::string_view text);

// The cap a value of CORVANE_XVA_WORKERS sets: none for an empty value, else a
// whole number of at least 1; anything else is an InvalidValue error.
Result<std::optional<std::uint64_t>> worker_cap(std::string_view text);

// The CPUs this process may run on: its affinity mask, narrowed by the cgroup CPU
// quota where one is set; at least 1.
std::uint64_t usable_cpu_count();

// The worker count of a run: the usable CPUs, capped by CORVANE_XVA_WORKERS.
Result<std::uint64_t> worker_count();

}  // namespace corvane
