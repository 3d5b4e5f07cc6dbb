// Table of the Sobol generator: one primitive polynomial and its initial direction
// numbers per dimension.
#pragma once

#include <cstdint>

namespace corvane::sobol_detail {

inline constexpr int sobol_dimension_count = 256;
inline constexpr int sobol_max_degree = 11;

struct SobolDimension {
    std::uint32_t polynomial;  // x^s + ... + 1 as bits, s its degree
    std::uint32_t initial[sobol_max_degree];  // m_1..m_s, the rest zero
};

extern const SobolDimension sobol_dimensions[sobol_dimension_count];

}  // namespace corvane::sobol_detail
