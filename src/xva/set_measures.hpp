// The CVA and FVA measures of one netting set on its grid, with the domestic
// discount curve they discount on: the credit curve or flat spread of its CSA terms,
// and its funding curve, spread curve or flat funding spread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/errors/result.hpp"
#include "rates/yieldtermstructure/discount_term_structure.hpp"
#include "time/date.hpp"
#include "time/period.hpp"
#include "xva/netting_set.hpp"
#include "xva/xva_engine.hpp"
#include "xva/xva_measures.hpp"

namespace corvane {

// The domestic discount curve: the measures discount on it, and the paths' values
// are weighted into the forward measure of their date by it.
Result<DiscountTermStructure<double>> domestic_curve(const XvaEngine& engine);

Result<std::vector<double>> discount_factors_at(const DiscountTermStructure<double>& curve,
                                                const std::vector<Date>& dates);

// A netting set's CVA and FVA measures on its own grid (set_grid).
Result<std::vector<std::unique_ptr<XvaMeasure>>> set_measures(const XvaEngine& engine, const std::string& name,
                                                              const NettingSet& set, const Period& step,
                                                              const DiscountTermStructure<double>& domestic);

}  // namespace corvane
