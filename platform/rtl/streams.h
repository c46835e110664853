// Byte streams: a positioned sequence of bytes that can be read, written,
// sized and sought. ReadBuffer and WriteBuffer insist on the whole transfer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace rtl {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;

    // Transfer up to `count` bytes at the position and advance it; return
    // how many moved (fewer at the end of the data, never negative).
    virtual int64_t Read(void *buffer, int64_t count) = 0;
    virtual int64_t Write(const void *buffer, int64_t count) = 0;
    // Returns the new position. Seeking before the start raises EStreamError;
    // seeking past the end is allowed and a later write fills the gap with zeros.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size();
    // Truncates or extends (with zeros); the position is kept, but not past the new end.
    virtual void SetSize(int64_t size) = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

    // EReadError "Stream read error" / EWriteError "Stream write error" on a
    // short transfer.
    void ReadBuffer(void *buffer, int64_t count);
    void WriteBuffer(const void *buffer, int64_t count);
    // Copies `count` bytes from the source's position; 0 or less copies the
    // whole source from its start. Returns the count copied.
    int64_t CopyFrom(TStream &source, int64_t count);
};

class TMemoryStream : public TStream {
public:
    int64_t Read(void *buffer, int64_t count) override;
    int64_t Write(const void *buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(FData.size()); }
    void SetSize(int64_t size) override;

    void Clear();
    const uint8_t *Memory() const { return FData.data(); }
    uint8_t *Memory() { return FData.data(); }
    // The whole content as a byte string.
    std::string Bytes() const { return std::string(FData.begin(), FData.end()); }

    // Replace the content with the whole of the stream or file; position 0.
    void LoadFromStream(TStream &source);
    void LoadFromFile(const std::string &file_name);
    // Write the whole content, whatever the position.
    void SaveToStream(TStream &target);
    void SaveToFile(const std::string &file_name);

private:
    std::vector<uint8_t> FData;
    int64_t FPosition = 0;
};

// Open modes of TFileStream; the share bits are accepted for the callers'
// sake but not enforced (POSIX opens do not exclude each other).
enum : uint32_t {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyRead = 0x0030,
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFF00, // create or truncate, then read and write
};

class TFileStream : public TStream {
public:
    // `file_name` is UTF-8, as the operating system takes it. Raises
    // EFCreateError or EFOpenError with the file name and the system's reason.
    TFileStream(const std::string &file_name, uint32_t mode);
    ~TFileStream() override;
    TFileStream(const TFileStream &) = delete;
    TFileStream &operator=(const TFileStream &) = delete;

    int64_t Read(void *buffer, int64_t count) override;
    int64_t Write(const void *buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t size) override;

    const std::string &FileName() const { return FFileName; }
    int Handle() const { return FFd; }

private:
    std::string FFileName;
    int FFd = -1;
};

} // namespace rtl
