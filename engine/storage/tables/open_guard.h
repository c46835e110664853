// Closes a table file whose open failed half-way, so that no handle or lock
// of it stays behind.
#pragma once

#include "engine/storage/buffered_file.h"

namespace engine {

class TOpenGuard {
public:
    explicit TOpenGuard(TBufferedFile &File) : FFile(File) {}
    ~TOpenGuard() {
        if (!FOpened)
            FFile.CloseFile();
    }
    TOpenGuard(const TOpenGuard &) = delete;
    TOpenGuard &operator=(const TOpenGuard &) = delete;

    void Opened() { FOpened = true; }

private:
    TBufferedFile &FFile;
    bool FOpened = false;
};

} // namespace engine
