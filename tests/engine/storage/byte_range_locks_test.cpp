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

// A large transaction's scattered record locks, given back one by one or all
// at once, leave a set that takes and refuses locks as a new one does.
TEST(ByteRangeLocks, LocksTakenAgainAfterALargeSetEmpties) {
    for (const bool oneByOne : {true, false}) {
        SCOPED_TRACE(oneByOne ? "one by one" : "all at once");
        TByteRangeLocks locks;
        for (int round = 0; round < 2; ++round) {
            for (int64_t i = 0; i < 5000; ++i)
                ASSERT_TRUE(locks.Add(1000000 - i * 97, 1)) << i;
            EXPECT_FALSE(locks.Add(1000000 - 97 * 4999, 1));
            EXPECT_FALSE(locks.Add(1000000 - 97 * 10 - 3, 5));
            EXPECT_EQ(locks.size(), 5000u);
            EXPECT_EQ(locks.HeldWithin(1000000 - 97 * 2, 1000000).size(), 3u);
            if (oneByOne) {
                TFileLockEntry removed;
                for (int64_t i = 0; i < 5000; ++i)
                    ASSERT_TRUE(locks.Remove(1000000 - i * 97, removed)) << i;
            } else {
                locks.clear();
            }
            EXPECT_TRUE(locks.empty());
            EXPECT_TRUE(locks.HeldWithin(0, INT64_MAX).empty());
            TFileLockEntry none;
            EXPECT_FALSE(locks.Remove(1000000, none));
        }
    }
}

// Against a plain list of locks, over many random locks and unlocks: packed
// into a small space, runs form, touch and break all the time; spread over a
// wide one, the single bytes' table grows, its words collide and move back
// as others leave. The stretches held within a window, and within the whole
// 64-bit range, cover exactly the bytes locked there, in order.
TEST(ByteRangeLocks, AgreeWithAPlainListOfLocks) {
    struct Space {
        int64_t Bytes, Window;
    };
    std::mt19937 random(48);
    for (const Space space : {Space{200, 80}, Space{40000, 3000}}) {
        for (int trial = 0; trial < 20; ++trial) {
            SCOPED_TRACE(std::to_string(space.Bytes) + " trial " + std::to_string(trial));
            TByteRangeLocks locks;
            std::map<int64_t, int64_t> model; // first byte -> length
            for (int step = 0; step < 2000; ++step) {
                const int64_t offset = std::uniform_int_distribution<int64_t>(0, space.Bytes)(random);
                if (random() % 2 == 0 || model.empty()) {
                    const int64_t length = random() % 4 == 0 ? std::uniform_int_distribution<int64_t>(2, 6)(random) : 1;
                    auto next = model.upper_bound(offset + length - 1);
                    const bool free =
                        next == model.begin() || std::prev(next)->first + std::prev(next)->second <= offset;
                    ASSERT_EQ(locks.Add(offset, length), free) << offset << "+" << length;
                    if (free)
                        model[offset] = length;
                } else {
                    // Mostly a lock that is held, so that the table empties.
                    auto it = model.lower_bound(random() % 3 == 0 ? offset : model.rbegin()->first * (random() % 2));
                    const int64_t start = it != model.end() && random() % 3 != 0 ? it->first : offset;
                    it = model.find(start);
                    TFileLockEntry removed;
                    ASSERT_EQ(locks.Remove(start, removed), it != model.end()) << start;
                    if (it != model.end()) {
                        EXPECT_EQ(removed.Start, start);
                        EXPECT_EQ(removed.Length, it->second);
                        EXPECT_EQ(removed.End, start + it->second - 1);
                        model.erase(it);
                    }
                }
                ASSERT_EQ(locks.size(), model.size());
            }
            const int64_t from = std::uniform_int_distribution<int64_t>(0, space.Bytes - space.Window)(random);
            for (const auto &[low, high] : {std::pair{from, from + space.Window}, std::pair{int64_t{0}, INT64_MAX}}) {
                std::vector<bool> expected(size_t(space.Bytes + 7), false), seen(expected.size(), false);
                for (const auto &[start, bytes] : model)
                    for (int64_t b = std::max(start, low); b < start + bytes && b <= high; ++b)
                        expected[size_t(b)] = true;
                int64_t previousEnd = -2;
                for (const auto &[first, last] : locks.HeldWithin(low, high)) {
                    // Apart from the one before, which would else have taken
                    // them in when both are single bytes.
                    EXPECT_GT(first, previousEnd);
                    EXPECT_TRUE(first >= low && last <= high && first <= last);
                    previousEnd = last;
                    for (int64_t b = first; b <= last; ++b)
                        seen[size_t(b)] = true;
                }
                EXPECT_EQ(seen, expected);
            }
        }
    }
}

} // namespace
} // namespace engine::testing
