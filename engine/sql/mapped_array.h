// Large arrays of plain values held for one step of a statement: from
// MappedBytes up an array is memory mapped for itself, so that letting it
// go, or the tail of it, gives its memory back to the system at once. Freed
// to the heap it would stay with the process, and the next large array
// would be held beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace engine {

// Zeroed bytes, mapped from MappedBytes up.
class TMappedBytes {
public:
    static constexpr std::size_t MappedBytes = 256 * 1024;

    TMappedBytes() = default;
    explicit TMappedBytes(std::size_t Bytes);
    ~TMappedBytes() { Release(); }
    TMappedBytes(TMappedBytes &&Other) noexcept { *this = std::move(Other); }
    TMappedBytes &operator=(TMappedBytes &&Other) noexcept;
    TMappedBytes(const TMappedBytes &) = delete;
    TMappedBytes &operator=(const TMappedBytes &) = delete;

    void *Data() const { return FData; }
    // The whole pages of a mapping past the first Bytes go back to the
    // system; the first Bytes stay as they are.
    void Shrink(std::size_t Bytes);
    void Release();

private:
    void *FData = nullptr;
    std::size_t FBytes = 0;
    bool FMapped = false;
};

template <typename T> class TMappedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    TMappedArray() = default;
    // Count values of zero bytes.
    explicit TMappedArray(std::size_t Count) : FBytes(Count * sizeof(T)), FCount(Count) {}
    TMappedArray(TMappedArray &&Other) noexcept
        : FBytes(std::move(Other.FBytes)), FCount(std::exchange(Other.FCount, 0)) {}
    TMappedArray &operator=(TMappedArray &&Other) noexcept {
        FBytes = std::move(Other.FBytes);
        FCount = std::exchange(Other.FCount, 0);
        return *this;
    }

    std::size_t size() const { return FCount; }
    bool empty() const { return FCount == 0; }
    T *data() const { return static_cast<T *>(FBytes.Data()); }
    T &operator[](std::size_t At) const { return data()[At]; }
    // The first Count values stay, the memory of the rest may go.
    void Shrink(std::size_t Count) {
        if (Count < FCount) {
            FBytes.Shrink(Count * sizeof(T));
            FCount = Count;
        }
    }
    void Release() {
        FBytes.Release();
        FCount = 0;
    }

private:
    TMappedBytes FBytes;
    std::size_t FCount = 0;
};

} // namespace engine
