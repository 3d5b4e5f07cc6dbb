// Small helpers shared by the curve tests.
#pragma once

#include "error_text.hpp"
