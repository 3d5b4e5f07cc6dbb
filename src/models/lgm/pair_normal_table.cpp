#include "models/lgm/pair_normal_table.hpp"

namespace corvane {

PairNormalTable::PairNormalTable(std::uint64_t pairs, std::size_t steps) : pairs_(pairs), steps_(steps) {}

bool PairNormalTable::bind(std::size_t factors) {
    std::call_once(made_, [&] {
        if (factors == 0 || steps_ == 0 || pairs_ == 0) return;
        const double bytes = static_cast<double>(pairs_) * 2.0 * static_cast<double>(steps_) *
                             static_cast<double>(factors) * sizeof(double);
        if (bytes > static_cast<double>(max_bytes)) return;
        states_.reset(new std::atomic<std::uint8_t>[pairs_]());
        values_.reset(new double[pairs_ * 2 * steps_ * factors]);
        factors_ = factors;
    });
    return factors_ != 0 && factors_ == factors;
}

}  // namespace corvane
