// The newest log records, kept in a ring.
#include <gtest/gtest.h>

#include "engine/server/log_ring.h"

namespace engine::testing {
namespace {

// Adds records filled with one repeated byte, so that a record read back shows which Add stored
// it, and checks counts and numbers both before and after the ring is full.
std::array<uint8_t, LogRecordSize> Record(uint8_t Mark) {
    std::array<uint8_t, LogRecordSize> image{};
    image.fill(Mark);
    return image;
}

TEST(LogRing, KeepsTheNewestRecordsNumberedFromTheOldestKept) {
    TLogRing ring(3);
    for (uint8_t mark = 1; mark <= 5; ++mark)
        EXPECT_EQ(ring.Add(Record(mark).data()), mark);
    EXPECT_EQ(ring.Count(), 3);
    std::array<uint8_t, LogRecordSize> image{};
    for (int32_t number = 1; number <= 3; ++number) {
        ASSERT_TRUE(ring.Get(number, image.data()));
        // Five records in three places leave marks 3, 4 and 5, so number 1 reads mark 3.
        EXPECT_EQ(image, Record(static_cast<uint8_t>(number + 2)));
    }
    // Mark 9 was not added, so a write by either refused read would show.
    image = Record(9);
    EXPECT_FALSE(ring.Get(0, image.data()));
    EXPECT_FALSE(ring.Get(4, image.data()));
    EXPECT_EQ(image, Record(9)) << "a number outside the ring leaves the record as it was";
}

TEST(LogRing, BeforeItFillsTheFirstRecordIsTheOldest) {
    TLogRing ring(3);
    ring.Add(Record(1).data());
    ring.Add(Record(2).data());
    EXPECT_EQ(ring.Count(), 2);
    std::array<uint8_t, LogRecordSize> image{};
    ASSERT_TRUE(ring.Get(1, image.data()));
    EXPECT_EQ(image, Record(1));
}

} // namespace
} // namespace engine::testing
