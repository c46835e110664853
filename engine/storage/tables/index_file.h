// The index file of a table: the 512-byte index header, the 32 index
// definitions, then pages of the table's index page size, all through the
// block cache. It creates and opens the file with its version and signature
// checks, writes header and definitions (each enciphered as one run when the
// table is encrypted), adds and deletes index definitions with their
// errors, keeps the root-page and free-page pointers, and checks and
// repairs the header. The trees over the pages are the cursor's.
//
// Every open also checks what sizes buffers and walks, with header checks
// or without: at most 30 secondary indexes, at most 128 key fields and a key
// size within the limits of the page size at every position in use, and
// root and data-root pointers inside the file. A header that fails is
// refused as corrupt (8961).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/storage/buffered_file.h"
#include "engine/storage/tables/index_definition_slots.h"
#include "engine/storage/tables/index_header.h"
#include "engine/storage/tables/table_file_owner.h"

namespace engine {

class TDataFile;
class TPage;
struct TFieldDefinition;

class TIndexFile final : public TBufferedFile {
public:
    // The page size, encryption and field definitions come from the table's
    // data file, which is open first.
    TIndexFile(TTableFileOwner &Owner, TDataFile &DataFile);
    ~TIndexFile() override;

    TTableFileOwner &Owner() const { return FOwner; }
    bool Encrypted() const;
    std::string GetProperFileName() override { return FOwner.TableName(); }

    // Opens with the checks above; on failure the file is closed again.
    void OpenFile() override;
    // An empty header of the current version and no definitions; the
    // creator adds the indexes and writes header and definitions.
    void CreateFile() override;
    void CloseFile() override;

    std::unique_ptr<TBuffer> CreateBuffer() override;
    [[noreturn]] void RaiseCorruptError() override;
    void CheckFileLimits() override;
    void IncIOBlocksUsed() override;
    int32_t GetMaxBuffers() override;
    int32_t GetDefaultReadAheadBuffers() override { return 1; }
    int32_t GetIOBlockSize() override;
    int32_t GetBufferSize() override;
    int64_t GetHeaderSize() override { return IndexFileHeaderSize; }
    int32_t GetIOBlocksUsed() override;
    int32_t GetLastUpdateStamp() override { return FHeader.UpdateStamp; }
    int32_t GetMRUBuffers() override { return 2; }
    int32_t GetBufferExpand() override { return 4; }
    void ReadHeader() override;
    bool WriteHeader(bool ForceHeader) override;
    void UpdateHeaderStamp() override;
    // Cuts every page off and empties the pointers; definitions stay.
    void ClearHeader() override;
    // Empties the pointers alone: no page is in use, while the file keeps
    // its pages until it is cut.
    void ResetHeader();
    // The first rule the header and definitions break raises 8961.
    void CheckHeader() override;
    // Reports every fault through the cursor's log and, unless VerifyOnly,
    // fixes it; true when nothing was wrong. Never raises for a bad header.
    bool RepairHeader(TCacheCursor *DataCursor, bool VerifyOnly) override;
    bool CheckForChanges() override;

    const TIndexHeader &Header() const { return FHeader; }
    void GetHeader(TIndexHeader &Header) const { Header = FHeader; }
    // A table of a remote session: the header and definitions the server
    // sent. They pass the checks of an open (8961 otherwise, and nothing
    // changes).
    void SetRemoteInfo(const TIndexHeader &Header, const std::array<TIndexDefinition, IndexPositions> &Definitions);
    bool IsDirty() const { return FHeader.IsDirty; }
    bool IndexesAreDirty() const { return FIndexesAreDirty; }

    // Positions 0..31; another position raises 9487.
    int32_t GetRootPageNumber(int32_t IndexPos) const;
    void SetRootPageNumber(int32_t IndexPos, int32_t Value);
    int32_t GetDataRootPageNumber(int32_t IndexPos) const;
    void SetDataRootPageNumber(int32_t IndexPos, int32_t Value);
    // The page a new page takes: the head of the free chain, else a new
    // page at the end.
    int32_t GetNextFreePageNumber() const;
    void SetNextFreePageNumber(int32_t Value);
    // 0, or a page of the file.
    bool IsValidPageNumber(int32_t PageNumber) const;

    // Takes the head of the free chain (or a new page at the end), makes its
    // right link the new head and initialises it for the index at
    // DefinitionPos; the page is fetched for the caller, who puts it back.
    // A head that is not a free page (one with keys, or a link outside the
    // file) is refused as corrupt rather than handed out over live keys.
    // False, with no page, when the fetch saw another process's change.
    bool AllocatePage(TCacheCursor *DataCursor, int32_t DefinitionPos, TPage *&Page);
    // Empties a fetched page and puts it at the head of the free chain.
    void ReleasePage(TPage &Page);

    uint8_t IndexCount() const { return FHeader.IndexCount; }
    void SetIndexCount(uint8_t Value);
    // The primary index is the one on RecordID a table gets when it declares
    // none.
    bool AutoPrimaryIndex() const;

    // Definitions ---------------------------------------------------------------
    void ReadIndexDefinitions();
    // Writes positions 0..IndexCount and 31 when forced or changed; true
    // when written.
    bool WriteIndexDefinitions(bool Force);
    // The definition itself, not a copy. Positions 0..31.
    TIndexDefinition &GetIndexDefinition(int32_t IndexPos);
    const TIndexDefinition &GetIndexDefinition(int32_t IndexPos) const;
    // Moves with every change the definitions may have had (see
    // TIndexDefinitionSlots).
    uint64_t DefinitionsGeneration() const { return FIndexDefinitions.Generation(); }
    // Takes the layout and name of Buffer; the foreign-key attributes and
    // RemoveIndex stay; the position's root page is emptied.
    void SetIndexDefinition(int32_t IndexPos, const TIndexDefinition &Buffer);
    // Takes only the name and the key fields with their directions.
    void UpdateIndexDefinition(int32_t IndexPos, const TIndexDefinition &Buffer);
    // Each raises its error before anything changes: a primary index over a
    // declared one 9993, too many indexes or key fields 9487, no name 10010,
    // a name that is no identifier 10022, a name in use 10027, a BLOB key
    // field 12292.
    void AddPrimaryIndex(const TIndexDefinition &NewIndexDefinition);
    void AddSecondaryIndex(const TIndexDefinition &NewIndexDefinition);
    // With AdjustIndexDefinitions a secondary index leaves its position and
    // those after it move down; otherwise the index is emptied (the primary
    // index becomes the automatic one). The caller frees its pages. A
    // position that holds no index raises 9487.
    void DeleteIndex(int32_t IndexPos, bool AdjustIndexDefinitions);
    // Whether a position 0..IndexCount has the name, without regard to case.
    bool IndexExists(std::string_view NewName) const;

    // Raises an error of this file's table.
    [[noreturn]] void Raise(uint16_t ErrorCode);

protected:
    // The header as an undo scope found it (see TBufferedFile).
    void KeepHeader() override { FKeptHeader = FHeader; }
    void RestoreHeader() override;
    void ForgetHeader() override { FKeptHeader.reset(); }

private:
    void MarkHeaderDirty() { FHeader.IsDirty = true; }
    void CheckPosition(int32_t IndexPos) const;
    // The stored sizes and pointers that size buffers and walks.
    void CheckStoredLayout();
    // Raises Code naming the table, the index and a field.
    [[noreturn]] void RaiseIndexError(uint16_t Code, const std::string &IndexName,
                                      const std::string &FieldName = "") const;
    // A key field of Definition whose data-file field is a BLOB: 12292.
    void RefuseBlobKeyFields(const TIndexDefinition &Definition, const std::string &IndexName);
    // The largest bytes a key's fields may take at this page size.
    int32_t MaxKeyFieldBytes() const;
    // The data file's definition of a key field, nullptr when none.
    const TFieldDefinition *KeyFieldDefinition(uint16_t FieldNum) const;
    bool SecondaryNameTaken(std::string_view Name, int32_t Except) const;

    TTableFileOwner &FOwner;
    TDataFile &FDataFile;
    TIndexHeader FHeader;
    std::optional<TIndexHeader> FKeptHeader;
    bool FIndexesAreDirty = false;
    TIndexDefinitionSlots FIndexDefinitions;
};

} // namespace engine
