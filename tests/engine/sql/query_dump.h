// A compact text of what a parsed query holds, for tests: its kind, the flags
// and values that differ from a fresh query, its tables with their
// correlation names, its clause items and its nested queries. Two parses of
// one statement give equal texts.
#pragma once

#include <string>

#include "engine/sql/data_query.h"

namespace engine::testing {

std::string DumpQuery(const TDataQuery &Query);

} // namespace engine::testing
