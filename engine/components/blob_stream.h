// TDUVUZOBlobStream: a stream over one BLOB field of the current record of an
// engine dataset. Reads, writes and size changes go straight to the BLOB
// through the dataset's cursor; a changed BLOB stays open in the record
// buffer and becomes part of the record when the dataset posts it (a cancel
// discards it).
#pragma once

#include <cstdint>

#include "engine/components/base_dataset.h"
#include "platform/rtl/streams.h"

namespace engine {

class TDUVUZOBlobStream : public rtl::TStream {
public:
    // A writing mode needs a field that can be modified ("Field '%s' cannot
    // be modified") and, on a cursor-backed dataset, the edit, insert or
    // set-key state ("Table is not in edit or insert mode"); bmWrite empties
    // the BLOB first. Without a record buffer the stream does nothing.
    TDUVUZOBlobStream(db::TField *Field, db::TBlobStreamMode Mode);
    // Tells the dataset of a change; an error there goes to its handler.
    ~TDUVUZOBlobStream() override;
    TDUVUZOBlobStream(const TDUVUZOBlobStream &) = delete;
    TDUVUZOBlobStream &operator=(const TDUVUZOBlobStream &) = delete;

    // 0 at or past the end.
    int64_t Read(void *Buffer, int64_t Count) override;
    int64_t Write(const void *Buffer, int64_t Count) override;
    // Not limited to the BLOB's size; a negative position raises EStreamError.
    int64_t Seek(int64_t Offset, rtl::TSeekOrigin Origin) override;
    int64_t Size() override;
    // A larger size extends the BLOB with zero bytes, a smaller one cuts it.
    void SetSize(int64_t NewSize) override;
    // Cuts the BLOB at the position.
    void Truncate();

    bool Opened() const { return FOpened; }
    bool Modified() const { return FModified; }

private:
    uint16_t Number() const { return static_cast<uint16_t>(FFieldNo); }
    bool Physical() const { return FDataSet->UsesPhysicalFields(); }
    bool InFilterOrOldValue() const;

    db::TField *FField;
    TDUVUZOBaseDataSet *FDataSet;
    db::TRecordBuffer FBuffer = nullptr;
    int FFieldNo;
    bool FOpened = false;
    bool FModified = false;
    int64_t FPosition = 0;
};

} // namespace engine
