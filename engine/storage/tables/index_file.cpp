/*
 * Keeps the index side of a table: a header with page pointers, an area of index definitions, and
 * the pages that the cache in TBufferedFile handles through the overrides here. Page size and
 * encryption come from the data file, so that has to be ready first. Opening reads the header,
 * then the definitions its index count calls for, and checks both before the buffers are set up.
 * Later changes are made in memory and noted separately for the header and for the definitions.
 * Pages are numbered from 1 and 0 means none; freed pages form a chain that allocation draws on
 * before it extends the file.
 */
#include "engine/storage/tables/index_file.h"

#include <algorithm>
#include <vector>

#include "engine/storage/data_engine.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/index_page.h"
#include "engine/storage/tables/open_guard.h"
#include "engine/storage/tables/stamped_header.h"
#include "engine/storage/text/char_sets.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/case_map.h"

namespace engine {

TIndexFile::TIndexFile(TTableFileOwner &Owner, TDataFile &DataFile)
    : TBufferedFile(Owner), FOwner(Owner), FDataFile(DataFile) {}

TIndexFile::~TIndexFile() {
    // Qualified because a virtual call made in a destructor does not reach a more derived
    // override; the name says which version runs.
    TIndexFile::CloseFile();
}

void TIndexFile::Raise(uint16_t ErrorCode) {
    RaiseFileError(ErrorCode);
}

// Has to leave by an exception: callers go on after it without a return of their own.
// AddSecondaryIndex, for one, reads name[0] right after refusing an empty name.
void TIndexFile::RaiseIndexError(uint16_t Code, const std::string &IndexName, const std::string &FieldName) const {
    DataEngine().RaiseError(Code, {.DatabaseName = FOwner.ProperDataDirectoryName(),
                                   .TableName = FOwner.TableName(),
                                   .FieldName = FieldName,
                                   .IndexName = IndexName});
}

// The index file has no setting of its own: its header and definitions are enciphered exactly when
// the data file says so.
bool TIndexFile::Encrypted() const {
    return FDataFile.Encrypted();
}

// Life of the file -------------------------------------------------------------------

void TIndexFile::OpenFile() {
    if (IsOpen())
        return;
    TBufferedFile::OpenFile();
    // Covers the steps below: a raise leaves before guard.Opened() is reached, and only that call
    // marks the opening as complete.
    TOpenGuard guard(*this);
    FHeader = {};
    FIndexDefinitions.Clear();
    // Checked before anything is read, since the block size, the buffer size and the key limit all
    // derive from it.
    if (!IsValidIndexPageSize(FDataFile.IndexPageSize()))
        Raise(DUVUZO_HEADERCORRUPT);
    ReadHeader();
    if (uint16_t error = TableVersionError(DataEngine(), FHeader.VersionNum, FHeader.FileSignature))
        Raise(error);
    // ReadIndexDefinitions would cap a larger count and carry on, so a damaged count has to be
    // refused here.
    if (FHeader.IndexCount > MaxSecondaryIndexes)
        Raise(DUVUZO_HEADERCORRUPT);
    ReadIndexDefinitions();
    CheckStoredLayout();
    InitializeBuffers();
    guard.Opened();
}

// Takes over a header and definitions handed in by the caller instead of reading them from the
// file. Either both are taken, or the layout check raises and both old values are back before the
// exception goes on.
void TIndexFile::SetRemoteInfo(const TIndexHeader &Header,
                               const std::array<TIndexDefinition, IndexPositions> &Definitions) {
    if (Header.IndexCount > MaxSecondaryIndexes)
        Raise(DUVUZO_HEADERCORRUPT);
    // CheckStoredLayout looks at the members, so the new values have to be in place before they
    // can be checked. These copies are the way back.
    TIndexHeader keptHeader = FHeader;
    const TIndexDefinitionSlots::TAll keptDefinitions = FIndexDefinitions.All();
    FHeader = Header;
    FIndexDefinitions.Assign(Definitions);
    try {
        CheckStoredLayout();
    } catch (...) {
        FHeader = keptHeader;
        FIndexDefinitions.Assign(keptDefinitions);
        throw;
    }
    // What was just taken over is not a local change, so neither part is left waiting to be
    // written.
    FHeader.IsDirty = false;
    FIndexesAreDirty = false;
}

// Needs the header and the definitions loaded. With IndexCount 2 it covers the primary at 0, the
// secondary indexes at 1 and 2, and FullTextIndexPos; the unused positions between are skipped.
void TIndexFile::CheckStoredLayout() {
    // A key larger than the page allows would size the cursor's key buffer
    // and every entry past what a page can hold; a root or data root outside
    // the file would be fetched as a new, empty page at its end.
    for (int32_t p = 0; p < static_cast<int32_t>(IndexPositions); ++p) {
        if (p > FHeader.IndexCount && p != FullTextIndexPos)
            continue;
        const TIndexDefinition &d = FIndexDefinitions[size_t(p)];
        // A key that is not unique carries a record ID suffix, which is allowed on top of the
        // bytes for the key fields.
        const int32_t limit = MaxKeyFieldBytes() + (d.KeyUnique ? 0 : RecordIDSuffixSize);
        if (d.KeyFieldCount > MaxKeyFields || d.KeySize > limit)
            Raise(DUVUZO_HEADERCORRUPT);
        // A root of 0 passes: it stands for an index that has no page yet.
        if (!IsValidPageNumber(FHeader.RootPages[size_t(p)]) || !IsValidPageNumber(FHeader.DataRootPages[size_t(p)]))
            Raise(DUVUZO_HEADERCORRUPT);
    }
}

void TIndexFile::CreateFile() {
    TBufferedFile::CreateFile();
    FHeader = {};
    FIndexDefinitions.Clear();
    FHeader.VersionNum = CurrentTableVersion;
    FHeader.FileSignature = DataEngine().SignatureDigest();
    // The next page to be made is number 1, so the file holds none yet.
    FHeader.NextEndingPage = 1;
    FHeader.IsDirty = true;
}

void TIndexFile::CloseFile() {
    // Emptied in place, so a reference taken earlier still points at a live definition, now an
    // empty one.
    FIndexDefinitions.Clear();
    TBufferedFile::CloseFile();
}

// The cache's view --------------------------------------------------------------------

std::unique_ptr<TBuffer> TIndexFile::CreateBuffer() {
    return std::make_unique<TPage>(*this);
}

void TIndexFile::RaiseCorruptError() {
    Raise(DUVUZO_INDEXCORRUPT);
}

void TIndexFile::CheckFileLimits() {
    // A file exactly at the maximum still passes.
    if (GetFileSize() > DataEngine().MaximumFileSize())
        Raise(DUVUZO_TABLEFULL);
}

void TIndexFile::IncIOBlocksUsed() {
    // The addition wraps instead of overflowing. Should the number turn negative,
    // IsValidPageNumber accepts nothing but 0.
    FHeader.NextEndingPage = AddWrapping(FHeader.NextEndingPage, 1);
    MarkHeaderDirty();
}

int32_t TIndexFile::GetMaxBuffers() {
    TDataEngine &engine = DataEngine();
    return BudgetedBufferCount(engine.MaxIndexBufferSize(), engine.MaxIndexBufferCount(), GetBufferSize());
}

int32_t TIndexFile::GetIOBlockSize() {
    return FDataFile.IndexPageSize();
}

int32_t TIndexFile::GetBufferSize() {
    // A buffer holds the page without its header, so the budget in GetMaxBuffers is counted on
    // this smaller size.
    return FDataFile.IndexPageSize() - static_cast<int32_t>(PageHeaderSize);
}

int32_t TIndexFile::GetIOBlocksUsed() {
    // NextEndingPage 8 means pages 1 to 7, so 7 blocks. Widening to 64 bits before the subtraction
    // keeps the smallest 32-bit value from overflowing, and a zero or negative number comes out as
    // 0.
    return static_cast<int32_t>(std::max<int64_t>(int64_t(FHeader.NextEndingPage) - 1, 0));
}

// Header ----------------------------------------------------------------------------------

void TIndexFile::ReadHeader() {
    ReadEncipheredHeader<IndexHeaderSize>(*this, FOwner, Encrypted(), FHeader, DecodeIndexHeader);
}

bool TIndexFile::WriteHeader(bool ForceHeader) {
    return WriteEncipheredHeader<IndexHeaderSize>(*this, FOwner, Encrypted(), FHeader, EncodeIndexHeader, ForceHeader);
}

void TIndexFile::RestoreHeader() {
    // Only the header is put back; the definitions and FIndexesAreDirty are not touched.
    PutBackHeader(FHeader, FKeptHeader);
}

void TIndexFile::UpdateHeaderStamp() {
    StampHeader(FOwner, FHeader);
}

void TIndexFile::ClearHeader() {
    TBufferedFile::ClearHeader();
    ResetHeader();
}

// Empties the indexes without dropping them: roots and free chain go, while IndexCount, the
// signature and the definitions stay. Once NextEndingPage is back at 1 no old page number is
// valid, so the page pointers have to go to 0 along with it.
void TIndexFile::ResetHeader() {
    FHeader.VersionNum = CurrentTableVersion;
    FHeader.UpdateStamp = 0;
    FHeader.NextEndingPage = 1;
    FHeader.NextFreePage = 0;
    FHeader.RootPages = {};
    FHeader.DataRootPages = {};
    FHeader.IsDirty = true;
}

// Reads over FHeader, so header changes held only in memory are replaced whatever the result. The
// stamps are compared for being different, not for being later, so one that ResetHeader put back
// to 0 counts as a change too.
bool TIndexFile::CheckForChanges() {
    int32_t stamp = FHeader.UpdateStamp;
    ReadHeader();
    return stamp != FHeader.UpdateStamp;
}

// Pointers ---------------------------------------------------------------------------------

void TIndexFile::CheckPosition(int32_t IndexPos) const {
    // The bound is the number of positions, not of indexes: an unused position passes and reads as
    // an empty definition.
    if (IndexPos < 0 || IndexPos >= static_cast<int32_t>(IndexPositions))
        RaiseIndexError(DUVUZO_INDEXLIMIT, "");
}

int32_t TIndexFile::GetRootPageNumber(int32_t IndexPos) const {
    CheckPosition(IndexPos);
    return FHeader.RootPages[size_t(IndexPos)];
}

void TIndexFile::SetRootPageNumber(int32_t IndexPos, int32_t Value) {
    CheckPosition(IndexPos);
    // An unchanged root does not mark the header as changed.
    if (FHeader.RootPages[size_t(IndexPos)] == Value)
        return;
    FHeader.RootPages[size_t(IndexPos)] = Value;
    MarkHeaderDirty();
}

int32_t TIndexFile::GetDataRootPageNumber(int32_t IndexPos) const {
    CheckPosition(IndexPos);
    return FHeader.DataRootPages[size_t(IndexPos)];
}

void TIndexFile::SetDataRootPageNumber(int32_t IndexPos, int32_t Value) {
    CheckPosition(IndexPos);
    if (FHeader.DataRootPages[size_t(IndexPos)] == Value)
        return;
    FHeader.DataRootPages[size_t(IndexPos)] = Value;
    MarkHeaderDirty();
}

int32_t TIndexFile::GetNextFreePageNumber() const {
    // The head of the free chain or, when the chain is empty, the number just past the last page.
    // With NextEndingPage 8 and nothing free this is 8, which IsValidPageNumber does not accept
    // yet.
    return FHeader.NextFreePage != 0 ? FHeader.NextFreePage : FHeader.NextEndingPage;
}

void TIndexFile::SetNextFreePageNumber(int32_t Value) {
    if (FHeader.NextFreePage == Value)
        return;
    FHeader.NextFreePage = Value;
    MarkHeaderDirty();
}

bool TIndexFile::IsValidPageNumber(int32_t PageNumber) const {
    // With 1 or less there are no pages, and only 0, meaning none, passes. With NextEndingPage 8
    // the numbers 0 to 7 pass.
    if (FHeader.NextEndingPage <= 1)
        return PageNumber == 0;
    return PageNumber >= 0 && int64_t(PageNumber) < int64_t(FHeader.NextEndingPage);
}

// Hands out the head of the free chain or else a new page at the end of the file. On false, Page
// is null and the free chain has not moved.
bool TIndexFile::AllocatePage(TCacheCursor *DataCursor, int32_t DefinitionPos, TPage *&Page) {
    Page = nullptr;
    const int32_t number = GetNextFreePageNumber();
    const bool fromChain = FHeader.NextFreePage != 0;
    TBuffer *buffer = nullptr;
    if (!GetBuffer(DataCursor, DefinitionPos, number, false, 0, buffer))
        return false;
    auto *page = static_cast<TPage *>(buffer);
    // A free page must look the way ReleasePage left it: no keys, and a link to another page of
    // the file or 0. A page linked to itself would stay at the head and be handed out again and
    // again.
    if (fromChain &&
        (page->NumberOfKeys() != 0 || page->RightNumber() == number || !IsValidPageNumber(page->RightNumber()))) {
        // Given back before the raise, because Page is still null and the caller could not return
        // the buffer itself.
        PutBuffer(page);
        RaiseCorruptError();
    }
    // The link has to be read before Initialize, while the page still carries it. For a page past
    // the end the head is already 0, so nothing changes.
    SetNextFreePageNumber(fromChain ? page->RightNumber() : 0);
    // A page past the end comes from the cache already initialised for
    // DefinitionPos; a free one still holds its old contents.
    if (fromChain)
        page->Initialize(DefinitionPos);
    page->SetIsDirty(true);
    Page = page;
    return true;
}

// Puts the page at the front of the chain, so the last one freed is the first one reused. With 5
// at the head, releasing 7 links 7 to 5 and makes 7 the head.
void TIndexFile::ReleasePage(TPage &Page) {
    const int32_t head = GetNextFreePageNumber();
    Page.SetNumberOfKeys(0);
    // For an empty chain GetNextFreePageNumber answers NextEndingPage. Storing that would link to
    // a page that does not exist, so the chain ends in 0 instead.
    Page.SetRightNumber(head == FHeader.NextEndingPage ? 0 : head);
    SetNextFreePageNumber(Page.Number());
}

void TIndexFile::SetIndexCount(uint8_t Value) {
    if (Value > MaxSecondaryIndexes)
        Raise(DUVUZO_INDEXLIMIT);
    if (FHeader.IndexCount == Value)
        return;
    FHeader.IndexCount = Value;
    MarkHeaderDirty();
}

bool TIndexFile::AutoPrimaryIndex() const {
    // Recognised by the first key field alone, so a declared primary key that starts with the
    // record ID counts as automatic too.
    return FIndexDefinitions[PrimaryIndexPos].KeyFields[0] == RecordIDKeyField;
}

// Definitions ------------------------------------------------------------------------------

void TIndexFile::ReadIndexDefinitions() {
    FIndexDefinitions.Clear();
    const int32_t last = std::min<int32_t>(FHeader.IndexCount, MaxSecondaryIndexes);
    // Position 0 is the primary index, so IndexCount 2 means three definitions. The header
    // therefore has to be read first.
    const size_t used = size_t(last + 1) * IndexDefinitionSize;
    constexpr int64_t textAt = IndexHeaderSize + int64_t(FullTextIndexPos) * int64_t(IndexDefinitionSize);
    std::vector<uint8_t> area;
    const uint8_t *text = nullptr;
    if (Encrypted()) {
        // The area is enciphered as one run: it is read and deciphered whole.
        area.resize(IndexDefinitionAreaSize);
        ReadAt(IndexHeaderSize, area.data(), static_cast<int32_t>(area.size()), false);
        FOwner.Decrypt(area.data(), static_cast<uint32_t>(area.size()));
        text = area.data() + (textAt - int64_t(IndexHeaderSize));
    } else {
        // Only the positions in use and the full-text one, which ends the
        // area: the 24 KB between are not read.
        area.resize(used + IndexDefinitionSize);
        ReadAt(IndexHeaderSize, area.data(), static_cast<int32_t>(used), false);
        // Placed right behind the definitions in use: with three of them it is the fourth in
        // memory, though the last in the file.
        ReadAt(textAt, area.data() + used, static_cast<int32_t>(IndexDefinitionSize), false);
        text = area.data() + used;
    }
    for (int32_t p = 0; p <= last; ++p)
        DecodeIndexDefinition(area.data() + size_t(p) * IndexDefinitionSize, FIndexDefinitions[size_t(p)]);
    DecodeIndexDefinition(text, FIndexDefinitions[FullTextIndexPos]);
    FIndexesAreDirty = false;
}

// Writes the whole area, with unused positions left as zeros. Returns false, with nothing written,
// when there is neither a change nor Force.
bool TIndexFile::WriteIndexDefinitions(bool Force) {
    if (!Force && !FIndexesAreDirty)
        return false;
    std::vector<uint8_t> area(IndexDefinitionAreaSize, 0);
    const int32_t last = std::min<int32_t>(FHeader.IndexCount, MaxSecondaryIndexes);
    for (int32_t p = 0; p <= last; ++p)
        EncodeIndexDefinition(FIndexDefinitions[size_t(p)], area.data() + size_t(p) * IndexDefinitionSize);
    EncodeIndexDefinition(FIndexDefinitions[FullTextIndexPos],
                          area.data() + size_t(FullTextIndexPos) * IndexDefinitionSize);
    if (Encrypted())
        FOwner.Encrypt(area.data(), static_cast<uint32_t>(area.size()));
    WriteAt(IndexHeaderSize, area.data(), static_cast<int32_t>(area.size()));
    if (FOwner.ForceBufferFlush())
        Flush();
    // Cleared last, so a write that throws leaves the definitions marked for another try.
    FIndexesAreDirty = false;
    return true;
}

// Even for a caller that only reads, this overload makes a missing definition and moves the
// generation, so whatever was derived from the definitions is taken again. The const overload does
// neither.
TIndexDefinition &TIndexFile::GetIndexDefinition(int32_t IndexPos) {
    CheckPosition(IndexPos);
    return FIndexDefinitions[size_t(IndexPos)];
}

const TIndexDefinition &TIndexFile::GetIndexDefinition(int32_t IndexPos) const {
    CheckPosition(IndexPos);
    return FIndexDefinitions[size_t(IndexPos)];
}

// Replaces the definition and leaves its index without a root, since a tree built for the old key
// layout cannot serve the new one.
void TIndexFile::SetIndexDefinition(int32_t IndexPos, const TIndexDefinition &Buffer) {
    TIndexDefinition &d = GetIndexDefinition(IndexPos);
    d.IndexName = Buffer.IndexName.substr(0, MaxIndexNameLength);
    d.KeySize = Buffer.KeySize;
    d.KeyDescending = Buffer.KeyDescending;
    d.KeyCaseInsensitive = Buffer.KeyCaseInsensitive;
    d.KeyUnique = Buffer.KeyUnique;
    d.KeyCompressionType = Buffer.KeyCompressionType;
    d.NoKeyStatistics = Buffer.NoKeyStatistics;
    d.KeyFieldCount = Buffer.KeyFieldCount;
    d.KeyFields = Buffer.KeyFields;
    d.KeyDescendingFields = Buffer.KeyDescendingFields;
    d.IndexChanged = false;
    SetRootPageNumber(IndexPos, 0);
    // SetRootPageNumber marks the header only when the root changes; this covers a root that was 0
    // already.
    MarkHeaderDirty();
    FIndexesAreDirty = true;
}

// Unlike SetIndexDefinition this keeps the root, the key size and the key options, so the existing
// tree stays in use. It suits a new name or renumbered fields, not a change in how keys are built.
void TIndexFile::UpdateIndexDefinition(int32_t IndexPos, const TIndexDefinition &Buffer) {
    TIndexDefinition &d = GetIndexDefinition(IndexPos);
    d.IndexName = Buffer.IndexName.substr(0, MaxIndexNameLength);
    d.KeyFields = Buffer.KeyFields;
    d.KeyDescendingFields = Buffer.KeyDescendingFields;
    FIndexesAreDirty = true;
}

const TFieldDefinition *TIndexFile::KeyFieldDefinition(uint16_t FieldNum) const {
    return FieldNum == 0 ? nullptr : FDataFile.GetFieldDefinitionByNumber(FieldNum);
}

void TIndexFile::RefuseBlobKeyFields(const TIndexDefinition &Definition, const std::string &IndexName) {
    // Capped because the count comes from the caller and may exceed MaxKeyFields. A field number
    // without a definition, such as 0, is passed over.
    for (size_t i = 0; i < std::min<size_t>(Definition.KeyFieldCount, MaxKeyFields); ++i) {
        const TFieldDefinition *field = KeyFieldDefinition(Definition.KeyFields[i]);
        if (field != nullptr && field->DataType == dtBlob)
            RaiseIndexError(DUVUZO_SEARCHCOLREQD, IndexName, field->FieldName);
    }
}

int32_t TIndexFile::MaxKeyFieldBytes() const {
    // A third of the page after its header, so the field bytes of three keys fit in one page. With
    // 3000 bytes left the limit is 1000, or MaxKeyLength if that is smaller.
    return std::min<int32_t>(MaxKeyLength, (FDataFile.IndexPageSize() - static_cast<int32_t>(PageHeaderSize)) / 3);
}

// Only the stored names are trimmed here; the caller trims Name. Except leaves out one position,
// and -1 leaves out none because the positions start at 1.
bool TIndexFile::SecondaryNameTaken(std::string_view Name, int32_t Except) const {
    for (int32_t p = 1; p <= std::min<int32_t>(FHeader.IndexCount, MaxSecondaryIndexes); ++p)
        if (p != Except && rtl::SameTextCp1252(Name, rtl::TrimControls(FIndexDefinitions[size_t(p)].IndexName)))
            return true;
    return false;
}

void TIndexFile::AddPrimaryIndex(const TIndexDefinition &NewIndexDefinition) {
    TIndexDefinition &primary = FIndexDefinitions[PrimaryIndexPos];
    // A primary key can be set where there is none or where the automatic one stands in; a
    // declared one has to be deleted first.
    if (primary.KeySize != 0 && !AutoPrimaryIndex())
        RaiseIndexError(DUVUZO_PRIMARYKEYREDEFINE, "");
    if (NewIndexDefinition.KeyFieldCount > MaxKeyFields)
        RaiseIndexError(DUVUZO_INDEXLIMIT, "");
    RefuseBlobKeyFields(NewIndexDefinition, "");
    primary.IndexName.clear();
    primary.KeySize = NewIndexDefinition.KeySize;
    primary.KeyDescending = NewIndexDefinition.KeyDescending;
    primary.KeyCaseInsensitive = NewIndexDefinition.KeyCaseInsensitive;
    primary.KeyCompressionType = NewIndexDefinition.KeyCompressionType;
    primary.NoKeyStatistics = NewIndexDefinition.NoKeyStatistics;
    primary.KeyFieldCount = NewIndexDefinition.KeyFieldCount;
    primary.KeyFields = NewIndexDefinition.KeyFields;
    primary.KeyDescendingFields = NewIndexDefinition.KeyDescendingFields;
    // Forced on whatever the caller passed, since a primary key allows no duplicates.
    primary.KeyUnique = true;
    FHeader.RootPages[PrimaryIndexPos] = 0;
    FHeader.DataRootPages[PrimaryIndexPos] = 0;
    MarkHeaderDirty();
    FIndexesAreDirty = true;
}

void TIndexFile::AddSecondaryIndex(const TIndexDefinition &NewIndexDefinition) {
    const std::string &name = NewIndexDefinition.IndexName;
    if (FHeader.IndexCount >= MaxSecondaryIndexes || NewIndexDefinition.KeyFieldCount > MaxKeyFields)
        RaiseIndexError(DUVUZO_INDEXLIMIT, name);
    if (name.empty())
        RaiseIndexError(DUVUZO_INDEXNAMEREQUIRED, name);
    if (!IsIdentStartChar(name[0]))
        RaiseIndexError(DUVUZO_INVALIDINDEXNAME, name);
    // Compared as it will be stored: names that differ only past their
    // 60th character would be one name on disk.
    const std::string stored = name.substr(0, MaxIndexNameLength);
    if (SecondaryNameTaken(rtl::TrimControls(stored), -1))
        RaiseIndexError(DUVUZO_INDEXEXISTS, name);
    RefuseBlobKeyFields(NewIndexDefinition, name);
    // The refusals all come before this, so a raise leaves the count and the definitions as they
    // were. The primary index holds position 0, so the raised count is itself the new position:
    // after two secondary indexes the third goes to 3.
    const size_t position = ++FHeader.IndexCount;
    TIndexDefinition &d = FIndexDefinitions[position];
    d = NewIndexDefinition;
    d.IndexName = stored;
    FHeader.RootPages[position] = 0;
    FHeader.DataRootPages[position] = 0;
    MarkHeaderDirty();
    FIndexesAreDirty = true;
}

void TIndexFile::DeleteIndex(int32_t IndexPos, bool AdjustIndexDefinitions) {
    // Removing a position past the last index would count the indexes
    // below zero.
    if (IndexPos != FullTextIndexPos && (IndexPos < 0 || IndexPos > FHeader.IndexCount))
        Raise(DUVUZO_INDEXLIMIT);
    if (AdjustIndexDefinitions && IndexPos >= 1 && IndexPos <= MaxSecondaryIndexes) {
        // Closes the gap: with four secondary indexes, deleting 2 moves 3 to 2 and 4 to 3. A
        // definition and its two page pointers have to move together, or an index would read pages
        // built for another.
        for (size_t p = size_t(IndexPos); p < size_t(MaxSecondaryIndexes); ++p) {
            FIndexDefinitions[p] = FIndexDefinitions[p + 1];
            FHeader.RootPages[p] = FHeader.RootPages[p + 1];
            FHeader.DataRootPages[p] = FHeader.DataRootPages[p + 1];
        }
        FIndexDefinitions[MaxSecondaryIndexes] = {};
        FHeader.RootPages[MaxSecondaryIndexes] = 0;
        FHeader.DataRootPages[MaxSecondaryIndexes] = 0;
        --FHeader.IndexCount;
    } else if (IndexPos > 0 || !AutoPrimaryIndex()) {
        // Without closing the gap a secondary index keeps its definition and loses its root. A
        // declared primary key falls back to the automatic one, so the table is not left without a
        // primary index; an automatic one never gets here.
        FHeader.RootPages[size_t(IndexPos)] = 0;
        if (IndexPos == PrimaryIndexPos)
            FIndexDefinitions[PrimaryIndexPos] = MakeAutoPrimaryIndexDefinition();
    }
    MarkHeaderDirty();
    FIndexesAreDirty = true;
}

bool TIndexFile::IndexExists(std::string_view NewName) const {
    // Starts at 0, unlike SecondaryNameTaken, so an empty name matches a primary index whose name
    // AddPrimaryIndex cleared. Stored names are compared untrimmed, and the full-text position is
    // not looked at.
    for (int32_t p = 0; p <= std::min<int32_t>(FHeader.IndexCount, MaxSecondaryIndexes); ++p)
        if (rtl::SameTextCp1252(NewName, FIndexDefinitions[size_t(p)].IndexName))
            return true;
    return false;
}

} // namespace engine
