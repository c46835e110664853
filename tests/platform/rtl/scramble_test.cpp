#include "platform/rtl/scramble.h"

#include <gtest/gtest.h>

#include <string>

namespace rtl {
namespace {

TEST(Scramble, PasswordScrambleKeepsBytesEqualToTheKey) {
    EXPECT_EQ(CriptografarTexto("abc", ""), "abc");
    EXPECT_EQ(CriptografarTexto("abc", "a"), std::string("a\x03\x02"));
    for (std::string text : {"senha", "123456789", "s3nh@ com espa\xe7o"}) {
        std::string scrambled = CriptografarTexto(text, "102030456");
        EXPECT_EQ(scrambled.find('\0'), std::string::npos);
        EXPECT_EQ(CriptografarTexto(scrambled, "102030456"), text);
    }
    // A zero byte comes back as its key byte: why binary data uses XorWithKey.
    EXPECT_EQ(CriptografarTexto(CriptografarTexto(std::string("\0", 1), "k"), "k"), "k");
    std::string binary("\0k\xffk\0", 5);
    EXPECT_EQ(XorWithKey(XorWithKey(binary, "k"), "k"), binary);
    EXPECT_EQ(XorWithKey(binary, ""), binary);
}

} // namespace
} // namespace rtl
