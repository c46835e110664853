// A filter that is one value's equality on an indexed column (a statement's
// WHERE Code = ? or WHERE BarCode = ? executed again and again): the
// bitmap, key list and reposition of a filter's activation done with one
// descent of the column's index and without the filter's build layers, each
// left as the general path leaves it. On the active index, unique and of
// one field, the descent's entry is the cursor's place too; on another
// index, a value a few records hold is looked up there and the key list and
// the place come from those records. The index chosen for the column and its
// layout are kept from one look-up to the next while the table's index
// definitions stand.
#include <array>
#include <chrono>
#include <cstring>
#include <memory>

#include "engine/cursors/data_cursor.h"
#include "engine/cursors/filter.h"
#include "engine/cursors/index_page_store.h"
#include "engine/storage/os/os_layer.h"
#include "engine/storage/tables/field_definition.h"
#include "engine/storage/tables/record.h"

namespace engine {

namespace {

// The constant of Column = constant when that is the filter's whole tree,
// in the form the bitmap's build answers from the column's index; nullptr
// otherwise.
const TExpToken *EqualityConstant(const TExpToken *Root, const TExpToken *&Column) {
    if (Root == nullptr || Root->FOptimizeLevel == olNone || Root->FTokenOperator != eoEQ || Root->FCaseInsensitive)
        return nullptr;
    if (Root->FTokenType != etBINARY && !(Root->FTokenType == etCOMPARE && Root->FPartialLength == 0))
        return nullptr;
    const TExpToken *left = Root->FLeftExpToken, *right = Root->FRightExpToken;
    if (left == nullptr || left->FTokenType != etFIELD || left->FSourceObject != nullptr)
        return nullptr;
    if (right == nullptr || right->FTokenType != etCONST || right->FIsNull || right->FInvalidValue)
        return nullptr;
    Column = left;
    return right;
}

} // namespace

bool TDataCursor::ActivateKeyLookup(TFilter &Filter) {
    if (FRangeInEffect || !FFiltersInEffect || FCachedUpdates || FEditLock != 0 || IsPhysicalNavigation() ||
        Filter.IsCallbackFilter() || !Filter.IsActive())
        return false;
    // The only filter in effect: none narrows it, none is built after it.
    for (const auto &filter : FFilters)
        if (filter->IsActive() && filter.get() != &Filter)
            return false;
    uint8_t boundsIndex = 0;
    const uint8_t *boundsLow = nullptr, *boundsHigh = nullptr;
    if (Filter.KeyBounds(boundsIndex, boundsLow, boundsHigh))
        return false;
    const TExpToken *column = nullptr;
    const TExpToken *constant = EqualityConstant(Filter.FilterTokens(), column);
    if (constant == nullptr || column->FFieldNumber == 0 || column->FFieldNumber > GetPhysicalFieldCount())
        return false;
    // The index the general build would walk for the column.
    const int32_t lookupPos = LookupIndexFor(column->FFieldNumber);
    const int32_t slots = PhysicalRecordsUsed();
    if (lookupPos < 0 || slots <= 0)
        return false;
    const TFieldDefinition &field = *GetPhysicalFieldDefinition(column->FFieldNumber);
    if (lookupPos != FIndexPos)
        return ActivateOtherKeyLookup(Filter, lookupPos, field, *constant, slots);
    if (!KeyUnique() || KeyFieldCount() != 1)
        return false;
    const auto start = OsCoarseSteadyNow();
    const int32_t size = KeySize();
    TKeyBuffer key, high;
    if (!EqualityRange(FKeyLayout, field, *constant, key, high) || CompareKeys(key.data(), high.data(), size) != 0)
        return false;
    // The entry at or after the key, as the range's walk starts from.
    TIndexTree tree = IndexTree();
    TTreePosition reached = SparePosition();
    bool found = false;
    UntilSettled([&] {
        reached.Clear();
        const TTreeRead read = FirstNotBelow(tree, key.data(), reached);
        found = read == trFound && CompareKeys(reached.Key(), key.data(), size) == 0;
        return read != trRestart;
    });
    const int32_t number = found ? reached.RecordNumber() : 0;
    // An entry for a slot the bitmap has none for (added since, or a
    // damaged entry) is the walk's to judge.
    if (found && (number < 1 || number > slots)) {
        FSparePosition = std::move(reached);
        return false;
    }
    TRecordsBitmap &bitmap = Filter.FilterBitmap();
    bitmap.SetNumOfBits(slots);
    bitmap.ClearBits();
    if (found)
        bitmap.SetBit(number);
    NoteFilterBuilt(start);
    // The general path's next steps take the walk's entry as their own.
    const auto keepWalk = [&] {
        TWalkedRange &walked = FWalkedRange;
        walked.Kept = found;
        if (!found)
            return;
        walked.IndexPos = FIndexPos;
        walked.Low.assign(key.data(), key.data() + size);
        walked.High.assign(high.data(), high.data() + size);
        walked.Keys.assign(reached.Key(), reached.Key() + size);
        walked.Numbers.assign(1, number);
        FSparePosition = std::move(walked.First);
        walked.First = std::move(reached);
    };
    if (!found || !WantsFilterKeys()) {
        keepWalk();
        BuildFilterKeys();
        RepositionCurrentRecord();
        return true;
    }
    // The key list: the record's own key, as read from its slot.
    FreeFilterKeys();
    TKeyBuffer recordKey;
    TRecord *record = FetchSlot(number);
    const bool live = record->Status() != rsDeleted;
    if (live)
        GetKeyValues(record->Buffer(), recordKey.data());
    PutRecord(record);
    FFilterKeys.Reset(size_t(size));
    if (live)
        FFilterKeys.Append(recordKey.data());
    FFilterKeyIndexPos = FIndexPos;
    FFilterKeyPos = 0;
    if (!live || CompareKeys(recordKey.data(), reached.Key(), size) != 0 || !FPosition.IsSet() ||
        FPosition.IndexPos() != FIndexPos) {
        keepWalk();
        RepositionCurrentRecord();
        return true;
    }
    RepositionOnLookedUp(reached);
    return true;
}

bool TDataCursor::ActivateOtherKeyLookup(TFilter &Filter, int32_t LookupPos, const TFieldDefinition &Field,
                                         const TExpToken &Constant, int32_t Slots) {
    const auto start = OsCoarseSteadyNow();
    // A look-up finds a few records; past these many the general build's
    // walk, which keeps what it meets, is the better one.
    constexpr size_t mostFound = 8;
    std::array<int32_t, mostFound> numbers{};
    size_t found = 0;
    {
        // The walk is of the look-up's index through its own layout and
        // pages: the active index is left as it is.
        TDataTable &table = OpenTable();
        TKeyLayout &layout = LookupLayoutFor(table, LookupPos);
        const int32_t size = layout.KeySize();
        TKeyBuffer key, high;
        if (!EqualityRange(layout, Field, Constant, key, high))
            return false;
        TTablePageStore pages(table, this, LookupPos);
        TIndexTree tree(pages, layout);
        bool many = false;
        UntilSettled([&] {
            // Read in place on the leaf the descent reaches, which holds the
            // whole answer but where it goes on into a neighbour.
            const TTreeRead read = tree.ReadKeyRange(key.data(), high.data(), numbers.data(), mostFound, found);
            many = found > mostFound;
            if (read != trNotFound)
                return read != trRestart;
            TTreePosition reached = SparePosition();
            found = 0;
            many = false;
            TTreeRead step = FirstNotBelow(tree, key.data(), reached);
            for (; step == trFound && layout.CompareKeys(reached.Key(), high.data(), size) <= 0;
                 step = tree.Next(reached)) {
                if (found == mostFound) {
                    many = true;
                    break;
                }
                numbers[found++] = reached.RecordNumber();
            }
            FSparePosition = std::move(reached);
            return many || step != trRestart;
        });
        if (many)
            return false;
    }
    // An entry for a slot the bitmap has none for (added since, or a
    // damaged entry) is the walk's to judge.
    for (size_t i = 0; i < found; ++i)
        if (numbers[i] < 1 || numbers[i] > Slots)
            return false;
    TRecordsBitmap &bitmap = Filter.FilterBitmap();
    bitmap.SetNumOfBits(Slots);
    bitmap.ClearBits();
    for (size_t i = 0; i < found; ++i)
        bitmap.SetBit(numbers[i]);
    NoteFilterBuilt(start);
    // The walk was of another index than the active one: the key list and
    // the place come from the records, as after the general build.
    BuildFilterKeys();
    // The one record found is the view's one key. The reposition below, or
    // the view's first read, stands on it by key and record without its
    // leaf, which is read only for a move that needs it: a hit would
    // otherwise read a leaf of this index that the cursor's own walk never
    // touched, and a hit after a hit did so to find the old place again.
    TWalkedRange &walked = FWalkedRange;
    const bool one = found == 1 && FFilterKeys.size() == 1;
    if (one) {
        TTreePosition first = SparePosition();
        first.TakeUnread(FFilterKeys[0].data(), uint16_t(KeySize()), numbers[0], FIndexPos);
        FSparePosition = std::move(walked.First);
        walked.First = std::move(first);
        walked.IndexPos = FIndexPos;
        walked.FirstStands = true;
    }
    RepositionCurrentRecord();
    // A place the cursor stands on already, its own, needs no other.
    if (one && FPosition.IsSet() && walked.FirstStands) {
        walked.First.Clear();
        walked.FirstStands = false;
    }
    // Of several, the first key's entry is sought now, under the hold the
    // records were read in, for the view's first read.
    if (!one && !FPosition.IsSet() && !FFilterKeys.empty()) {
        TTreePosition first = SparePosition();
        TTreeRead read = trRestart;
        TIndexTree tree = IndexTree();
        UntilSettled([&] {
            read = tree.SeekKey(FFilterKeys[0].data(), first);
            return read != trRestart;
        });
        FSparePosition = std::move(walked.First);
        walked.First = std::move(first);
        if (read != trFound)
            walked.First.Clear();
        walked.IndexPos = FIndexPos;
        walked.FirstStands = walked.First.IsSet();
    }
    return true;
}

int32_t TDataCursor::LookupIndexFor(uint16_t FieldNum) {
    TKeptLookup &kept = FKeptLookup;
    const uint64_t mark = OpenTable().IndexDefinitionsMark();
    if (kept.ChoiceMark != mark || kept.FieldNum != FieldNum) {
        kept.ChoiceMark = 0;
        kept.Pos = IndexForFields(FieldNum, false, false);
        kept.FieldNum = FieldNum;
        kept.ChoiceMark = mark;
    }
    return kept.Pos;
}

TKeyLayout &TDataCursor::LookupLayoutFor(TDataTable &Table, int32_t LookupPos) {
    if (!FLookupLayout)
        FLookupLayout = std::make_unique<TKeyLayout>();
    TKeyLayout &layout = *FLookupLayout;
    TKeptLookup &kept = FKeptLookup;
    const uint64_t mark = Table.IndexDefinitionsMark();
    if (kept.LayoutMark != mark || layout.IndexPos() != LookupPos || layout.LocaleID() != Table.LocaleID()) {
        // A load that fails leaves the layout empty and unmarked.
        kept.LayoutMark = 0;
        layout.Load(Table, LookupPos);
        kept.LayoutMark = mark;
    }
    return layout;
}

bool TDataCursor::EqualityRange(const TKeyLayout &Layout, const TFieldDefinition &Field, const TExpToken &Constant,
                                TKeyBuffer &Key, TKeyBuffer &High) const {
    const int32_t size = Layout.KeySize();
    ConstantToKey(Layout, Field, &Constant, Key.data());
    // The value's key to itself; a non-unique index's record-ID suffix
    // from the lowest to the highest.
    std::memcpy(High.data(), Key.data(), size_t(size));
    const int32_t from = GetFieldKeySize(Field) + 1;
    PadKey(Layout, Key.data(), from, false);
    PadKey(Layout, High.data(), from, true);
    return Key.data()[0] == 1 && Layout.CompareKeys(Key.data(), High.data(), size) <= 0;
}

void TDataCursor::NoteFilterBuilt(std::chrono::steady_clock::time_point Start) {
    FFilterExecutionTime = std::chrono::duration<double>(OsCoarseSteadyNow() - Start).count();
    CombineFilterBitmaps();
}

void TDataCursor::RepositionOnLookedUp(TTreePosition &Reached) {
    const int32_t size = KeySize();
    TKeyBuffer oldKey;
    std::memcpy(oldKey.data(), FPosition.Key(), size_t(size));
    // Found again in the one-key list: on its key, at EOF when that lies
    // below the old one; a cursor before the first (after the last) record
    // stays there.
    const bool wasBOF = FBOF, wasEOF = FEOF;
    const bool below = CompareKeys(FFilterKeys[0].data(), oldKey.data(), size) < 0;
    FOnSuccessor = false;
    FBOF = false;
    FEOF = false;
    FFilterKeyPos = 0;
    KeepPosition(Reached);
    if (below)
        FEOF = true;
    if (!(FBOF && FEOF)) {
        FBOF = FBOF || wasBOF;
        FEOF = FEOF || wasEOF;
    }
    const TCurrentRead before = CurrentReadMoment();
    RefreshCurrentRecord(0);
    VerifyCurrentRecord(0);
    NoteCurrentRead(before);
    if (!FBOF && !FEOF)
        FOnSuccessor = FPosition.IsSet() && CompareKeys(FPosition.Key(), oldKey.data(), size) > 0;
}

} // namespace engine
