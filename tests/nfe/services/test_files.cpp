/*
 * Writes in binary mode, so the bytes reach the file unchanged; a bare file name has no parent, so
 * folder creation is skipped for it.
 */
#include "test_files.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace nfe {

std::string WriteFile(const std::string &Path, const std::string &Bytes) {
    const std::filesystem::path folder = std::filesystem::path(Path).parent_path();
    if (!folder.empty())
        std::filesystem::create_directories(folder);
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out << Bytes;
    if (!out)
        throw std::runtime_error("cannot write " + Path);
    return Path;
}

} // namespace nfe
