// The bond front ends fill the one results record of the valuation requests.
#pragma once

#include "core/evaluationresults/evaluation_results.hpp"
