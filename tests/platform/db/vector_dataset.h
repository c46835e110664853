// A dataset over rows kept in a vector, for the framework's tests: every
// field's stored bytes live in the row, bookmarks are the dataset's serial
// number and the row's id, and OnFilterRecord filters when Filtered is on.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/db/dataset.h"

namespace db::testing {

class TVectorDataSet : public TDataSet {
public:
    explicit TVectorDataSet(TComponent *AOwner = nullptr);
    ~TVectorDataSet() override;

    struct Row {
        std::uint32_t Id = 0;
        std::vector<char> Data; // per field: a null byte and the stored bytes
        TBytes Blob;            // the one BLOB column, when there is one
        bool BlobNull = true;
    };
    std::vector<Row> Rows;
    // Counts of the descendant calls, for tests of what reading costs.
    int GetRecordCalls = 0;
    // A post or delete raises this text when it is not empty.
    std::string FailPostWith, FailDeleteWith;

    bool IsSequenced() const override { return !Filtered(); }

protected:
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer &Buffer) override;
    int GetRecordSize() const override { return FRecordSize; }
    TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
    void InternalOpen() override;
    void InternalClose() override { FOpen = false; }
    bool IsCursorOpen() const override { return FOpen; }
    void InternalInitFieldDefs() override {}
    void InternalFirst() override { FCursor = -1; }
    void InternalLast() override { FCursor = static_cast<int>(Rows.size()); }
    void InternalInitRecord(TRecordBuffer Buffer) override;
    void InternalInsert() override;
    void InternalPost() override;
    void InternalDelete() override;
    void InternalGotoBookmark(const std::uint8_t *Bookmark) override;
    void InternalSetToRecord(TRecordBuffer Buffer) override;
    void GetBookmarkData(TRecordBuffer Buffer, std::uint8_t *Data) const override;
    void SetBookmarkData(TRecordBuffer Buffer, const std::uint8_t *Data) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) const override;
    void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
    bool IsValidBookmark(const std::uint8_t *Bookmark) const override;
    int CompareBookmarkData(const std::uint8_t *A, const std::uint8_t *B) const override;
    bool GetFieldData(const TField *Field, TRecordBuffer Buffer, void *Data) const override;
    void SetFieldData(TField *Field, TRecordBuffer Buffer, const void *Data) override;
    bool GetBlobData(const TField *Field, TRecordBuffer Buffer, TBytes &Data) const override;
    void SetBlobData(TField *Field, TRecordBuffer Buffer, const TBytes *Data) override;
    int GetRecordCount() const override;
    int GetRecNo() const override;
    void DoSetRecNo(int Value) override;

private:
    struct Trailer; // id, serial, flag and BLOB of a record buffer
    Trailer &TrailerOf(TRecordBuffer Buffer) const;
    int IndexOfId(std::uint32_t Id) const;
    bool Visible(int Index, TRecordBuffer Buffer);
    void Fill(int Index, TRecordBuffer Buffer) const;

    std::uint32_t FSerial;
    std::vector<int> FOffsets;
    int FDataSize = 0, FTrailerOffset = 0, FRecordSize = 0;
    int FCursor = -1;
    bool FOpen = false;
    std::uint32_t FNextId = 1;
    std::uint32_t FInsertBefore = 0; // 0: at the end
    // BLOB bytes per record buffer: the base copies buffers byte for byte.
    mutable std::map<const char *, TBytes> FBlobs;
};

} // namespace db::testing
