// A cache's blocks by number, with a bitmap in front of the hash table: a
// walk asks about every block it reads ahead, most of which the cache does
// not hold, and a clear bit answers that without hashing. A bit is set for
// every number added and cleared only when the bitmap is drawn again from
// the table, once as many blocks have left as it holds: the bits never miss
// a block. 65,536 bits (8 KiB) keep a cache of a few thousand blocks, the
// table's usual share, to a few percent of them set.
#pragma once

#include <algorithm>
#include <array>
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
        FBits.fill(0);
        FLeft = 0;
    }

private:
    static constexpr uint32_t Bits = 65536;

    bool MayHold(int32_t Number) const {
        const uint32_t bit = static_cast<uint32_t>(Number) % Bits;
        return (FBits[bit / 64] >> (bit % 64) & 1) != 0;
    }
    void Mark(int32_t Number) {
        const uint32_t bit = static_cast<uint32_t>(Number) % Bits;
        FBits[bit / 64] |= uint64_t{1} << (bit % 64);
    }
    // Count blocks went: the bitmap is drawn again once as many went as
    // the table holds (and a few more), so its cost is spread over them.
    void Left(size_t Count) {
        FLeft += Count;
        if (FLeft <= FMap.size() + 64)
            return;
        FBits.fill(0);
        for (const auto &entry : FMap)
            Mark(entry.first);
        FLeft = 0;
    }

    TMap FMap;
    std::array<uint64_t, Bits / 64> FBits{};
    size_t FLeft = 0;
};

} // namespace engine
