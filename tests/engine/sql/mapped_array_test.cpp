// Large arrays mapped for themselves: zeroed when made, and a shrunk array
// keeps its first values while the pages past them go.
#include "engine/sql/mapped_array.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(MappedArray, ShrinkingKeepsTheFirstValues) {
    // On the heap, mapped, and mapped with a count that ends inside a page.
    for (const std::size_t count : {std::size_t{1000}, TMappedBytes::MappedBytes, TMappedBytes::MappedBytes + 3}) {
        SCOPED_TRACE(count);
        TMappedArray<std::uint64_t> values(count);
        ASSERT_EQ(values.size(), count);
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(values[i], 0u) << i;
        for (std::size_t i = 0; i < count; ++i)
            values[i] = i * 3 + 1;
        const std::size_t kept = count / 2 + 1;
        values.Shrink(kept);
        ASSERT_EQ(values.size(), kept);
        for (std::size_t i = 0; i < kept; ++i)
            ASSERT_EQ(values[i], i * 3 + 1) << i;
        // Moved, then let go once.
        TMappedArray<std::uint64_t> moved = std::move(values);
        EXPECT_TRUE(values.empty());
        EXPECT_EQ(moved[kept - 1], (kept - 1) * 3 + 1);
        moved.Release();
        EXPECT_TRUE(moved.empty());
    }
}

} // namespace
} // namespace engine
