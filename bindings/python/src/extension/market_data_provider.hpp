// MarketDataProvider: optional base of market-data providers written in Python.
// It holds no market data; its one contract, `evaluation_date`, is left to
// subclasses.
#pragma once

#include <Python.h>

namespace corvane::py {

PyTypeObject* market_data_provider_type();

}  // namespace corvane::py
