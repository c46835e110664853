// What a test program's sources share: the standard headers of the libraries,
// those the tests use most, and GoogleTest, compiled once per test program.
#pragma once

#include "std.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
