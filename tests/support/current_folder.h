// Makes a folder the process's current directory for the object's lifetime:
// the programs under test take their run folder from it.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

class CurrentFolder {
public:
    explicit CurrentFolder(const std::string &Folder) : FPrevious(std::filesystem::current_path()) {
        std::filesystem::current_path(Folder);
    }
    ~CurrentFolder() { std::filesystem::current_path(FPrevious); }
    CurrentFolder(const CurrentFolder &) = delete;
    CurrentFolder &operator=(const CurrentFolder &) = delete;

private:
    std::filesystem::path FPrevious;
};

} // namespace testsupport
