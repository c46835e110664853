// TDUVUZOBaseDataSet: the common base of the datasets over an engine table
// cursor. It holds the cursor, turns engine field definitions into the
// framework's, and reads and writes BLOB fields straight through the cursor
// in the record buffer of the dataset's state.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>

#include "engine/cursors/data_cursor.h"
#include "platform/db/dataset.h"

namespace engine {

class TDUVUZOBaseDataSet : public db::TDataSet {
public:
    explicit TDUVUZOBaseDataSet(db::TComponent *AOwner = nullptr) : db::TDataSet(AOwner) {}
    std::string ClassName() const override { return "TDUVUZOBaseDataSet"; }

    // The cursor; nil while not bound.
    TDataCursor *Handle() const { return FHandle; }

    // The record buffer that field access addresses in the current state;
    // false when the state addresses none.
    virtual bool GetActiveRecBuf(db::TRecordBuffer &RecBuf) const = 0;
    // Field numbers are the table's physical ones rather than the cursor's.
    virtual bool UsesPhysicalFields() const { return false; }

    // One framework field definition from an engine one; nothing for a type
    // the framework has no field for. An auto-increment field is never required.
    void AddFieldDesc(const TFieldDefinition &Definition);

    // The whole BLOB of a field of the active buffer into Buffer (grown when
    // smaller); its size, 0 for an empty one.
    int GetBlobFieldData(int FieldNo, db::TBytes &Buffer);
    // A TDUVUZOBlobStream over a BLOB field of the active buffer.
    std::unique_ptr<rtl::TStream> CreateBlobStream(db::TField *Field, db::TBlobStreamMode Mode) override;
    // Releases the field's BLOB handle in the active buffer.
    void CloseBlob(db::TField *Field);

    // BLOB access through the cursor in a given record buffer.
    void OpenBlob(int FieldNo, db::TRecordBuffer Buffer, std::uint8_t Mode, std::int32_t &Size);
    void FreeBlob(int FieldNo, db::TRecordBuffer Buffer);
    // Whether the field's BLOB was changed in the current edit: it then stays
    // open in the record buffer until the record is posted or cancelled.
    bool BlobModified(int FieldNo) const { return FModifiedBlobs.count(FieldNo) != 0; }
    void SetBlobModified(int FieldNo) { FModifiedBlobs.insert(FieldNo); }
    // Writing streams outside the edit states read instead (the record
    // dataset); otherwise they are refused.
    virtual bool ReadOnlyStreamsOutsideEdit() const { return false; }
    // Hands an error a stream cannot raise (in its destructor) to the
    // dataset's exception handler.
    void HandleStreamException() { InternalHandleException(); }

protected:
    // What field access needs of the cursor's active index (index 0 in
    // physical order when PrimaryWhenPhysical, else nothing).
    struct TIndexInfo {
        bool CaseInsensitive = false;
        int FieldCount = 0;
        std::array<std::uint16_t, 128> Fields{};
        int KeySize = 0;
    };
    TIndexInfo ReadIndexInfo(bool PrimaryWhenPhysical) const;

    bool GetBlobData(const db::TField *Field, db::TRecordBuffer Buffer, db::TBytes &Data) const override;
    void SetBlobData(db::TField *Field, db::TRecordBuffer Buffer, const db::TBytes *Data) override;
    std::string NotEditingText() const override { return "Table is not in edit or insert mode"; }
    void ClearEngineFieldDefs() { FieldDefs().Clear(); }
    // The whole BLOB of a field of Buffer, opened for the read and let go.
    bool ReadBlob(int FieldNo, db::TRecordBuffer Buffer, db::TBytes &Data) const;
    // The edit ended: the changed BLOBs are written or discarded by now.
    void ForgetModifiedBlobs() { FModifiedBlobs.clear(); }

    TDataCursor *FHandle = nullptr;

private:
    std::set<int> FModifiedBlobs;
};

// The record buffer as the cursor takes it.
inline std::uint8_t *EngineRecord(db::TRecordBuffer Buffer) {
    return reinterpret_cast<std::uint8_t *>(Buffer);
}

} // namespace engine
