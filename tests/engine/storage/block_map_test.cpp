// The block map's bitmap may answer "not held" only for a block it does not
// hold, whatever mix of additions and removals came before: a wrong answer
// would hand out a second buffer for a cached block and lose its changes.
#include "engine/storage/block_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace engine {
namespace {

struct TBlock {
    int32_t Number;
};

TEST(BlockMap, FindsEveryBlockItHoldsThroughAnyMixOfChanges) {
    TBlockMap<TBlock> blocks;
    std::map<int32_t, bool> held;
    std::mt19937 random(7);
    typename TBlockMap<TBlock>::node_type spare;
    // Numbers far apart share bits; a small cache and a large one both
    // pass through bitmap redraws.
    for (int32_t span : {600, 40000, 3000000}) {
        for (int step = 0; step < 60000; ++step) {
            const int32_t number = static_cast<int32_t>(random() % span) + 1;
            switch (random() % 6) {
            case 0:
            case 1:
                if (!blocks.contains(number)) {
                    if (!spare.empty()) {
                        spare.key() = number;
                        spare.mapped()->Number = number;
                        blocks.insert(std::move(spare));
                    } else {
                        blocks.emplace(number, std::make_unique<TBlock>(TBlock{number}));
                    }
                    held[number] = true;
                }
                break;
            case 2:
                if (auto it = blocks.find(number); it != blocks.end()) {
                    spare = blocks.extract(it);
                    held.erase(number);
                }
                break;
            case 3:
                blocks.erase(number);
                held.erase(number);
                break;
            case 4:
                if (random() % 500 == 0) {
                    blocks.erase_if([&](const auto &Entry) { return Entry.first % 3 == 0; });
                    std::erase_if(held, [](const auto &Entry) { return Entry.first % 3 == 0; });
                }
                break;
            default:
                if (random() % 5000 == 0) {
                    blocks.clear();
                    held.clear();
                }
                break;
            }
            TBlock *found = blocks.Find(number);
            ASSERT_EQ(found != nullptr, held.count(number) == 1) << "block " << number << " at step " << step;
            if (found != nullptr) {
                ASSERT_EQ(found->Number, number);
            }
        }
        ASSERT_EQ(blocks.size(), held.size());
        for (const auto &[number, ignored] : held)
            ASSERT_NE(blocks.Find(number), nullptr) << "block " << number;
    }
}

} // namespace
} // namespace engine
