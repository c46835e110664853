// A file of the operating system behind a base file. All handles share one
// descriptor; each keeps its own position and transfers with positioned
// reads and writes, so handles never disturb each other's position.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/storage/base_file.h"
#include "engine/storage/os/os_layer.h"

namespace engine {

class TPhysicalFile : public TBaseFile {
public:
    explicit TPhysicalFile(TDataEngine *Owner);
    ~TPhysicalFile() override;

    int64_t GetFileSize() override;
    int32_t CreateNew() override;
    int32_t Open() override;
    void Close(int32_t FileHandle) override;
    int32_t Rename(const std::string &NewName) override;
    int32_t Delete() override;
    int32_t Read(int32_t FileHandle, void *Buffer, int32_t NumBytes) override;
    // Out of the mapping where it holds them all: every block's memory is
    // asked for before the first is copied, so that blocks spread over a
    // large file are waited for together rather than one after another.
    int32_t ReadBlocksAt(int32_t FileHandle, const int64_t *Positions, int32_t Count, int32_t Bytes,
                         uint8_t *Out) override;
    int32_t Write(int32_t FileHandle, const void *Buffer, int32_t NumBytes) override;
    bool Flush(int32_t FileHandle, bool DataOnly) override;
    // Ranges are refused when another handle of this process holds an
    // overlapping one (the in-process list) or another process does (the
    // operating system's lock).
    bool Lock(int64_t Offset, int64_t LockLength) override;
    bool Unlock(int64_t Offset, int64_t LockLength) override;
    bool LockedElsewhere(int64_t Offset, int64_t LockLength) override;
    bool Cover(int64_t Offset, int64_t LockLength) override;
    void Uncover() override;
    // Mapped once per descriptor, until it closes; a head mapped for a
    // caller stays mapped until then (a larger one asked for later is mapped
    // beside it), so that a caller holding a handle looks at it without the
    // file's section.
    // Asked at every change check of every cursor: the head mapped already
    // costs two loads here, the mapping itself is made out of line.
    const uint8_t *MappedHead(size_t Bytes) override {
        if (Bytes <= FMappedBytes.load(std::memory_order_acquire))
            return FMappedHead.load(std::memory_order_relaxed);
        return MapHead(Bytes);
    }
    // What the reads are while set (by a holder of the file's section).
    // Lone reads: a block that no read of its neighbours will follow, as a
    // look-up's record or index page. They come through the mapping all
    // over the file: a positioned read would cost each a system call and a
    // copy, and the pages they bring in are the page cache's either way
    // (counted in the resident set, as file pages, while mapped). Passing
    // reads: blocks wanted once (a walk along an index's leaves, which lie
    // all over the file); a window of the mapping would cost more to bring
    // in than a positioned read, so they come through the mapping only where
    // other reads brought it in. Past a bound on the spans of all files of
    // the process, no other read but a scattered run's brings in more: those
    // are positioned reads.
    enum TReadKind : uint8_t { rkAny, rkLone, rkPassing };
    void SetReadKind(TReadKind Value) { FReadKind = Value; }

    TOsFileHandle PhysicalHandle() const { return FPhysicalHandle; }
    // The spans the reads of all files of the process but look-ups and
    // scattered runs (which read ahead of a walk that wants them) may bring
    // into the mappings: a statement walking one table while it looks up
    // another would otherwise keep every page of the walk's file in the
    // resident set besides the look-ups' pages.
    static constexpr size_t MostProcessSpans = 8;
    // The 2 MiB spans that reads other than look-ups and scattered runs
    // brought into the mappings of all files of the process, counted until
    // each file is unmapped.
    static size_t ProcessMappedSpans();
    // Memory the process holds for a while besides its mappings (a prepared
    // statement's copy of a table's columns) is taken from the same bound,
    // in 2 MiB spans, until released: the two together stay within it.
    // Returns the spans taken for Bytes, to be given back to ReleaseSpans.
    static size_t ReserveSpans(size_t Bytes);
    static void ReleaseSpans(size_t Spans);

private:
    // The negated engine code of the last operating-system failure.
    int32_t NegatedOSError();
    void UnmapHead();
    bool Covered(int64_t Offset, int64_t LockLength) const;
    // Reads come from a read-only shared mapping of the file where they can:
    // the same page cache as positioned reads, without a system call each.
    // True when [0, End) is mapped and known to lie inside the file.
    bool MapThrough(int64_t End);
    // MappedHead's mapping of a head larger than the one mapped, under the
    // file's section.
    const uint8_t *MapHead(size_t Bytes);
    void UnmapFile();
    // Whether a read of Bytes at Position comes through the mapping, whose
    // windows it touches are marked: for rkAny unless the spans it would add
    // pass the process's bound, for a passing read only where it adds no
    // window. A lone read and the blocks of a scattered run (ReadBlocksAt)
    // always come through it, uncounted.
    bool MapWindows(int64_t Position, int32_t Bytes, TReadKind Kind, bool Scattered = false);

    // The covered range and how many callers stand behind it.
    int64_t FCoverStart = 0;
    int64_t FCoverEnd = -1;
    uint32_t FCoverCount = 0;

    TOsFileHandle FPhysicalHandle = InvalidOsFileHandle;
    // The descriptor was opened for reading only: no later handle can write.
    bool FOsReadOnly = false;
    // Set under the section, the bytes last; read without it.
    std::atomic<const uint8_t *> FMappedHead = nullptr;
    std::atomic<size_t> FMappedBytes = 0;
    // The head is a mapping of its own, not the whole-file mapping's start.
    bool FHeadOwned = false;
    // A head, now or before, looks into the whole-file mapping: its first
    // pages outlive it.
    bool FMapIsHead = false;
    // Mappings heads looked into before (smaller heads, the first pages of
    // earlier whole-file mappings), each with its length.
    std::vector<std::pair<const uint8_t *, size_t>> FOlderHeads;
    // The whole-file mapping: its length (room to grow included) and the
    // bytes of it known to lie inside the file. The file shrinks only in
    // this process (its own cuts lower the mark) or under exclusive use.
    const uint8_t *FMap = nullptr;
    size_t FMapLength = 0;
    int64_t FMapInside = 0;
    TReadKind FReadKind = rkAny;
    // The mapping's 64 KiB windows that reads touched, a bit each.
    std::vector<uint64_t> FMappedWindows;
    // The 2 MiB spans of them counted against the process's bound.
    size_t FProcessSpans = 0;
};

} // namespace engine
