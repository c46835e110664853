// The standard headers most of the tree includes, compiled once per library
// (CMake's precompiled headers) instead of once per source file. Every build
// uses it, so a source that forgets one of these includes still compiles
// everywhere; list only headers that cost parsing time and that many files use.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>
