// Files as the desk's tests look at them: their bytes, and what a folder
// holds.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// The engine's lock file, which a folder holds while a database of it is
// open, and while a session keeps the folder for its results.
inline constexpr const char *EngineLockFile = "duvuzo.lck";

// The names of the files Folder holds, sorted, but the engine's lock file.
// None when the folder is not there.
inline std::vector<std::string> FilesLeftIn(const std::filesystem::path &Folder) {
    std::vector<std::string> names;
    if (!std::filesystem::exists(Folder))
        return names;
    for (const auto &entry : std::filesystem::directory_iterator(Folder))
        if (entry.path().filename() != EngineLockFile)
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace app::testing
