// TDUVUZOTable: one table of a database component as a dataset. Besides what
// every cursor-backed dataset does it chooses the active index by name or by
// fields, searches by key, limits the view to a range of keys, follows a
// master dataset through a range on its index, positions on another table's
// record, locks, and reads the table's field and index definitions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/db_dataset.h"
#include "engine/components/field_index_defs.h"
#include "engine/storage/text/locale_string_list.h"
#include "platform/db/data_links.h"

namespace engine {

class TDUVUZOTable : public TDUVUZODBDataSet {
public:
    explicit TDUVUZOTable(db::TComponent *AOwner = nullptr);
    ~TDUVUZOTable() override;
    std::string ClassName() const override { return "TDUVUZOTable"; }

    std::string EngineVersion() const;
    void SetEngineVersion(const std::string &) {}

    // Settings a closed table only takes.
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool Value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);
    const std::string &TableName() const { return FTableName; }
    // Either delimiter may be written. A name with a folder part (up to its
    // last ":" or delimiter) gives that part to DatabaseName and keeps the
    // rest; without one DatabaseName stays. The cursor strips the data
    // extension and refuses names longer than it keeps.
    void SetTableName(const std::string &Value);
    bool StoreDefs() const { return FStoreDefs; }
    void SetStoreDefs(bool Value) { FStoreDefs = Value; }

    // The active index: by name ("" the primary index), or by a ";"-separated
    // field list. Each reads "" while the index was chosen the other way.
    std::string IndexName() const { return FFieldsIndex ? std::string() : FIndexName; }
    void SetIndexName(const std::string &Value) { SetIndex(Value, false); }
    std::string IndexFieldNames() const { return FFieldsIndex ? FIndexName : std::string(); }
    void SetIndexFieldNames(const std::string &Value) { SetIndex(Value, true); }

    // The table's definitions, read from the table (open or not).
    TDUVUZOFieldDefs &FieldDefs() { return FFieldDefs; }
    TDUVUZOIndexDefs &IndexDefs() { return FIndexDefs; }
    void InitFieldDefs();
    void UpdateIndexDefs();
    void GetIndexNames(std::vector<std::string> &List);

    // Search keys. SetKey and EditKey (cleared or kept) put the dataset in
    // the set-key state, where writes to the active index's fields go to
    // the search key; Post keeps it, Cancel gives back what it was.
    void SetKey();
    void EditKey();
    // Value i goes to the active index's field i; fewer values than fields
    // search on the leading ones.
    bool FindKey(const std::vector<db::Variant> &KeyValues);
    // The first record whose key is not below the values.
    void FindNearest(const std::vector<db::Variant> &KeyValues);
    bool GotoKey();
    void GotoNearest();
    // The key fields given to the key being edited; only in the set-key state.
    int KeyFieldCount() const;
    void SetKeyFieldCount(int Value);

    // Ranges over the active index: each end is edited like the search key;
    // an end given no values is open.
    void SetRangeStart();
    void SetRangeEnd();
    void EditRangeStart();
    void EditRangeEnd();
    void SetRange(const std::vector<db::Variant> &StartValues, const std::vector<db::Variant> &EndValues);
    void ApplyRange();
    void CancelRange();
    bool Ranged() const;

    // Master-detail: the detail shows the records whose active index's
    // leading fields equal the master's fields named in MasterFields.
    db::TDataSource *MasterSource() const { return FMasterLink->DataSource(); }
    void SetMasterSource(db::TDataSource *Value);
    const std::string &MasterFields() const { return FMasterLink->FieldNames(); }
    void SetMasterFields(const std::string &Value) { FMasterLink->SetFieldNames(Value); }
    db::TDataSource *DataSource() const override { return MasterSource(); }
    void GetDetailLinkFields(std::vector<db::TField *> &MasterFields, std::vector<db::TField *> &DetailFields) override;
    // The provider interface (dataset_provider.cpp).
    std::string PSGetTableName() override { return TableName(); }
    std::string PSGetKeyFields() override;
    void PSGetIndexDefs(db::TIndexDefs &IndexDefs) override;
    std::optional<db::TIndexOrder> PSGetDefaultOrder() override;
    // Values for a range over the active index (named ones to their fields,
    // the others to the index's fields in order); none cancels the range.
    void PSSetParams(const db::TParams &AParams) override;
    void PSSetCommandText(const std::string &CommandText) override;
    // While caching updates the master link is parked with the filters.
    void SaveFilterState() override;
    void RestoreFilterState() override;

    // Moves to the record Table stands on; both name the same table.
    void GotoCurrent(TDUVUZOTable &Table);

    // Locks and table facts; each needs an open table except Exists.
    void LockTable();
    void UnlockTable();
    bool TableIsLocked();
    bool RecordIsLocked();
    bool LockSemaphore(std::int32_t Value);
    bool UnlockSemaphore(std::int32_t Value);
    bool Exists();
    std::string FullTableName() const;
    std::int64_t TableSize() const;
    std::int32_t PhysicalRecordCount() const;

    // Maintenance (table_maintenance.cpp) -------------------------------------------------
    // Each works on the open table's cursor or on a temporary one that is
    // closed and freed however the operation ends. The definitions come from
    // FieldDefs and IndexDefs (filled from persistent fields, or from the
    // framework's definitions, when FieldDefs is empty); the primary index
    // goes first and the full-text index is "Sys Text" over the text fields
    // named. Counts beyond what a table stores are refused before anything
    // is built. CreateTable renumbers the fields 1, 2, ...; AlterTable keeps
    // their numbers and numbers new ones (FieldNo 0) after the highest.
    void CreateTable(std::int32_t NewLocaleID, std::uint16_t NewUserMajorVersion, std::uint16_t NewUserMinorVersion,
                     bool NewEncrypted, const std::string &NewPassword, const std::string &NewDescription,
                     std::int32_t NewIndexPageSize, std::int32_t NewBlobBlockSize, std::int32_t NewLastAutoIncValue,
                     const std::string &NewTextIndexFields, const TLocaleStringList *NewTextIndexStopWords,
                     const std::string &NewTextIndexSpaceChars, const std::string &NewTextIndexIncludeChars);
    void AlterTable(std::int32_t NewLocaleID, std::uint16_t NewUserMajorVersion, std::uint16_t NewUserMinorVersion,
                    bool NewEncrypted, const std::string &NewPassword, const std::string &NewDescription,
                    std::int32_t NewIndexPageSize, std::int32_t NewBlobBlockSize, std::int32_t NewLastAutoIncValue,
                    const std::string &NewTextIndexFields, const TLocaleStringList *NewTextIndexStopWords,
                    const std::string &NewTextIndexSpaceChars, const std::string &NewTextIndexIncludeChars,
                    bool SuppressBackups);
    // AddIndex with ixDescending and no DescFields makes every key field
    // descending. On an open table the three work through its cursor, which
    // they leave on the primary index or on its own, at the first record and
    // without a range; the table then goes back to the index IndexName or
    // IndexFieldNames names, wherever that index stands now, with its range
    // and on its record while the index's keys are the same. A name whose
    // index went (the active index deleted, or every index) is cleared: the
    // table shows the primary index from its first record.
    void AddIndex(const std::string &Name, const std::string &Fields, db::TIndexOptions Options,
                  const std::string &DescFields = {}, TIndexCompression Compression = icNone,
                  bool NoKeyStatistics = false);
    void DeleteIndex(const std::string &Name);
    void DeleteAllIndexes();
    void EmptyTable();
    // These need a closed table.
    void DeleteTable();
    void RenameTable(const std::string &NewTableName);
    void OptimizeTable(const std::string &OptimizeIndexName = {}, bool SuppressBackups = false);
    // True when the table is sound (verified) or was mended (repaired).
    bool VerifyTable();
    bool RepairTable(bool ForceIndexRebuild = false);
    void UpgradeTable();
    // An empty database name is the table's own.
    void CopyTable(const std::string &NewDatabaseName, const std::string &NewTableName);

    // What the table's header holds, of a closed table read without opening it.
    std::string VersionNum();
    std::uint16_t UserMajorVersion();
    std::uint16_t UserMinorVersion();
    std::int32_t LocaleID();
    bool Encrypted();
    std::string Password();
    std::string Description();
    double LastUpdated();
    std::int32_t IndexPageSize();
    std::int32_t BlobBlockSize();
    std::int32_t LastAutoIncValue();
    // The full-text index's settings; a closed table is opened shared. The
    // stop-word list is the component's own, overwritten by the next read.
    std::string TextIndexFields();
    const TLocaleStringList &TextIndexStopWords();
    std::string TextIndexSpaceChars();
    std::string TextIndexIncludeChars();

protected:
    TDataCursor *CreateHandle() override;
    void WithTransferCursor(const std::function<void(TDataCursor &)> &Body) override;
    void InternalInitFieldDefs() override;
    void FieldsBound() override;
    void DoOnNewRecord() override;
    bool GetCanModify() const override;
    db::TRecordBuffer KeyBuffer() const override;
    void EndKeyEdit(bool Commit) override;
    // Another database or session may hold another table: the definitions
    // are read again.
    void NamesChanging() override;

private:
    // Key buffer roles.
    enum TKeyIndex { kiLookup = 0, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave };
    struct TKeyBuffer {
        bool Modified;
        std::uint8_t Spare[3];
        std::int32_t FieldCount;
    };
    TKeyBuffer &KeyHeader(int Index);
    std::uint8_t *KeyRecord(int Index);
    void ClearKeyBuffer(int Index);
    void EditKeyBuffer(int Index, bool Clear);
    // Values into a key buffer through the index's fields.
    void SetKeyFields(int Index, const std::vector<db::Variant> &Values);
    db::TField *IndexField(int I) const;
    // The active index's key of a key buffer's record.
    std::vector<std::uint8_t> KeyOf(int Index);
    // True when the cursor's range changed.
    bool ApplyRangeQuietly();
    bool ApplyMasterRange();
    void MasterChanged();
    void MasterDisabled();
    void SetIndex(const std::string &Value, bool FieldsIndex);
    // The index name the cursor takes for a name or a field list.
    std::string ResolveIndexName(TDataCursor &Cursor, const std::string &Value, bool FieldsIndex);
    void FillIndexDefs(TDataCursor &Cursor);
    void FillFieldDefs(TDataCursor &Cursor);
    // Runs Body with the open cursor, or a temporary shared one on the table.
    void WithTableCursor(int Flag, const std::function<void(TDataCursor &)> &Body);
    void CheckOpen() const;
    // Runs Body with a temporary cursor on the table (Exclusive and opened
    // as asked), or with the open dataset's own when UseOwn; flag Flag is
    // held throughout and the temporary cursor freed on every path.
    void WithMaintenanceCursor(int Flag, bool UseOwn, bool Exclusive, bool Open,
                               const std::function<void(TDataCursor &)> &Body);
    // The engine definitions of CreateTable and AlterTable.
    void CreateOrAlter(bool Alter, std::int32_t NewLocaleID, std::uint16_t NewUserMajorVersion,
                       std::uint16_t NewUserMinorVersion, bool NewEncrypted, const std::string &NewPassword,
                       const std::string &NewDescription, std::int32_t NewIndexPageSize, std::int32_t NewBlobBlockSize,
                       std::int32_t NewLastAutoIncValue, const std::string &NewTextIndexFields,
                       const TLocaleStringList *NewTextIndexStopWords, const std::string &NewTextIndexSpaceChars,
                       const std::string &NewTextIndexIncludeChars, bool SuppressBackups);
    void PrepareDefinitions();
    // What the open table shows, kept across index maintenance on its cursor.
    struct TShownPlace {
        TIndexDefinition Index;
        db::TBookmark Bookmark;
        bool Ranged = false;
    };
    TShownPlace ShownPlace();
    void ReturnToNamedIndex(const TShownPlace &Place);
    // Body on the open table's cursor (or a temporary exclusive one), the
    // index definitions out of date afterwards and the open table back on
    // its index however Body ends.
    void MaintainIndexes(const std::function<void(TDataCursor &)> &Body);
    // A header value of the open table's cursor, or of a temporary one that
    // reads the closed table's data file without opening it.
    template <typename T> T ReadHeader(T (TDataCursor::*Getter)()) {
        T value{};
        WithMaintenanceCursor(dbfTable, true, false, false, [&](TDataCursor &cursor) { value = (cursor.*Getter)(); });
        return value;
    }
    TLocaleStringList FTextIndexStopWords;

    bool FStoreDefs = false;
    bool FAddingTableDef = false, FClearingTableDef = false;
    TDUVUZOFieldDefs FFieldDefs{this};
    TDUVUZOIndexDefs FIndexDefs{this};
    std::unique_ptr<db::TMasterDataLink> FMasterLink;
    db::TDataSource *FSaveMasterSource = nullptr;
    std::string FSaveMasterFields;
    bool FExclusive = false, FReadOnly = false;
    bool FFieldsIndex = false;
    std::string FTableName, FIndexName;
    int FKeyIndex = kiLookup;
};

} // namespace engine
