// The engine object that the benchmark's engine sides share in a process,
// with its cache sized as SQLite's default page cache.
#pragma once

#include <cstdint>

#include "engine/storage/data_engine.h"

namespace bench {

// Made and registered on the first use.
engine::TDataEngine &Engine();
// The budget of one table's cache.
int64_t EngineCacheBytes();

} // namespace bench
