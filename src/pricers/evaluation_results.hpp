// The bond front ends fill the one results record of the valuation requests.
#pragma once

#include "requests/evaluationresults/evaluation_results.hpp"
