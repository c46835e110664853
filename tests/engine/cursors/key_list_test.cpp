// The flat key list under inserts and erasures at either end and between,
// runs appended, and refills with keys of another size in the storage of
// the list before: always the keys a list of separate keys would hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/cursors/key_list.h"

namespace engine::testing {
namespace {

using TKeys = std::vector<std::vector<uint8_t>>;

TKeys Held(const TKeyList &List) {
    TKeys keys;
    for (size_t i = 0; i < List.size(); ++i)
        keys.emplace_back(List[i].begin(), List[i].end());
    return keys;
}

TEST(KeyList, HoldsWhatAListOfSeparateKeysHolds) {
    std::mt19937 random(113);
    TKeyList list;
    // Longer, shorter and equal sizes, each filled in the last one's storage.
    for (const size_t size : {size_t(9), size_t(3), size_t(40), size_t(9), size_t(1)}) {
        SCOPED_TRACE(size);
        list.Reset(size);
        TKeys model;
        uint8_t next = 0;
        const auto key = [&] {
            std::vector<uint8_t> bytes(size);
            for (uint8_t &byte : bytes)
                byte = ++next;
            return bytes;
        };
        for (int step = 0; step < 600; ++step) {
            const size_t count = model.size();
            switch (random() % 5) {
            case 0: {
                const std::vector<uint8_t> k = key();
                list.Append(k.data());
                model.push_back(k);
                break;
            }
            case 1: {
                // At the front, at the end or between.
                const size_t at = std::vector<size_t>{0, count, count / 2}[random() % 3];
                const std::vector<uint8_t> k = key();
                list.Insert(at, k.data());
                model.insert(model.begin() + std::ptrdiff_t(at), k);
                break;
            }
            case 2:
            case 3:
                if (count > 0) {
                    const size_t at = std::vector<size_t>{0, count - 1, count / 2}[random() % 3];
                    list.Erase(at);
                    model.erase(model.begin() + std::ptrdiff_t(at));
                }
                break;
            default: {
                std::vector<uint8_t> run;
                const size_t keys = random() % 4;
                for (size_t i = 0; i < keys; ++i) {
                    model.push_back(key());
                    run.insert(run.end(), model.back().begin(), model.back().end());
                }
                list.AppendRun(run.data(), keys);
            }
            }
            ASSERT_EQ(list.size(), model.size()) << step;
            ASSERT_EQ(list.empty(), model.empty());
        }
        EXPECT_EQ(Held(list), model);
    }
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.KeySize(), 1u);
}

} // namespace
} // namespace engine::testing
