// Tabular results as pandas DataFrames. pandas is imported on every call (the
// interpreter's module cache makes that cheap), so the module never requires it;
// when it cannot be imported the call raises CorvaneError "pandas is required for
// DataFrame results (pip install pandas)".
#pragma once

#include <nanobind/nanobind.h>

#include <string_view>
#include <utility>
#include <vector>

namespace corvane::py {

// One column: its name and its values (in practice a list; inserted as given).
using Column = std::pair<std::string_view, nanobind::object>;

// pandas.DataFrame({name: values, ...}) with the columns in the order given.
nanobind::object columns_to_dataframe(const std::vector<Column>& columns);

}  // namespace corvane::py
