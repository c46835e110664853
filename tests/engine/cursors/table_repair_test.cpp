// Checking and mending the block chain of a BLOB value: a chain that
// cannot be followed is cut where it breaks, logged, and then checks sound.
#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "blob_fixture.h"
#include "engine/storage/tables/blob_file.h"
#include "repair_fixture.h"

namespace engine::testing {
namespace {

// Each value but None picks one edit that the test's switch makes to a sound chain before it is
// verified.
enum class Break { None, Cycle, OutOfFile, WrongLength, TooLong, OtherSignature };

struct ChainCase {
    const char *Label;
    Break How;
    const char *Message; // what the log line starts with, or none
    int32_t BlocksLeft;  // blocks whose data the mended total length covers
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label in failure
// messages instead of the struct's raw bytes.
void PrintTo(const ChainCase &Case, std::ostream *Out) {
    *Out << Case.Label;
}

class BlobChainCheck : public BlobTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(BlobChainCheck, CutsTheChainWhereItBreaksAndThenChecksSound) {
    const ChainCase &c = GetParam();
    MakeNotes({1});
    TDataCursor &cursor = OpenNotes(true);
    // The memo must spread over at least three blocks, as the assertions on second and third
    // check: the damage goes into a middle link, so something has to follow it.
    const std::string memo = Noise(1200, 7);
    ASSERT_EQ(WriteMemo(cursor, 1, memo), 0);
    auto [first, signature] = MemoReference(cursor, 1);
    const int32_t second = BlockOf(cursor, first).NextNumber;
    ASSERT_NE(second, 0);
    const int32_t third = BlockOf(cursor, second).NextNumber;
    ASSERT_NE(third, 0);
    const int32_t perBlock = BlockOf(cursor, first).Length;
    switch (c.How) {
    case Break::None:
        break;
    case Break::Cycle:
        // The second block now leads back to the first, so the third is out of reach and two
        // blocks of data remain.
        ChangeBlock(cursor, second, [&](TBlock &Block) { Block.SetNextNumber(first); });
        break;
    case Break::OutOfFile:
        ChangeBlock(cursor, second, [](TBlock &Block) { Block.SetNextNumber(100000); });
        break;
    case Break::WrongLength:
        ChangeBlock(cursor, second, [](TBlock &Block) { Block.SetLength(3); });
        break;
    case Break::TooLong:
        // The links stay whole here; only the stated total is wrong, 6200 for 1200 bytes written.
        ChangeBlock(cursor, first, [](TBlock &Block) { Block.SetTotalLength(Block.TotalLength() + 5000); });
        break;
    case Break::OtherSignature:
        ChangeBlock(cursor, first, [](TBlock &Block) { Block.SetSignature(Block.Signature() + 1); });
        break;
    }
    std::vector<std::string> log;
    cursor.SetLogCallback(0, [&](TCallbackClientData, std::string &Line) { log.push_back(Line); });

    const std::string where = "BLOB file for physical record # 1 (logical record ID of 11)";
    // Dropping the closing parenthesis and adding it back gives the same text with ", error fixed"
    // after it.
    const std::string fixed = where.substr(0, where.size() - 1) + "), error fixed";
    // A cut chain is then shorter than its stated total length.
    const bool cut = c.How == Break::Cycle || c.How == Break::OutOfFile || c.How == Break::WrongLength;
    std::vector<std::string> expected;
    if (c.Message != nullptr)
        expected.push_back(c.Message + where);
    // TooLong is left out because its own message is already the size mismatch, which is expected
    // once.
    if (cut)
        expected.push_back("BLOB size mismatch in " + where);
    // VerifyBlob takes the block number by reference and may change it, so it gets a copy and
    // first stays usable for comparison.
    int32_t checked = first;
    EXPECT_EQ(cursor.VerifyBlob(true, checked, false, 11, 1, signature), c.Message == nullptr);
    EXPECT_EQ(checked, first) << "verifying changes nothing";
    EXPECT_EQ(log, expected);
    // The mending pass logs the same lines with another ending: the where part is cut off the end
    // and fixed takes its place.
    for (std::string &line : expected)
        line = line.substr(0, line.size() - where.size()) + fixed;
    log.clear();
    int32_t mended = first;
    EXPECT_EQ(cursor.VerifyBlob(false, mended, false, 11, 1, signature), c.Message == nullptr);
    EXPECT_EQ(log, expected);
    // A first block with another signature is not this record's value, so the reference becomes 0
    // and no chain is left to check again.
    if (c.How == Break::OtherSignature) {
        EXPECT_EQ(mended, 0) << "the value is dropped";
        return;
    }
    EXPECT_EQ(mended, first);
    log.clear();
    int32_t again = first;
    EXPECT_TRUE(cursor.VerifyBlob(true, again, false, 11, 1, signature)) << (log.empty() ? "" : log.front());
    // WrongLength and TooLong end with the soundness check above; their BlocksLeft of 0 is not
    // compared with anything.
    if (c.How == Break::None || c.How == Break::Cycle || c.How == Break::OutOfFile) {
        // The minimum serves the sound chain, whose last block may be partly filled: three full
        // blocks can exceed the 1200 bytes written.
        EXPECT_EQ(BlockOf(cursor, first).TotalLength, std::min<int32_t>(1200, c.BlocksLeft * perBlock));
        // What is left of the value reads back as it was written.
        EXPECT_EQ(ReadMemo(cursor, 1),
                  memo.substr(0, static_cast<size_t>(std::min<int32_t>(1200, c.BlocksLeft * perBlock))));
    }
}

// The labels become part of the test names, so they must be unique and hold letters, digits or
// underscores only.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlobChainCheck,
    ::testing::Values(ChainCase{"Sound", Break::None, nullptr, 3},
                      ChainCase{"Cycle", Break::Cycle, "Recursive intra-block pointer in ", 2},
                      ChainCase{"OutOfFile", Break::OutOfFile, "Invalid intra-block pointer in ", 2},
                      ChainCase{"WrongLength", Break::WrongLength, "Invalid block size in ", 0},
                      ChainCase{"TooLong", Break::TooLong, "BLOB size mismatch in ", 0},
                      ChainCase{"OtherSignature", Break::OtherSignature, "Invalid BLOB offset in ", 0}),
    [](const auto &Info) { return std::string(Info.param.Label); });

} // namespace
} // namespace engine::testing
