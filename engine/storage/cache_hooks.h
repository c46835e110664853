// What the block cache needs of the layers above it, which it cannot
// include: the cursor that drives a fetch and the table that owns the file.
// The cursor and table layers implement these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class TDataEngine;

// The cursor on whose behalf a block is fetched.
class TCacheCursor {
public:
    virtual ~TCacheCursor() = default;
    // Takes the table read lock without refreshing; true when another
    // process changed the table (the table has then discarded its cache and
    // the fetch must be started over).
    virtual bool ReadLockTableNoRefresh() = 0;
    // How many consecutive blocks, the one asked for included, are worth
    // reading; Direction 1 forward, 2 backward.
    virtual int32_t GetReadAheadCount(int32_t ReadAheadBuffers, uint8_t Direction) = 0;
    virtual int32_t GetBlobReadAheadCount(int32_t ReadAheadBuffers) = 0;
    // Blocks the cursor will ask for next when they lie apart from the one
    // asked for (an index's order over scattered records), nearest first,
    // at most Count; none by default.
    virtual void GetScatteredReadAhead(int32_t /*Count*/, uint8_t /*Direction*/, std::vector<int32_t> & /*Numbers*/) {}
    // Header checks and repairs report here in fixed English texts.
    virtual void DoLog(const std::string &LogMessage) = 0;
};

// The table object that owns a buffered file.
class TCacheTable {
public:
    virtual ~TCacheTable() = default;
    virtual TDataEngine &DataEngine() = 0;
    virtual std::string TableName() = 0;
    // The table's database as shown in errors.
    virtual std::string ProperDataDirectoryName() = 0;
    // Session settings: misses ask no read lock under strict change
    // detection; ForceBufferFlush flushes to disk after a header clear.
    virtual bool StrictChangeDetection() = 0;
    virtual bool ForceBufferFlush() = 0;
    // Inside a transaction dirty blocks are never written.
    virtual bool InTransaction() = 0;
    // Dirty blocks wait for the write-back, however large the cache grows,
    // and are never written early to make room: inside a transaction, and
    // while a repair gathers its changes for one journalled write-back.
    virtual bool HoldsWrites() { return InTransaction(); }
    // Something was written to the table's files since it was opened.
    virtual bool WrittenTo() = 0;
    virtual void SetWrittenTo(bool Value) = 0;
};

} // namespace engine
