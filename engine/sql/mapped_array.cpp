/*
 * Hands out zeroed bytes, from the heap below MappedBytes and as a private mapping from there up,
 * with FMapped recording which way they must be given back.
 */
#include "engine/sql/mapped_array.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace engine {

namespace {

std::size_t PageBytes() {
    static const auto bytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return bytes;
}

std::size_t WholePages(std::size_t Bytes) {
    const std::size_t page = PageBytes();
    // Rounds up: with 4096-byte pages, 4097 gives 8192, while 0 stays 0.
    return (Bytes + page - 1) / page * page;
}

} // namespace

TMappedBytes::TMappedBytes(std::size_t Bytes) {
    if (Bytes == 0)
        return;
    if (Bytes < MappedBytes) {
        FData = new std::uint8_t[Bytes]();
        FBytes = Bytes;
        return;
    }
    void *mapped = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    FData = mapped;
    FBytes = Bytes;
    FMapped = true;
}

TMappedBytes &TMappedBytes::operator=(TMappedBytes &&Other) noexcept {
    if (this != &Other) {
        // The block held so far goes first; the exchanges then leave Other empty, so its
        // destructor frees nothing.
        Release();
        FData = std::exchange(Other.FData, nullptr);
        FBytes = std::exchange(Other.FBytes, 0);
        FMapped = std::exchange(Other.FMapped, false);
    }
    return *this;
}

void TMappedBytes::Shrink(std::size_t Bytes) {
    if (!FMapped || Bytes >= FBytes)
        return;
    // A mapping keeps at least one page, so that Release has one to unmap.
    const std::size_t keep = WholePages(Bytes == 0 ? 1 : Bytes), held = WholePages(FBytes);
    if (keep < held)
        munmap(static_cast<std::uint8_t *>(FData) + keep, held - keep);
    // With 4096-byte pages, 300000 bytes shrunk to 5000 become 8192; shrunk to 299500 they lose no
    // page and stay 300000.
    FBytes = keep < FBytes ? keep : FBytes;
}

void TMappedBytes::Release() {
    // munmap frees every page the length touches, so FBytes need not be a multiple of the page
    // size.
    if (FMapped)
        munmap(FData, FBytes);
    else
        delete[] static_cast<std::uint8_t *>(FData);
    FData = nullptr;
    FBytes = 0;
    FMapped = false;
}

} // namespace engine
