/*
 * Works out how many workers to start by taking the smallest of the limits it can find.
 * usable_cpu_count begins with the affinity mask and narrows it by the cgroup quota, and
 * worker_count then applies the environment variable. A system limit that cannot be read or parsed
 * counts as no limit, whereas a malformed environment value is an error that reaches the caller.
 */
#include "xva/worker_count.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>

namespace corvane {

namespace {

// The text must be used up to its end: "12" and "-1" parse, while "12x", "+4", an empty text and a
// number too large for long long give none.
std::optional<long long> whole_number(std::string_view text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// The first line of a small system file. Read without a stream: every run asks, and
// a stream's set-up would cost a short run more than the read.
std::optional<std::string> file_text(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buffer[256];
    // A single read into a fixed buffer, so a first line longer than 256 bytes is cut. The
    // descriptor is closed before the result is tested, so a failed read does not leak it.
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    ::close(fd);
    if (n < 0) return std::nullopt;
    std::string text(buffer, static_cast<std::size_t>(n));
    if (const std::size_t end = text.find('\n'); end != std::string::npos) text.resize(end);
    return text;
}

// The container's CPU quota: cgroup v2's cpu.max, else cgroup v1's CFS pair.
std::optional<std::uint64_t> cgroup_cpus() {
    // Once cpu.max can be read its answer is final: the v1 files are not tried even if it sets no
    // limit.
    if (std::optional<std::string> text = file_text("/sys/fs/cgroup/cpu.max")) return cpus_of_cpu_max(*text);
    const std::optional<std::string> quota = file_text("/sys/fs/cgroup/cpu/cpu.cfs_quota_us");
    const std::optional<std::string> period = file_text("/sys/fs/cgroup/cpu/cpu.cfs_period_us");
    if (!quota || !period) return std::nullopt;
    // cgroup v1 writes -1 for no quota; it parses as a number here and cpus_of_quota turns it into
    // none.
    const std::optional<long long> q = whole_number(trimmed(*quota));
    const std::optional<long long> p = whole_number(trimmed(*period));
    if (!q || !p) return std::nullopt;
    return cpus_of_quota(*q, *p);
}

}  // namespace

std::optional<std::uint64_t> cpus_of_quota(long long quota, long long period) {
    if (quota < 0 || period <= 0) return std::nullopt;
    const std::uint64_t q = static_cast<std::uint64_t>(quota);
    const std::uint64_t p = static_cast<std::uint64_t>(period);
    // 150000 per 100000 gives 1 plus 1 for the remainder, so 2; a quota of 0 is lifted to 1.
    // Testing the remainder avoids the overflow that adding to the quota before dividing could
    // bring.
    return std::max<std::uint64_t>(1, q / p + (q % p != 0 ? 1 : 0));
}

std::optional<std::uint64_t> cpus_of_cpu_max(std::string_view text) {
    const std::string line = trimmed(text);
    const std::size_t gap = line.find(' ');
    if (gap == std::string::npos) return std::nullopt;
    const std::string_view quota = std::string_view(line).substr(0, gap);
    const std::optional<long long> period = whole_number(trimmed(std::string_view(line).substr(gap + 1)));
    if (!period || quota == "max") return std::nullopt;
    const std::optional<long long> q = whole_number(quota);
    if (!q) return std::nullopt;
    return cpus_of_quota(*q, *period);
}

Result<std::optional<std::uint64_t>> worker_cap(std::string_view text) {
    const std::string value = trimmed(text);
    if (value.empty()) return std::optional<std::uint64_t>{};
    const std::optional<long long> count = whole_number(value);
    // "0", a negative number and one that overflows are refused like plain words. A text of blanks
    // only has already left above as no cap.
    if (!count || *count < 1) {
        return CoreError::invalid_value(std::string("invalid ") + xva_workers_variable +
                                        ": expected a whole number of at least 1, got '" + value + "'");
    }
    return std::optional<std::uint64_t>(static_cast<std::uint64_t>(*count));
}

std::uint64_t usable_cpu_count() {
    std::uint64_t cpus = 0;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof(mask), &mask) == 0) cpus = static_cast<std::uint64_t>(CPU_COUNT(&mask));
    if (cpus == 0) cpus = 1;
    // The quota is at least 1 where there is one, so the minimum cannot fall to 0.
    if (const std::optional<std::uint64_t> quota = cgroup_cpus()) cpus = std::min(cpus, *quota);
    return cpus;
}

Result<std::uint64_t> worker_count() {
    std::uint64_t workers = usable_cpu_count();
    if (const char* text = std::getenv(xva_workers_variable)) {
        const std::optional<std::uint64_t> cap = CORVANE_TRY(worker_cap(text));
        // The variable can only lower the count: with 8 usable CPUs, a cap of 16 leaves 8 and a
        // cap of 3 gives 3.
        if (cap) workers = std::min(workers, *cap);
    }
    return workers;
}

}  // namespace corvane
