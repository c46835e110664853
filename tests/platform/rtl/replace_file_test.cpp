/*
 * Exercises replacing a file's whole content inside a temporary folder: the bytes written, the
 * permission bits, and what remains after a failure. The tests list the folder afterwards to show
 * that nothing is left beside the target, and read the mode back under several umasks. The umask
 * belongs to the whole process, so it is changed through a scoped object that restores the
 * previous one.
 */
#include "platform/rtl/replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "temp_folder.h"
#include "test_data.h"

namespace rtl {
namespace {

std::vector<std::string> FilesIn(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to make comparisons
    // repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

unsigned PermissionsOf(const std::string &path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Drops the file type bits and keeps the permissions with the set-ID and sticky bits.
    return info.st_mode & 07777;
}

// Sets the process's umask for its lifetime.
class Umask {
public:
    explicit Umask(mode_t mask) : FPrevious(::umask(mask)) {}
    ~Umask() { ::umask(FPrevious); }
    Umask(const Umask &) = delete;
    Umask &operator=(const Umask &) = delete;

private:
    mode_t FPrevious;
};

TEST(ReplaceFile, WritesAndReplacesWholeLeavingNothingBeside) {
    testsupport::TempFolder folder;
    const std::string file = folder.File("nota.xml");
    ReplaceFile(file, "<a/>");
    EXPECT_EQ(testsupport::ReadFileBytes(file), "<a/>");
    // The length is passed because a string built from the bare literal would stop at the first
    // zero byte.
    ReplaceFile(file, std::string("\0b\0", 3));
    EXPECT_EQ(testsupport::ReadFileBytes(file), std::string("\0b\0", 3));
    ReplaceFile(file, "");
    EXPECT_EQ(testsupport::ReadFileBytes(file), "");
    EXPECT_EQ(FilesIn(folder.Path()), std::vector<std::string>{"nota.xml"});
}

TEST(ReplaceFile, PermissionsGivenAreKeptWhateverTheUmask) {
    testsupport::TempFolder folder;
    for (mode_t mask : {mode_t(022), mode_t(077), mode_t(0)}) {
        Umask umask(mask);
        const std::string own = folder.File("own" + std::to_string(mask));
        ReplaceFile(own, "x");
        // With no mode given the umask applies: 022 leaves 0644 and 077 leaves 0600.
        EXPECT_EQ(PermissionsOf(own), 0666u & ~mask) << mask;
        const std::string secret = folder.File("secret" + std::to_string(mask));
        ReplaceFile(secret, "x", 0600);
        EXPECT_EQ(PermissionsOf(secret), 0600u) << mask;
    }
}

TEST(ReplaceFile, AFailureKeepsWhatStoodThere) {
    testsupport::TempFolder folder;
    // A folder under the name cannot be replaced by a file.
    std::filesystem::create_directories(folder.File("pasta"));
    EXPECT_THROW(ReplaceFile(folder.File("pasta"), "x"), EWriteError);
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("pasta")));
    EXPECT_EQ(FilesIn(folder.Path()), std::vector<std::string>{"pasta"});

    // A missing parent folder fails as a creation error, unlike the refused replacement above.
    EXPECT_THROW(ReplaceFile(folder.File("falta/nota.xml"), "x"), EFCreateError);
}

} // namespace
} // namespace rtl
