/*
 * Words the path-count range and its refusal in one place, so that check_path_count and callers
 * that build their own message say the same.
 */
#include "models/path_count.hpp"

namespace corvane {

std::string path_count_range(std::uint64_t lowest) {
    return "from " + std::to_string(lowest) + " to " + std::to_string(max_path_count) + " (2**32)";
}

std::string path_count_refusal(std::uint64_t lowest, std::string_view count, std::string_view requirement) {
    const std::string lead = requirement.empty() ? std::string() : std::string(requirement) + ", ";
    return "n_paths must be " + lead + path_count_range(lowest) + ", got " + std::string(count);
}

Result<void> check_path_count(std::string_view owner, std::uint64_t n_paths, std::uint64_t lowest) {
    // Both ends are allowed: with lowest 1, counts 1 and 4294967296 pass, 0 and 4294967297 do not.
    if (n_paths >= lowest && n_paths <= max_path_count) return {};
    return CoreError::invalid_value(std::string(owner) + " " + path_count_refusal(lowest, std::to_string(n_paths)));
}

}  // namespace corvane
