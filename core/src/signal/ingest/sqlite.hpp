#pragma once
// The first table of a SQLite database (by name, SQLite's own tables left out) as a trace.
#include <string_view>

#include "signal/trace.hpp"
#include "util/result.hpp"

namespace tolvar {

// Opened read-only with SQLite's defensive settings; every failure carries the path.
Result<Trace> read_sqlite_table(std::string_view path);

}  // namespace tolvar
