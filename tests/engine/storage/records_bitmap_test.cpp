/*
 * Checks TRecordsBitmap, a set of record numbers that start at 1 and are kept in 32-bit words. The
 * first tests use small bitmaps with hand-worked answers for stepping, resizing, freeing and
 * refusing bad arguments. The last two apply random operations to a bitmap and to a vector<bool>
 * model, then compare the two after each step. Bitmaps must be given a size before records are
 * set, and two bitmaps must have the same size to be combined. In the model, record r sits at
 * index r - 1.
 */
#include "engine/storage/records_bitmap.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

namespace engine {
namespace {

// 33 records need one full word and a second word with a single bit in use. Inverting must leave
// the other 31 bits of that edge word clear: if they were flipped too, the first NotBits would
// leave a count of 31 instead of 0.
TEST(RecordsBitmap, EdgeWordIsNeverOverfilled) {
    TRecordsBitmap bitmap;
    bitmap.SetNumOfBits(33);
    EXPECT_EQ(bitmap.NumOfWords(), 2);
    EXPECT_EQ(bitmap.EdgeBits(), 1);
    bitmap.SetBits();
    EXPECT_EQ(bitmap.GetTotalBitsSet(), 33);
    bitmap.NotBits();
    EXPECT_EQ(bitmap.GetTotalBitsSet(), 0);
    bitmap.NotBits();
    EXPECT_EQ(bitmap.GetTotalBitsSet(), 33);
}

TEST(RecordsBitmap, StepsBySeveralSetRecords) {
    TRecordsBitmap bitmap;
    bitmap.SetNumOfBits(64);
    bitmap.SetBit(3);
    bitmap.SetBit(40);
    // The starting value is passed by reference: it becomes the record found, or keeps its old
    // content when the step fails.
    struct Case {
        bool forward;
        std::int32_t from, numBits;
        bool found;
        std::int32_t to;
    };
    // The starting record itself is not counted, so going forward from 3 by 1 gives 40, and going
    // back from 3 finds nothing. Going back from 64 by 2 counts 40, then 3. A step by 0 records
    // finds nothing, even where records lie ahead.
    const Case cases[] = {
        {true, 0, 1, true, 3},   {true, 0, 2, true, 40},  {true, 0, 3, false, 0},   {true, 3, 1, true, 40},
        {true, 64, 1, false, 0}, {false, 64, 2, true, 3}, {false, 64, 1, true, 40}, {false, 40, 1, true, 3},
        {false, 1, 1, false, 0}, {false, 3, 1, false, 0}, {true, 0, 0, false, 0},
    };
    for (const Case &c : cases) {
        std::int32_t value = c.from;
        const bool found =
            c.forward ? bitmap.GetNextBitsSet(value, c.numBits) : bitmap.GetPreviousBitsSet(value, c.numBits);
        EXPECT_EQ(found, c.found) << c.forward << " from " << c.from << " by " << c.numBits;
        EXPECT_EQ(value, c.found ? c.to : c.from) << c.forward << " from " << c.from;
    }
}

// Records only at the ends of words, with whole zero words between them:
// counting must pass the zero words and still count the edge bits.
TEST(RecordsBitmap, StepsAcrossZeroWordsFromWordEdges) {
    TRecordsBitmap bitmap;
    bitmap.SetNumOfBits(200);
    // With 32 records to a word, 1 and 32 are the ends of the first word, 33 and 64 the ends of
    // the second. Records 65 to 192 fill four zero words, and 193 opens the last word, where 200
    // is the last record in use.
    for (std::int32_t r : {1, 32, 33, 64, 193, 200})
        bitmap.SetBit(r);
    EXPECT_EQ(bitmap.GetTotalBitsSet(), 6);
    struct Case {
        bool forward;
        std::int32_t from, numBits;
        bool found;
        std::int32_t to;
    };
    // Going forward from 0 by 5 counts 1, 32, 33, 64 and then, past the zero words, 193. Going
    // back from 65 by 3 counts 64, 33 and 32. Starting at 201, one past the size, is how a
    // backward search can reach record 200 itself, and asking for 7 of the 6 records fails in both
    // directions.
    const Case cases[] = {
        {true, 0, 1, true, 1},     {true, 1, 1, true, 32},     {true, 32, 1, true, 33},    {true, 0, 4, true, 64},
        {true, 0, 5, true, 193},   {true, 64, 1, true, 193},   {true, 0, 6, true, 200},    {true, 0, 7, false, 0},
        {true, 200, 1, false, 0},  {false, 201, 1, true, 200}, {false, 200, 1, true, 193}, {false, 193, 1, true, 64},
        {false, 193, 2, true, 33}, {false, 201, 6, true, 1},   {false, 201, 7, false, 0},  {false, 65, 3, true, 32},
    };
    for (const Case &c : cases) {
        std::int32_t value = c.from;
        const bool found =
            c.forward ? bitmap.GetNextBitsSet(value, c.numBits) : bitmap.GetPreviousBitsSet(value, c.numBits);
        EXPECT_EQ(found, c.found) << c.forward << " from " << c.from << " by " << c.numBits;
        EXPECT_EQ(value, c.found ? c.to : c.from) << c.forward << " from " << c.from << " by " << c.numBits;
    }
}

// Records 33 to 64 fill the second word completely, while the first word holds only 5 and 20 and
// the third is empty. The wanted record then lies in the middle of a full word, so a search that
// counts whole words must stop and pick the right bit within it.
TEST(RecordsBitmap, FullWordAnswersInsideIt) {
    TRecordsBitmap bitmap;
    bitmap.SetNumOfBits(96);
    bitmap.SetBit(5);
    bitmap.SetBit(20);
    for (std::int32_t r = 33; r <= 64; ++r)
        bitmap.SetBit(r);
    std::int32_t value = 0;
    ASSERT_TRUE(bitmap.GetNextBitsSet(value, 5));
    EXPECT_EQ(value, 35); // two counted before the full word, third record of it
    value = 96;
    // Going back from 96 passes the empty third word and counts 64, 63 and 62.
    ASSERT_TRUE(bitmap.GetPreviousBitsSet(value, 3));
    EXPECT_EQ(value, 62);
}

// 100 records take four words and 50 take two, with record 50 inside the second. Shrinking has to
// clear both the dropped words and the unused bits of the new edge word, or old records would show
// up again after growing.
TEST(RecordsBitmap, ShrinkingForgetsRecordsBeyondTheNewSize) {
    TRecordsBitmap bitmap;
    bitmap.SetNumOfBits(100);
    bitmap.SetBit(100);
    bitmap.SetBit(50);
    bitmap.SetNumOfBits(50);
    EXPECT_EQ(bitmap.GetTotalBitsSet(), 1);
    // Taken after the shrink, so finding the same size after growing back to 100 shows that the
    // shrink gave no storage away.
    const std::int32_t storage = bitmap.BitmapSize();
    bitmap.SetNumOfBits(100);
    EXPECT_FALSE(bitmap.IsBitSet(100));
    EXPECT_TRUE(bitmap.IsBitSet(50));
    EXPECT_EQ(bitmap.BitmapSize(), storage); // storage was kept, not reallocated
    // Unlike a shrink to 50, a size of 0 releases the storage, and record 50 must not return with
    // the next size.
    bitmap.SetNumOfBits(0);
    EXPECT_EQ(bitmap.BitmapSize(), 0);
    bitmap.SetNumOfBits(10);
    EXPECT_EQ(bitmap.GetTotalBitsSet(), 0);
}

TEST(RecordsBitmap, FreeingTheStorageLeavesNoRecords) {
    TRecordsBitmap bitmap;
    bitmap.SetNumOfBits(100);
    bitmap.SetBit(7);
    // Freeing the storage directly must also bring the counts of records and words to 0. Otherwise
    // the calls below would go by the old size of 100 and reach into storage that is gone.
    bitmap.AllocateBitmap(0);
    EXPECT_EQ(bitmap.NumOfBits(), 0);
    EXPECT_EQ(bitmap.NumOfWords(), 0);
    EXPECT_FALSE(bitmap.IsBitSet(7));
    EXPECT_EQ(bitmap.GetTotalBitsSet(), 0);
    std::int32_t value = 0;
    EXPECT_FALSE(bitmap.GetNextBitsSet(value, 1));
    // With no words left there is nothing to invert, and the call must simply return.
    bitmap.NotBits();
    EXPECT_THROW(bitmap.SetBit(7), std::out_of_range);
    bitmap.SetNumOfBits(64);
    EXPECT_EQ(bitmap.GetTotalBitsSet(), 0);
    // 64 records use two words of 4 bytes, so a request for 4 bytes would cut off half of them.
    bitmap.AllocateBitmap(4); // smaller than in use: kept
    EXPECT_EQ(bitmap.BitmapSize(), 8);
}

// Changing a record outside 1 to 10 throws, while asking about one just answers false. Sizes must
// match exactly for combining: 10 against 11 records is refused, although both fit in one word.
TEST(RecordsBitmap, RefusesRecordsAndSourcesThatDoNotFit) {
    TRecordsBitmap bitmap, other;
    bitmap.SetNumOfBits(10);
    other.SetNumOfBits(11);
    EXPECT_THROW(bitmap.SetBit(0), std::out_of_range);
    EXPECT_THROW(bitmap.SetBit(11), std::out_of_range);
    EXPECT_THROW(bitmap.ClearBit(-1), std::out_of_range);
    EXPECT_FALSE(bitmap.IsBitSet(11));
    EXPECT_THROW(bitmap.AndBits(other), std::invalid_argument);
    EXPECT_THROW(bitmap.SetNumOfBits(-1), std::invalid_argument);
    // A bitmap that was never given a size answers searches with false in both directions.
    TRecordsBitmap empty;
    std::int32_t value = 0;
    EXPECT_FALSE(empty.GetNextBitsSet(value, 1));
    value = 5;
    EXPECT_FALSE(empty.GetPreviousBitsSet(value, 1));
}

// Random operations against a vector<bool> model, on sizes around word edges.
TEST(RecordsBitmap, AgreesWithAModelUnderRandomOperations) {
    // The constant seed repeats the same operations on each run with the same standard library, so
    // the size and step in a failure message can be reached again.
    std::mt19937 rng(20261212);
    // The sizes lie on, just below and just above multiples of 32, where the edge word is full,
    // nearly full or holds one bit.
    for (std::int32_t size : {1, 7, 31, 32, 33, 63, 64, 65, 95, 200, 1000}) {
        TRecordsBitmap a, b;
        std::vector<bool> ma(size), mb(size);
        a.SetNumOfBits(size);
        b.SetNumOfBits(size);
        auto rec = [&] { return std::uniform_int_distribution<std::int32_t>(1, size)(rng); };
        for (int step = 0; step < 3000; ++step) {
            // Of the 14 values, 0 and 1 both set a record in a, and 11 to 13 fall to the default
            // case, so searches are drawn most often.
            const int op = std::uniform_int_distribution<int>(0, 13)(rng);
            switch (op) {
            case 0:
            case 1: {
                auto r = rec();
                a.SetBit(r);
                ma[r - 1] = true;
                break;
            }
            case 2: {
                auto r = rec();
                a.ClearBit(r);
                ma[r - 1] = false;
                break;
            }
            // Nothing compares b with mb directly. An error in b shows up only once b is combined
            // into a.
            case 3: {
                auto r = rec();
                b.SetBit(r);
                mb[r - 1] = true;
                break;
            }
            case 4:
                a.AndBits(b);
                for (int i = 0; i < size; ++i)
                    ma[i] = ma[i] && mb[i];
                break;
            case 5:
                a.OrBits(b);
                for (int i = 0; i < size; ++i)
                    ma[i] = ma[i] || mb[i];
                break;
            case 6:
                a.XorBits(b);
                for (int i = 0; i < size; ++i)
                    ma[i] = ma[i] != mb[i];
                break;
            case 7:
                a.NotBits();
                ma.flip();
                break;
            case 8:
                // Filling or clearing everything wipes out the mixed pattern that the other cases
                // build up, so it is kept rare: 60 of the 3000 steps qualify for each, and about
                // one in 14 of those draws this case.
                if (step % 50 == 0) {
                    a.SetBits();
                    ma.assign(size, true);
                } else if (step % 50 == 1) {
                    a.ClearBits();
                    ma.assign(size, false);
                }
                break;
            case 9:
                // Later changes to a must not reach b, so Assign has to leave b with bits of its
                // own.
                b.Assign(a);
                mb = ma;
                break;
            case 10: { // shrink and grow back: the dropped records come back clear
                // The smaller size may be 0, which drops all records, or the full size, which
                // drops none. With size 7 and smaller 5, records 6 and 7 are cleared, at indexes 5
                // and 6 of the model.
                auto smaller = std::uniform_int_distribution<std::int32_t>(0, size)(rng);
                a.SetNumOfBits(smaller);
                a.SetNumOfBits(size);
                for (int i = smaller; i < size; ++i)
                    ma[i] = false;
                break;
            }
            default: {
                // The start runs from 0 to size + 1, one step outside the records at both ends,
                // since those are the starts from which a search can reach the first or last
                // record.
                const auto from = std::uniform_int_distribution<std::int32_t>(0, size + 1)(rng);
                const auto numBits = std::uniform_int_distribution<std::int32_t>(1, 4)(rng);
                // Records start at 1, so -1 can stand for a search that finds nothing.
                std::int32_t expectNext = -1, seen = 0;
                for (std::int32_t r = std::max(from, 0) + 1; r <= size; ++r)
                    if (ma[r - 1] && ++seen == numBits) {
                        expectNext = r;
                        break;
                    }
                std::int32_t expectPrev = -1;
                seen = 0;
                for (std::int32_t r = std::min(from - 1, size); r >= 1; --r)
                    if (ma[r - 1] && ++seen == numBits) {
                        expectPrev = r;
                        break;
                    }
                // Each search gets its own copy of the start, because a successful search
                // overwrites it.
                std::int32_t next = from, prev = from;
                ASSERT_EQ(a.GetNextBitsSet(next, numBits), expectNext != -1);
                ASSERT_EQ(next, expectNext != -1 ? expectNext : from);
                ASSERT_EQ(a.GetPreviousBitsSet(prev, numBits), expectPrev != -1);
                ASSERT_EQ(prev, expectPrev != -1 ? expectPrev : from);
            }
            }
            // Comparing all records after each step stops the test at the operation that went
            // wrong, before later ones hide or spread the error.
            std::int32_t count = 0;
            for (std::int32_t r = 1; r <= size; ++r) {
                ASSERT_EQ(a.IsBitSet(r), ma[r - 1]) << "size " << size << " record " << r;
                count += ma[r - 1];
            }
            ASSERT_EQ(a.GetTotalBitsSet(), count) << "size " << size << " step " << step;
        }
    }
}

// A few records in a large bitmap, cleared often, so that the set bits sit in
// a narrow span of words that moves: combining, assigning, resizing and
// stepping must treat every word outside that span as clear.
TEST(RecordsBitmap, SparseBitmapsAgreeWithAModel) {
    std::mt19937 rng(20261213);
    // 5000 records take 157 words, and the last of them has only 8 bits in use, so a few set
    // records leave long runs of zero words around them.
    constexpr std::int32_t size = 5000;
    TRecordsBitmap a, b;
    std::vector<bool> ma(size), mb(size);
    a.SetNumOfBits(size);
    b.SetNumOfBits(size);
    auto rec = [&] { return std::uniform_int_distribution<std::int32_t>(1, size)(rng); };
    // Replays a combining operation on the model one record at a time, leaving the result in ma as
    // the bitmap calls leave theirs in a.
    auto apply = [&](auto op) {
        for (int i = 0; i < size; ++i)
            ma[i] = op(ma[i], mb[i]);
    };
    for (int step = 0; step < 2000; ++step) {
        // Each bitmap is cleared about once in 13 steps and gains only a few records in between,
        // which keeps the set bits sparse and lets their span start anew elsewhere.
        switch (std::uniform_int_distribution<int>(0, 12)(rng)) {
        case 0:
            a.ClearBits();
            ma.assign(size, false);
            break;
        case 1:
            b.ClearBits();
            mb.assign(size, false);
            break;
        case 2:
        case 3: {
            auto r = rec();
            a.SetBit(r);
            ma[r - 1] = true;
            break;
        }
        case 4: {
            auto r = rec();
            b.SetBit(r);
            mb[r - 1] = true;
            break;
        }
        case 5:
            a.AndBits(b);
            apply([](bool x, bool y) { return x && y; });
            break;
        case 6:
            a.OrBits(b);
            apply([](bool x, bool y) { return x || y; });
            break;
        case 7:
            a.XorBits(b);
            apply([](bool x, bool y) { return x != y; });
            break;
        case 8:
            // The parity of the step picks the direction, so a sparse span is copied both over a
            // and over b, whatever the target held before.
            if (step % 2 == 0) {
                a.Assign(b);
                ma = mb;
            } else {
                b.Assign(a);
                mb = ma;
            }
            break;
        case 9: { // shrink and grow back: the dropped records come back clear
            auto smaller = std::uniform_int_distribution<std::int32_t>(0, size)(rng);
            a.SetNumOfBits(smaller);
            a.SetNumOfBits(size);
            for (int i = smaller; i < size; ++i)
                ma[i] = false;
            break;
        }
        case 10:
            // Inverting or filling makes the bitmap dense until it is next cleared, so each
            // happens only about 15 times in the 2000 steps.
            if (step % 10 == 0) {
                a.NotBits();
                ma.flip();
            } else if (step % 10 == 1) {
                a.SetBits();
                ma.assign(size, true);
            }
            break;
        default: {
            const auto from = std::uniform_int_distribution<std::int32_t>(0, size + 1)(rng);
            std::int32_t expectNext = -1, expectPrev = -1;
            // The loop condition ends the search at the first match, as expectNext is then no
            // longer -1.
            for (std::int32_t r = from + 1; r <= size && expectNext == -1; ++r)
                if (ma[r - 1])
                    expectNext = r;
            for (std::int32_t r = std::min(from - 1, size); r >= 1 && expectPrev == -1; --r)
                if (ma[r - 1])
                    expectPrev = r;
            std::int32_t next = from, prev = from;
            ASSERT_EQ(a.GetNextBitsSet(next, 1), expectNext != -1) << "step " << step;
            ASSERT_EQ(next, expectNext != -1 ? expectNext : from) << "step " << step;
            ASSERT_EQ(a.GetPreviousBitsSet(prev, 1), expectPrev != -1) << "step " << step;
            ASSERT_EQ(prev, expectPrev != -1 ? expectPrev : from) << "step " << step;
        }
        }
        std::int32_t count = 0;
        // Reading each record, not just the count, also shows stale bits left in words outside the
        // span.
        for (std::int32_t r = 1; r <= size; ++r) {
            ASSERT_EQ(a.IsBitSet(r), ma[r - 1]) << "step " << step << " record " << r;
            count += ma[r - 1];
        }
        ASSERT_EQ(a.GetTotalBitsSet(), count) << "step " << step;
    }
}

} // namespace
} // namespace engine
