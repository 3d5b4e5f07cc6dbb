// Trade: a position in one instrument object (shared, never copied) with its
// trade date, side and position amounts. Native valuation and netting sets read
// a Trade through `read_trade`; its settings reach the native instrument only
// through the trade classes' conversions.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <optional>
#include <string>

#include "trades/conversions.hpp"

namespace corvane::py {

PyTypeObject* trade_type();

struct TradeView {
    nanobind::object instrument;
    trades::TradeSettings settings;
};

// The instrument and a copy of the settings of a Trade (or subclass) object,
// checked for the creating thread; none when `value` is not a Trade or cannot be
// borrowed for reading.
std::optional<TradeView> read_trade(PyObject* value);

// The identifier of a trade's instrument, "?" when it has none; called with no
// exception pending, and leaves none.
std::string instrument_identifier(PyObject* trade);

// An instrument object as messages name it: its class and identifier ("Swap 'S1'"),
// the class alone when it has no text identifier; leaves no exception pending.
std::string instrument_label(PyObject* instrument);

// The dict form of a Trade: its constructor's keywords as plain data, the
// instrument as {"<class>": {...}}; with `instrument_as_object` the instrument
// object itself (pickle then writes it through its own form).
nanobind::object trade_dict(PyObject* trade, bool instrument_as_object);

// A Trade from its dict form (read by the subclass of Trade it names), or the Trade
// object itself.
nanobind::object trade_from_dict_or_object(PyObject* value);

}  // namespace corvane::py
