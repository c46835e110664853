// A cache's blocks by number, with a bitmap in front of the hash table: a
// walk asks about every block it reads ahead, most of which the cache does
// not hold, and a clear bit answers that without hashing. A bit is set for
// every number added and cleared only when the bitmap is drawn again from
// the table, once as many blocks have left as it holds: the bits never miss
// a block. The bitmap is made with the first block and grows with the
// cache, keeping a few percent of its bits set, up to 65,536 bits (8 KiB)
// for a cache of a few thousand blocks, the table's usual share: a table
// opened for a small statement touches a few hundred bytes of it, not 8 KiB
// for each of its files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace engine {

template <typename TBlock> class TBlockMap {
public:
    using TMap = std::unordered_map<int32_t, std::unique_ptr<TBlock>>;
    using iterator = typename TMap::iterator;
    using const_iterator = typename TMap::const_iterator;
    using node_type = typename TMap::node_type;

    size_t size() const { return FMap.size(); }
    bool empty() const { return FMap.empty(); }
    iterator begin() { return FMap.begin(); }
    iterator end() { return FMap.end(); }
    const_iterator begin() const { return FMap.begin(); }
    const_iterator end() const { return FMap.end(); }

    // The block of that number, or null.
    TBlock *Find(int32_t Number) const {
        if (!MayHold(Number))
            return nullptr;
        auto it = FMap.find(Number);
        return it != FMap.end() ? it->second.get() : nullptr;
    }
    iterator find(int32_t Number) { return MayHold(Number) ? FMap.find(Number) : FMap.end(); }
    bool contains(int32_t Number) const { return Find(Number) != nullptr; }

    void emplace(int32_t Number, std::unique_ptr<TBlock> Block) {
        Mark(Number);
        FMap.emplace(Number, std::move(Block));
    }
    void insert(node_type &&Node) {
        Mark(Node.key());
        FMap.insert(std::move(Node));
    }
    node_type extract(iterator It) {
        node_type node = FMap.extract(It);
        Left(1);
        return node;
    }
    void erase(iterator It) {
        FMap.erase(It);
        Left(1);
    }
    void erase(int32_t Number) { Left(FMap.erase(Number)); }
    template <typename TPredicate> void erase_if(TPredicate Predicate) { Left(std::erase_if(FMap, Predicate)); }
    void clear() {
        FMap.clear();
        std::fill_n(FBits.get(), FBits != nullptr ? FWords : 0, 0);
        FLeft = 0;
    }

private:
    static constexpr uint32_t FewestBits = 4096;
    static constexpr uint32_t MostBits = 65536;
    // A bitmap of B bits holds up to B / 16 blocks before it grows.
    static constexpr uint32_t BitsPerBlock = 16;

    uint32_t BitOf(int32_t Number) const { return static_cast<uint32_t>(Number) & (FWords * 64 - 1); }
    bool MayHold(int32_t Number) const {
        if (FBits == nullptr)
            return false;
        const uint32_t bit = BitOf(Number);
        return (FBits[bit / 64] >> (bit % 64) & 1) != 0;
    }
    // Sets Number's bit, first growing the bitmap (drawn again from the
    // table) when the block about to join makes it too full.
    void Mark(int32_t Number) {
        const uint32_t bits = FWords * 64;
        if (FBits == nullptr || (bits < MostBits && FMap.size() + 1 > bits / BitsPerBlock))
            Draw(FBits == nullptr ? FewestBits : bits * 2);
        const uint32_t bit = BitOf(Number);
        FBits[bit / 64] |= uint64_t{1} << (bit % 64);
    }
    // The bitmap of Bits bits drawn again from the table.
    void Draw(uint32_t Bits) {
        if (Bits / 64 != FWords) {
            FWords = Bits / 64;
            FBits = std::make_unique<uint64_t[]>(FWords);
        } else {
            std::fill_n(FBits.get(), FWords, 0);
        }
        for (const auto &entry : FMap) {
            const uint32_t bit = BitOf(entry.first);
            FBits[bit / 64] |= uint64_t{1} << (bit % 64);
        }
        FLeft = 0;
    }
    // Count blocks went: the bitmap is drawn again once as many went as
    // the table holds (and a few more), so its cost is spread over them.
    void Left(size_t Count) {
        FLeft += Count;
        if (FLeft > FMap.size() + 64 && FBits != nullptr)
            Draw(FWords * 64);
    }

    TMap FMap;
    std::unique_ptr<uint64_t[]> FBits;
    uint32_t FWords = 0;
    size_t FLeft = 0;
};

} // namespace engine
