// An in-memory base file whose writes can be made to fail, for tests of the
// layers that must notice: cut short, or refused for lack of space.
#pragma once

#include <memory>
#include <string>

#include "engine/storage/data_engine.h"
#include "engine/storage/memory_file.h"

namespace engine::testing {

class FaultyMemoryFile : public TMemoryFile {
public:
    enum class Fault { None, ShortWrite, NoSpace };

    using TMemoryFile::TMemoryFile;

    // The next Times writes of data (every one when Times < 0) fail with
    // Fault; a short write stores the first half of the bytes. Writes of 0
    // bytes (truncation) never fail.
    void FailWrites(Fault Kind, int Times = -1) {
        FFault = Kind;
        FTimes = Times;
    }
    int DataWrites() const { return FDataWrites; }

    int32_t Write(int32_t FileHandle, const void *Buffer, int32_t NumBytes) override;

private:
    Fault FFault = Fault::None;
    int FTimes = 0;
    int FDataWrites = 0;
};

// Lists File in the engine's in-memory file list under Name, so that every
// create and open of that in-memory name uses it.
std::shared_ptr<FaultyMemoryFile> InstallFaultyFile(TDataEngine &Engine, const std::string &Name);

} // namespace engine::testing
