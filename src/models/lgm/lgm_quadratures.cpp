/*
 * Compares and hashes integral keys by the same bits, so that equal keys hash alike, and bounds
 * how many values are kept.
 */
#include "models/lgm/lgm_quadratures.hpp"

#include <bit>

namespace corvane {

bool LgmQuadratures::Key::operator==(const Key& other) const {
    if (integrand != other.integrand) return false;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // A NaN matches itself here, and 0.0 differs from -0.0, just as in the hash.
        if (std::bit_cast<std::uint64_t>(numbers[i]) != std::bit_cast<std::uint64_t>(other.numbers[i])) return false;
    }
    return true;
}

std::size_t LgmQuadratures::Hash::operator()(const Key& key) const {
    std::uint64_t h = 0x9E3779B97F4A7C15ull * (key.integrand + 1);
    for (const double number : key.numbers) {
        h ^= std::bit_cast<std::uint64_t>(number) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    return static_cast<std::size_t>(h);
}

void LgmQuadratures::keep(const Key& key, double value) {
    // Cleared before the insert, so the new value stays; below the bound, emplace leaves a key's
    // earlier value unchanged.
    if (values_.size() >= most_kept) values_.clear();
    values_.emplace(key, value);
}

}  // namespace corvane
