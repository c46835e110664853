// The records a change has met: each number is new once and met again
// after, whether the few first ones are still listed or the bits per record
// number have taken over, across the move from one to the other too.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "engine/sql/met_records.h"

namespace engine::testing {
namespace {

constexpr auto Listed = static_cast<std::int32_t>(TMetRecords::MostListed);

TEST(MetRecords, ANumberIsNewOnceWhereverItIsKept) {
    struct Case {
        const char *Name;
        std::vector<std::int32_t> Numbers;
    };
    std::vector<std::int32_t> edge, past, descending, wide;
    // The last number listed and the first past the list, each again.
    for (std::int32_t n = 1; n <= Listed + 1; ++n)
        edge.push_back(n);
    edge.insert(edge.end(), {Listed, Listed + 1, 1});
    // Every number listed, then each met again after the bits took over.
    for (std::int32_t n = 1; n <= Listed + 5; ++n)
        past.push_back(n * 3);
    for (std::int32_t n = 1; n <= Listed + 5; ++n)
        past.push_back(n * 3);
    for (std::int32_t n = 2 * Listed; n >= 0; --n)
        descending.push_back(n);
    descending.push_back(0);
    descending.push_back(2 * Listed);
    // Far apart numbers, the bits growing more than twice at once.
    for (std::int32_t n = 0; n < 3 * Listed; ++n)
        wide.push_back((n * 7919) % 1000003 + (n % 2 == 0 ? 0 : 500000));
    wide.push_back(wide.front());
    wide.push_back(wide.back());
    const std::vector<Case> cases = {
        {"a few, some again", {5, 9, 5, 1, 9, 2}},
        {"the last listed and the first past the list", edge},
        {"listed, then met again past the switch", past},
        {"down to zero", descending},
        {"far apart", wide},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TMetRecords met;
        std::set<std::int32_t> model;
        for (std::size_t i = 0; i < c.Numbers.size(); ++i) {
            const std::int32_t number = c.Numbers[i];
            EXPECT_EQ(met.Meet(number), model.insert(number).second) << "number " << number << " at " << i;
        }
    }
}

} // namespace
} // namespace engine::testing
