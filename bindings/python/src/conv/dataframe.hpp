// Tabular results as pandas DataFrames. pandas is imported on every build (the
// interpreter's module cache makes that cheap), so the module never requires it;
// when it cannot be imported the call raises CorvaneError "pandas is required for
// DataFrame results (pip install pandas)".
//
// A result object builds each of its frames once, on the first read, and keeps it
// (`cached_dataframe`); every read hands out a copy that a caller may change freely
// (values, index, columns, their names): a shallow copy under pandas 3, whose copy
// on write keeps it apart from the kept frame, a deep one under pandas 2 (whose
// deep copy also gives the copy index and column objects of its own). Those index
// objects still share their label arrays with the kept frame's, so under pandas 2
// the kept frame's labels are made read-only: a write through `columns.values` or
// `index.values` is refused, as pandas 3 refuses it.
// Numeric columns go to pandas as NumPy arrays of their type, text columns as
// lists of str; every column gets the dtype pandas gives the same values as a
// list (a column without rows, or of None only, stays an object column).
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::py {

// One column: its name and its values (a list or an array; inserted as given).
using Column = std::pair<std::string_view, nanobind::object>;

// pandas.DataFrame({name: values, ...}) with the columns in the order given.
nanobind::object columns_to_dataframe(const std::vector<Column>& columns);
// The same with copy=False, for columns made for the frame alone (the columns
// below): pandas takes their arrays as they are.
nanobind::object owned_columns_to_dataframe(const std::vector<Column>& columns);

// Columns of typed values.
nanobind::object float_column(std::vector<double> values);
// int64 when every value fits, else uint64, as pandas types a list of them.
nanobind::object unsigned_column(const std::vector<std::uint64_t>& values);
// float64 with NaN for an absent value when one value is present, else a list of None.
nanobind::object optional_float_column(std::span<const std::optional<double>> values);
nanobind::object text_column(std::span<const std::string> values);

// frame.copy(deep=False) under pandas 3 and later, frame.copy(deep=True) before.
nanobind::object independent_frame_copy(const nanobind::object& frame);
// Before pandas 3: the label arrays of the frame's index and columns, which its
// copies share, made read-only. Nothing under pandas 3, whose labels are.
void freeze_shared_labels(const nanobind::object& frame);

// A shallow copy of the frame in `cell`, which `build()` fills on the first call.
// Two readers may build at once (pandas can run other threads in between): the
// first frame kept wins. A failed build keeps nothing, so it is tried again.
template <class Build>
nanobind::object cached_dataframe(nanobind::object& cell, Build&& build) {
    if (!cell.is_valid()) {
        nanobind::object built = build();
        if (!cell.is_valid()) {
            freeze_shared_labels(built);
            cell = std::move(built);
        }
    }
    return independent_frame_copy(cell);
}

}  // namespace corvane::py
