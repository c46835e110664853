// The bytes of a file as the desk's tests compare them.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace app::testing {

inline std::string FileBytes(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteBytes(const std::filesystem::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace app::testing
