/*
 * Works out the folders the program keeps its files under. A folder held in one function-local
 * static takes precedence over the link at /proc/self/exe, which is read again on every call while
 * that static is empty. The user's folder comes from the environment and the password database
 * alone, so the substitute has no effect on it.
 */
#include "platform/rtl/program_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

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

std::string HomeFolder() {
    if (const char *home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return home;
    // The lookup keeps the entry's strings in this buffer, so pw_dir must be copied into the
    // returned string before the buffer goes.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        return found->pw_dir;
    return "";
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

std::string UserDataFolder() {
    if (const char *data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
        return WithSlash(data) + "quorvel/";
    const std::string home = HomeFolder();
    if (home.empty())
        return "";
    return WithSlash(home) + ".local/share/quorvel/";
}

} // namespace rtl
