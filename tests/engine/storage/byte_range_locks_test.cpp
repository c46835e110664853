#include "engine/storage/byte_range_locks.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace engine::testing {
namespace {

// Single bytes merge into runs and split again; every lock still comes back
// whole and alone, and nothing may overlap a run or a range.
TEST(ByteRangeLocks, RunsOfSingleBytesSplitAndMergeAsSeparateLocks) {
    TByteRangeLocks locks;
    struct Case {
        bool Lock;
        int64_t Offset, Length;
        bool Expect;
    };
    const Case cases[] = {
        {true, 10, 1, true},   {true, 12, 1, true},        {true, 11, 1, true},  // one run 10..12
        {true, 11, 1, false},  {true, 8, 3, false},        {true, 12, 5, false}, // overlap the run
        {true, 13, 4, true},   {true, 9, 1, true},         {true, 16, 1, false}, // a range after it
        {false, 11, 1, true},  {false, 11, 1, false},      {true, 11, 1, true},  // split and mend
        {false, 12, 1, true},  {false, 9, 1, true},        {false, 10, 1, true}, // ends and middle
        {false, 14, 1, false}, {false, 13, 4, true},       {true, 14, 1, true},
        {true, 0, 1, true},    {true, INT64_MAX, 1, true}, {true, INT64_MAX - 1, 1, true},
        {true, -1, 1, false},  {true, 5, 0, false},        {true, INT64_MAX, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.Lock ? "lock " : "unlock ") + std::to_string(c.Offset) + "+" +
                     std::to_string(c.Length));
        TFileLockEntry removed;
        EXPECT_EQ(c.Lock ? locks.Add(c.Offset, c.Length) : locks.Remove(c.Offset, removed), c.Expect);
        if (!c.Lock && c.Expect) {
            EXPECT_EQ(removed.Start, c.Offset);
            EXPECT_EQ(removed.Length, c.Length);
        }
    }
    // 11, 14, 0, INT64_MAX - 1 and INT64_MAX.
    EXPECT_EQ(locks.size(), 5u);
}

// Against a plain list of locks, over many random locks and unlocks packed
// into a small space so that runs form, touch and break all the time.
TEST(ByteRangeLocks, AgreeWithAPlainListOfLocks) {
    std::mt19937 random(48);
    for (int trial = 0; trial < 20; ++trial) {
        TByteRangeLocks locks;
        std::map<int64_t, int64_t> model; // first byte -> length
        for (int step = 0; step < 2000; ++step) {
            const int64_t offset = std::uniform_int_distribution<int64_t>(0, 200)(random);
            if (random() % 2 == 0) {
                const int64_t length = random() % 4 == 0 ? std::uniform_int_distribution<int64_t>(2, 6)(random) : 1;
                bool free = true;
                for (const auto &[start, bytes] : model)
                    free = free && (start + bytes - 1 < offset || start > offset + length - 1);
                ASSERT_EQ(locks.Add(offset, length), free) << offset << "+" << length;
                if (free)
                    model[offset] = length;
            } else {
                TFileLockEntry removed;
                auto it = model.find(offset);
                ASSERT_EQ(locks.Remove(offset, removed), it != model.end()) << offset;
                if (it != model.end()) {
                    EXPECT_EQ(removed.Start, offset);
                    EXPECT_EQ(removed.Length, it->second);
                    EXPECT_EQ(removed.End, offset + it->second - 1);
                    model.erase(it);
                }
            }
            ASSERT_EQ(locks.size(), model.size());
        }
        // The stretches held within a window cover exactly the bytes locked
        // there, in order.
        const int64_t from = std::uniform_int_distribution<int64_t>(0, 100)(random), to = from + 80;
        std::vector<bool> expected(211, false), seen(211, false);
        for (const auto &[start, bytes] : model)
            for (int64_t b = start; b < start + bytes; ++b)
                expected[size_t(b)] = true;
        int64_t previousEnd = -1;
        for (const auto &[first, last] : locks.HeldWithin(from, to)) {
            EXPECT_GT(first, previousEnd);
            EXPECT_TRUE(last >= from && first <= to);
            previousEnd = last;
            for (int64_t b = first; b <= last; ++b)
                seen[size_t(b)] = true;
        }
        for (int64_t b = from; b <= to; ++b)
            EXPECT_EQ(seen[size_t(b)], expected[size_t(b)]) << b;
    }
}

} // namespace
} // namespace engine::testing
