/*
 * Allocates the table at the first bind rather than at construction, because a row's width depends
 * on the factor count.
 */
#include "models/lgm/pair_normal_table.hpp"

namespace corvane {

PairNormalTable::PairNormalTable(std::uint64_t pairs, std::size_t steps) : pairs_(pairs), steps_(steps) {}

bool PairNormalTable::bind(std::size_t factors) {
    std::call_once(made_, [&] {
        if (factors == 0 || steps_ == 0 || pairs_ == 0) return;
        const std::uint64_t row = lgm_normals::row_size(steps_, factors);
        const double bytes = static_cast<double>(pairs_) * static_cast<double>(row) * sizeof(double);
        if (bytes > static_cast<double>(max_bytes)) return;
        // The trailing () zeroes the states, so every row starts as empty.
        states_.reset(new std::atomic<std::uint8_t>[pairs_]());
        values_.reset(new double[pairs_ * row]);
        // Set last: if an allocation throws, factors_ stays 0 and call_once lets a later call
        // retry.
        factors_ = factors;
    });
    return factors_ != 0 && factors_ == factors;
}

}  // namespace corvane
