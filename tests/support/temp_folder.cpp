/*
 * Makes a uniquely named folder with mkdtemp and deletes the tree on destruction.
 */
#include "temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testsupport {

TempFolder::TempFolder() {
    // A mutable string, since mkdtemp writes the final name over the X's.
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    FPath = pattern + "/";
}

TempFolder::~TempFolder() {
    // With an error_code, remove_all reports failure without throwing from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
}

} // namespace testsupport
