// Changed blocks kept apart from the cache's frames: a transaction changes
// one record here and there all over a large table, and each change would
// otherwise keep the whole frame around it cached until the commit (a frame
// of a kilobyte for a record of a hundred bytes or so). Set aside, a block
// costs its own bytes and an entry; its frame goes, and the block goes back
// into the frame when the frame is read again. The bytes are the cache's
// (decoded), not the file's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace engine {

class TSetAsideBlocks {
public:
    bool empty() const { return FPlaces.empty(); }
    size_t size() const { return FPlaces.size(); }

    // Keeps a copy of Bytes (BlockBytes of them; every block of one store
    // has the same size) as block Number's, over any kept before.
    void Put(int32_t Number, const uint8_t *Bytes, size_t BlockBytes) {
        if (FPlaces.empty())
            Clear();
        FBlockBytes = BlockBytes;
        auto [it, fresh] = FPlaces.try_emplace(Number, 0);
        if (fresh) {
            if (!FFree.empty()) {
                it->second = FFree.back();
                FFree.pop_back();
            } else {
                it->second = FCount++;
                if (it->second / PerChunk() >= FChunks.size())
                    FChunks.push_back(std::make_unique<uint8_t[]>(PerChunk() * BlockBytes));
            }
        }
        std::memcpy(At(it->second), Bytes, BlockBytes);
    }
    // Block Number's bytes, nullptr when it is not set aside.
    const uint8_t *Find(int32_t Number) const {
        if (FPlaces.empty())
            return nullptr;
        auto it = FPlaces.find(Number);
        return it == FPlaces.end() ? nullptr : At(it->second);
    }
    void Erase(int32_t Number) {
        auto it = FPlaces.find(Number);
        if (it == FPlaces.end())
            return;
        FFree.push_back(it->second);
        FPlaces.erase(it);
        if (FPlaces.empty())
            Clear();
    }
    // Every block set aside, in no order.
    void AppendNumbers(std::vector<int32_t> &Numbers) const {
        for (const auto &[number, place] : FPlaces)
            Numbers.push_back(number);
    }
    // Forgets them all, giving their memory back.
    void Clear() {
        FPlaces = {};
        std::vector<size_t>().swap(FFree);
        FChunks.clear();
        FCount = 0;
    }

private:
    // Places come in chunks of about 64 KiB, so that a growing store never
    // copies what it holds nor keeps twice the room it needs.
    size_t PerChunk() const { return std::max<size_t>((64 << 10) / FBlockBytes, 1); }
    uint8_t *At(size_t Place) const { return FChunks[Place / PerChunk()].get() + (Place % PerChunk()) * FBlockBytes; }

    // Each block's place among the bytes, in blocks; places left by blocks
    // taken back serve the next ones.
    std::unordered_map<int32_t, size_t> FPlaces;
    std::vector<size_t> FFree;
    std::vector<std::unique_ptr<uint8_t[]>> FChunks;
    size_t FCount = 0;
    size_t FBlockBytes = 0;
};

} // namespace engine
