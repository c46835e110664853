// Files that tests of this room write for the code under test to read.
#pragma once

#include <string>

namespace nfe {

// Writes the bytes to `Path`, replacing the file and making its folders, and
// returns `Path`; raises std::runtime_error when it cannot.
std::string WriteFile(const std::string &Path, const std::string &Bytes);

} // namespace nfe
