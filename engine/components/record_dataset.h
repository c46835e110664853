// TDUVUZORecordDataSet: a dataset of exactly one record that lives in a
// record buffer the engine owns (the record being inserted, updated or
// deleted when a trigger or error event fires). Reading a field reads that
// buffer; writing one, in the edit, insert and set-key states only, writes
// straight into it, so a handler changes the values the engine will store.
// TDUVUZORecord is what trigger and error events receive: one such dataset.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/base_dataset.h"

namespace engine {

class TDUVUZORecordDataSet : public TDUVUZOBaseDataSet {
public:
    explicit TDUVUZORecordDataSet(db::TComponent *AOwner = nullptr) : TDUVUZOBaseDataSet(AOwner) {}
    ~TDUVUZORecordDataSet() override;
    std::string ClassName() const override { return "TDUVUZORecordDataSet"; }

    // The old buffer in the old-value state, else the record's.
    bool GetActiveRecBuf(db::TRecordBuffer &RecBuf) const override;
    bool UsesPhysicalFields() const override { return FPhysicalFields; }
    // A writing stream outside the edit states reads instead.
    bool ReadOnlyStreamsOutsideEdit() const override { return true; }

    // Binds the engine's record (and its old copy, nil for none); neither is owned.
    void Bind(TDataCursor *Cursor, std::int32_t RecordNumber, bool PhysicalFields, std::uint8_t *RecordBuffer,
              std::uint8_t *OldRecordBuffer);
    std::int32_t RecordID() const;
    // The engine's buffer the dataset is bound to.
    std::uint8_t *RecordBuffer() const { return FRecordBuffer; }
    // The record's MD5 digest as 32 upper-case hexadecimal digits.
    std::string RecordHash() const;
    int KeySize() const { return FKeySize; }

protected:
    virtual void ClearFieldDefs() { ClearEngineFieldDefs(); }

    db::TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(db::TRecordBuffer &Buffer) override;
    int GetRecordSize() const override;
    db::TGetResult GetRecord(db::TRecordBuffer Buffer, db::TGetMode GetMode, bool DoCheck) override;
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return FHandle != nullptr; }
    void InternalInitFieldDefs() override;
    void InternalFirst() override {}
    void InternalLast() override {}
    void InternalInitRecord(db::TRecordBuffer) override {}
    void InternalPost() override { ForgetModifiedBlobs(); }
    void InternalCancel() override { ForgetModifiedBlobs(); }
    void InternalDelete() override {}
    void InternalGotoBookmark(const std::uint8_t *) override {}
    void InternalSetToRecord(db::TRecordBuffer) override {}
    void GetBookmarkData(db::TRecordBuffer, std::uint8_t *) const override {}
    void SetBookmarkData(db::TRecordBuffer, const std::uint8_t *) override {}
    db::TBookmarkFlag GetBookmarkFlag(db::TRecordBuffer) const override { return db::bfCurrent; }
    void SetBookmarkFlag(db::TRecordBuffer, db::TBookmarkFlag) override {}
    bool IsValidBookmark(const std::uint8_t *) const override { return false; }
    int CompareBookmarkData(const std::uint8_t *, const std::uint8_t *) const override { return 0; }
    // Both address the engine's buffer of the state, whatever Buffer the
    // framework passes (its buffers only stand in for the one record).
    bool GetFieldData(const db::TField *Field, db::TRecordBuffer Buffer, void *Data) const override;
    void SetFieldData(db::TField *Field, db::TRecordBuffer Buffer, const void *Data) override;
    bool GetBlobData(const db::TField *Field, db::TRecordBuffer Buffer, db::TBytes &Data) const override;
    void SetBlobData(db::TField *Field, db::TRecordBuffer Buffer, const db::TBytes *Data) override;
    int GetRecordCount() const override { return 1; }
    int GetRecNo() const override { return FRecordNumber; }
    bool GetCanModify() const override { return true; }

private:
    void GetIndexInfo();

    bool FPhysicalFields = false;
    int FPosition = 0; // 0 before the record, 1 on it, 2 after it
    std::array<std::uint16_t, 128> FIndexFieldMap{};
    bool FCaseInsIndex = false;
    int FKeySize = 0;
    std::int32_t FRecordNumber = 0;
    std::uint8_t *FRecordBuffer = nullptr;
    std::uint8_t *FOldRecordBuffer = nullptr;
    int FIndexFieldCount = 0;
};

class TDUVUZORecord {
public:
    TDUVUZORecord();
    ~TDUVUZORecord();
    TDUVUZORecord(const TDUVUZORecord &) = delete;
    TDUVUZORecord &operator=(const TDUVUZORecord &) = delete;

    TDUVUZORecordDataSet &RecordDataSet() const { return *FRecordDataSet; }
    int FieldCount() const { return FRecordDataSet->FieldCount(); }
    db::TField *Fields(int Index) const { return FRecordDataSet->Fields(Index); }
    bool Modified() const { return FRecordDataSet->Modified(); }
    int RecNo() const { return FRecordDataSet->RecNo(); }
    std::int32_t RecordID() const { return FRecordDataSet->RecordID(); }
    std::string RecordHash() const { return FRecordDataSet->RecordHash(); }
    db::TField *FieldByName(const std::string &FieldName) const { return FRecordDataSet->FieldByName(FieldName); }
    db::TField *FindField(const std::string &FieldName) const { return FRecordDataSet->FindField(FieldName); }
    std::unique_ptr<rtl::TStream> CreateBlobStream(db::TField *Field, db::TBlobStreamMode Mode) {
        return FRecordDataSet->CreateBlobStream(Field, Mode);
    }
    int GetBlobFieldData(int FieldNo, db::TBytes &Buffer) { return FRecordDataSet->GetBlobFieldData(FieldNo, Buffer); }
    std::vector<std::string> GetFieldNames() const;

    // Binds the record the engine hands over; the dataset is opened, or
    // refreshed when open.
    void BindRecord(TDataCursor *Cursor, std::int32_t RecordNumber, bool PhysicalFields, std::uint8_t *RecordBuffer,
                    std::uint8_t *OldRecordBuffer);
    void EditRecord() { FRecordDataSet->Edit(); }
    // Posts a modified edit (the writes are in the engine's buffer already),
    // cancels an unmodified one.
    void EndRecordEdit();
    bool IsRecordEditing() const { return FRecordDataSet->State() == db::dsEdit; }

private:
    std::unique_ptr<TDUVUZORecordDataSet> FRecordDataSet;
};

} // namespace engine
