// TBlobStream: a stream over one BLOB field of a dataset's current record. It
// starts with the field's bytes; what is written goes back into the record
// when the stream is freed or, while it is still open, when the dataset posts
// (UpdateRecord), so the change is posted with the rest of the record.
#pragma once

#include <cstdint>

#include "platform/db/dataset.h"
#include "platform/rtl/streams.h"

namespace db {

class TBlobStream : public rtl::TMemoryStream {
public:
    // Writing modes need the dataset in edit or insert mode and a field that
    // can be modified; bmWrite starts empty. Raises EDatabaseError otherwise.
    TBlobStream(TField *Field, TBlobStreamMode Mode);
    // Writes a change back; an error there goes to the dataset's handler.
    ~TBlobStream() override;
    TBlobStream(const TBlobStream &) = delete;
    TBlobStream &operator=(const TBlobStream &) = delete;

    // A reading stream refuses writes; a stream whose record was posted,
    // cancelled or closed writes nothing (0).
    int64_t Write(const void *buffer, int64_t count) override;
    void SetSize(int64_t size) override;
    // Puts a change into the record now.
    void Flush();
    bool Modified() const { return FModified; }
    // False once its record was posted, cancelled or closed.
    bool Opened() const { return FDataSet != nullptr; }

private:
    friend class TDataSet;
    bool CanWrite();
    void Detach() { FDataSet = nullptr; }

    TField *FField;
    TDataSet *FDataSet;
    TBlobStreamMode FMode;
    bool FModified = false;
};

} // namespace db
