#include "platform/rtl/program_folder.h"

#include <filesystem>

#include "platform/rtl/exceptions.h"

namespace rtl {

namespace {

std::string &Substitute() {
    static std::string folder;
    return folder;
}

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace

std::string ProgramFolder() {
    if (!Substitute().empty())
        return Substitute();
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        throw Exception("Cannot find the program folder: " + ec.message());
    return WithSlash(exe.parent_path().string());
}

void SetProgramFolder(const std::string &folder) {
    Substitute() = folder.empty() ? std::string() : WithSlash(folder);
}

} // namespace rtl
