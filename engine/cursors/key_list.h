// A list of index keys of one size, kept one after another in a single
// buffer: a filter's key list is filled for every activation (a prepared
// statement's every run), and one buffer takes its keys without an
// allocation or a copy per key. The buffer's storage outlives Clear and
// Reset, so a list filled again with as many keys allocates nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace engine {

class TKeyList {
public:
    // Empty, for keys of KeySize bytes.
    void Reset(size_t KeySize) {
        FKeySize = KeySize;
        FCount = 0;
    }
    void clear() { FCount = 0; }
    size_t size() const { return FCount; }
    bool empty() const { return FCount == 0; }
    size_t KeySize() const { return FKeySize; }
    std::span<const uint8_t> operator[](size_t Index) const { return {FBytes.data() + Index * FKeySize, FKeySize}; }

    void Append(const uint8_t *Key) {
        Grow(FCount + 1);
        std::memcpy(FBytes.data() + FCount * FKeySize, Key, FKeySize);
        ++FCount;
    }
    // Count keys stored one after another at Keys.
    void AppendRun(const uint8_t *Keys, size_t Count) {
        if (Count == 0)
            return;
        Grow(FCount + Count);
        std::memcpy(FBytes.data() + FCount * FKeySize, Keys, Count * FKeySize);
        FCount += Count;
    }
    void Insert(size_t Index, const uint8_t *Key) {
        Grow(FCount + 1);
        uint8_t *at = FBytes.data() + Index * FKeySize;
        std::memmove(at + FKeySize, at, (FCount - Index) * FKeySize);
        std::memcpy(at, Key, FKeySize);
        ++FCount;
    }
    void Erase(size_t Index) {
        uint8_t *at = FBytes.data() + Index * FKeySize;
        std::memmove(at, at + FKeySize, (FCount - Index - 1) * FKeySize);
        --FCount;
    }

private:
    void Grow(size_t Count) {
        const size_t bytes = Count * FKeySize;
        if (bytes > FBytes.size())
            FBytes.resize(std::max(bytes, FBytes.size() * 2));
    }

    std::vector<uint8_t> FBytes;
    size_t FKeySize = 0;
    size_t FCount = 0;
};

} // namespace engine
