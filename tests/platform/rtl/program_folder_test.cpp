/*
 * Checks that the program folder defaults to the running executable's directory, ends in a slash
 * and can be replaced and later restored.
 */
#include "platform/rtl/program_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace {

TEST(ProgramFolder, IsTheExecutablesFolderUnlessReplaced) {
    const std::string real = rtl::ProgramFolder();
    EXPECT_EQ(real, std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/");

    rtl::SetProgramFolder("/opt/quorvel");
    EXPECT_EQ(rtl::ProgramFolder(), "/opt/quorvel/");
    rtl::SetProgramFolder("/srv/app/");
    EXPECT_EQ(rtl::ProgramFolder(), "/srv/app/");

    // Undoes the replacement, which outlives this test: the next one looks for the running binary
    // in the real folder.
    rtl::SetProgramFolder("");
    EXPECT_EQ(rtl::ProgramFolder(), real);
}

TEST(ProgramFolder, HoldsTheRunningProgram) {
    std::string folder = rtl::ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(folder + program_invocation_short_name));
}

} // namespace
