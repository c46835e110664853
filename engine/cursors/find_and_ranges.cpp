// Positioning a cursor by key of its active index (Find and the SQL engine's
// ExactFind and CompareFind), finding records by field values (Locate and the
// index matching it chooses by), and key ranges.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/cursors/filter.h"
#include "engine/cursors/read_unlock_scope.h"
#include "engine/cursors/remote_cursor.h"

namespace engine {

namespace {

// Fields a caller names for Locate and index matching: the most an index
// definition holds.
constexpr int32_t MaxSearchFields = static_cast<int32_t>(MaxKeyFields);

// The node comes back without an owner. LocateCondition either wraps it in a TExpTree at once or
// hangs it with Link under a node that is already in one.
TExpToken *NewNode(TExpTokenType Type, TExpOperator Operator) {
    auto *node = new TExpToken;
    node->FTokenType = Type;
    node->FTokenOperator = Operator;
    return node;
}

void MakeBoolean(TExpToken &Node) {
    Node.FDataType = dtBoolean;
    Node.SetDataSize(BooleanSize);
}

// Sets the links both ways, down from the parent and up from each child. Both children are
// dereferenced, so neither may be null.
void Link(TExpToken &Parent, TExpToken *Left, TExpToken *Right) {
    Parent.FLeftExpToken = Left;
    Parent.FRightExpToken = Right;
    Left->FUpperExpToken = &Parent;
    Right->FUpperExpToken = &Parent;
}

} // namespace

// Keys ----------------------------------------------------------------------------------------

void TDataCursor::BuildSearchKey(bool KeyProvided, const uint8_t *Buffer, uint8_t *Key) const {
    // The whole buffer is cleared first, so the bytes after the key proper are zero whichever way
    // it is filled. With KeyProvided, Buffer is a finished key of at least KeySize() bytes;
    // otherwise it is a record whose field values make up the key.
    std::fill_n(Key, KeyBufferSize, uint8_t{0});
    if (KeyProvided)
        std::memcpy(Key, Buffer, KeySize());
    else
        GetKeyValues(Buffer, Key);
}

int32_t TDataCursor::SearchCompareLength(int32_t FieldCount, int32_t PartialLength) const {
    // Zero fields with no partial length means the whole key, while zero fields with a partial
    // length stays zero: the prefix then lies in the first field. On a three-field index (0, 0)
    // gives 3 whole fields, (0, 4) gives none plus a partial length of 4, and (5, 0) is clamped to
    // 3.
    const int32_t fields = FieldCount == 0 && PartialLength <= 0 ? KeyFieldCount() : FieldCount;
    return FKeyLayout.CompareLength(std::clamp<int32_t>(fields, 0, KeyFieldCount()), std::max(PartialLength, 0));
}

// Seeks by prefix or by whole key and leaves the cursor on a record it has read. Key is changed in
// the prefix case: its tail is filled low. CompareLength tells the caller how many bytes were
// compared, and 0 stands for the whole key, which callers turn into KeySize().
bool TDataCursor::SeekSearchKey(uint8_t *Key, int32_t SearchFieldCount, bool IsSoftSeek, int32_t PartialLength,
                                int32_t &CompareLength) {
    const int32_t fields = std::clamp<int32_t>(SearchFieldCount, 0, KeyFieldCount());
    // On a unique index of three fields, a count of 2 is a prefix search, and so is 0 with a
    // partial length of 4; a count of 3, or 0 without a partial length, seeks the whole key. A
    // non-unique index always goes by prefix, since its keys end in a record ID the caller does
    // not give.
    const bool prefix = (fields > 0 && fields < KeyFieldCount()) || !KeyUnique() || (fields == 0 && PartialLength > 0);
    bool found = false;
    bool moved = true;
    CompareLength = 0;
    if (prefix) {
        // The first key that starts with the wanted bytes: the rest of the
        // key (a non-unique index's record ID too) as low as it goes.
        CompareLength = SearchCompareLength(fields, PartialLength);
        FKeyLayout.FillLow(Key, CompareLength);
        // The seek has to be soft, because the key with its low tail need not exist itself. Its
        // result is ignored for the same reason: only comparing the first CompareLength bytes of
        // the key reached tells whether the prefix is there.
        SearchIndex(Key, true, false);
        found = GetRecordCount() > 0 && FPosition.IsSet() && CompareKeys(FPosition.Key(), Key, CompareLength) == 0;
    } else {
        found = SearchIndex(Key, IsSoftSeek, false);
        // Only a whole-key seek that misses without IsSoftSeek leaves early, before any record is
        // read. A prefix search that misses still goes on and reads the record it reached.
        moved = found || IsSoftSeek;
    }
    if (!moved)
        return false;
    // The record sought is read alone: a look-up reads no neighbours it
    // will not visit. Moving on past records the view hides reads ahead.
    RefreshCurrentRecord(0);
    VerifyCurrentRecord(1);
    if (FEOF) {
        // Past the last key the cursor ends on the last record.
        MoveToLast();
        RefreshCurrentRecord(2);
        VerifyCurrentRecord(2);
    }
    // This was settled from the index key before the record was read and verified, and the steps
    // in between may have moved the cursor. Find and LocateByIndex therefore compare the record
    // itself before they report a match.
    return found;
}

// Find ----------------------------------------------------------------------------------------

bool TDataCursor::Find(bool KeyProvided, const uint8_t *Buffer, int32_t SearchFieldCount, bool IsSoftSeek,
                       int32_t PartialLength, uint8_t *NewRecordBuffer) {
    if (Buffer == nullptr || IsPhysicalNavigation())
        return false;
    TKeyBuffer key;
    if (FRemote) {
        BuildSearchKey(KeyProvided, Buffer, key.data());
        // The key is built on this side, so the remote cursor is handed a key and not a record,
        // whichever of the two the caller gave.
        return FRemote->Find(key.data(), SearchFieldCount, IsSoftSeek, PartialLength, NewRecordBuffer);
    }
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    BuildSearchKey(KeyProvided, Buffer, key.data());
    int32_t compareLength = 0;
    bool found = SeekSearchKey(key.data(), SearchFieldCount, IsSoftSeek, PartialLength, compareLength);
    // The entry read may be another record's by now: the record decides.
    if (found && !IsSoftSeek)
        found = CompareCurrentRecordToKey(key.data(), compareLength == 0 ? KeySize() : compareLength);
    // The buffer is filled on a miss too, with whatever record is current after the seek; the
    // return value alone tells a match. ExactFind and Locate, by contrast, write to it only when
    // they find something.
    if (NewRecordBuffer != nullptr)
        std::memcpy(NewRecordBuffer, FCurrentRecord->Buffer(), size_t(FRecordSize));
    return found;
}

// Seeks the whole key of the record in Buffer. The search works on a local position, and only a
// hit is moved into FPosition, so a miss leaves the cursor's position and flags as they were.
bool TDataCursor::ExactFind(const uint8_t *Buffer, uint8_t *NewRecordBuffer) {
    if (Buffer == nullptr || IsPhysicalNavigation())
        return false;
    std::vector<uint8_t> key(KeyBufferSize);
    BuildSearchKey(false, Buffer, key.data());
    TIndexTree tree = IndexTree();
    TTreePosition reached;
    TTreeRead read = trRestart;
    UntilSettled([&] {
        read = tree.SearchIndexExact(key.data(), reached);
        return read != trRestart;
    });
    if (read != trFound)
        return false;
    // The position is set here directly and not through SearchIndex, so the flags that describe
    // the old place have to be reset along with it.
    FOnSuccessor = false;
    FPosition = std::move(reached);
    FBOF = FEOF = false;
    RefreshCurrentRecord(0);
    if (NewRecordBuffer != nullptr)
        std::memcpy(NewRecordBuffer, FCurrentRecord->Buffer(), size_t(FRecordSize));
    return true;
}

// Goes to the first key not below the wanted one and tells whether it is equal. The cursor moves
// on a miss as well, to the next key or, past the end, to the last record.
bool TDataCursor::CompareFind(const uint8_t *Buffer, int32_t SearchFieldCount) {
    if (Buffer == nullptr || IsPhysicalNavigation())
        return false;
    std::vector<uint8_t> key(KeyBufferSize);
    BuildSearchKey(false, Buffer, key.data());
    const int32_t fields = std::clamp<int32_t>(SearchFieldCount, 0, KeyFieldCount());
    bool found = false;
    if (fields > 0 && fields < KeyFieldCount()) {
        const int32_t length = SearchCompareLength(fields, 0);
        FKeyLayout.FillLow(key.data(), length);
        SearchIndex(key.data(), true, false);
        // After a soft seek only an equal key is not above the wanted one
        // but the last key, reached past every key, which matches nothing.
        found = GetRecordCount() > 0 && FPosition.IsSet() && CompareKeys(FPosition.Key(), key.data(), length) == 0;
    } else {
        found = SearchIndex(key.data(), true, false);
    }
    if (FEOF)
        MoveToLast();
    RefreshCurrentRecord(0);
    return found;
}

// Index matching ------------------------------------------------------------------------------

bool TDataCursor::CompareIndexDefinitions(const TIndexDefinition &FirstIndexDefinition,
                                          const TIndexDefinition &SecondIndexDefinition, bool PartialFieldsMatch,
                                          bool DescendingFieldsMatch) {
    // Tests whether the first definition's fields are the leading fields of the second, in the
    // same order, so the arguments cannot be swapped. With PartialFieldsMatch, fields (3, 5) match
    // an index on (3, 5, 7), but not one on (5, 3) or on (3) alone.
    const TIndexDefinition &first = FirstIndexDefinition;
    const TIndexDefinition &second = SecondIndexDefinition;
    TDataTable &table = OpenTable();
    const int32_t firstCount = std::min<int32_t>(first.KeyFieldCount, MaxSearchFields);
    const int32_t secondCount = std::min<int32_t>(second.KeyFieldCount, MaxSearchFields);
    bool hasString = false;
    // Case sensitivity changes the key order of text only, so it matters below just when a text
    // field is among the first definition's fields. A search on numbers alone can use an index of
    // either kind.
    for (int32_t i = 0; i < firstCount && first.KeyFields[size_t(i)] != 0; ++i) {
        const TFieldDefinition *field = table.GetFieldDefinitionByNumber(first.KeyFields[size_t(i)]);
        hasString = hasString || (field != nullptr && field->DataType == dtString);
    }
    if (!PartialFieldsMatch && firstCount != secondCount)
        return false;
    if (firstCount > secondCount)
        return false;
    if (DescendingFieldsMatch && first.KeyDescending != second.KeyDescending)
        return false;
    if (hasString && first.KeyCaseInsensitive != second.KeyCaseInsensitive)
        return false;
    for (int32_t i = 0; i < firstCount; ++i) {
        if (first.KeyFields[size_t(i)] != second.KeyFields[size_t(i)])
            return false;
        if (DescendingFieldsMatch && first.KeyDescendingFields[size_t(i)] != second.KeyDescendingFields[size_t(i)])
            return false;
    }
    return true;
}

void TDataCursor::CheckLocateFields(int32_t NumberOfFields, std::span<const uint16_t> Fields) {
    // Checked before anything reads Fields by position: the loops over it, and the copy into a
    // definition's KeyFields in IndexAvailableForFields, rely on the count fitting both.
    if (NumberOfFields > MaxSearchFields || NumberOfFields > static_cast<int32_t>(Fields.size()))
        Raise(DUVUZO_OUTOFRANGE, std::to_string(NumberOfFields));
    for (int32_t i = 0; i < NumberOfFields; ++i)
        GetFieldDefinition(Fields[size_t(i)]);
}

bool TDataCursor::IndexAvailableForFields(int32_t NumberOfFields, std::span<const uint16_t> Fields,
                                          bool IsCaseInsensitive, bool MatchDescending, int32_t &AvailableIndexPos) {
    CheckLocateFields(NumberOfFields, Fields);
    TIndexDefinition wanted;
    // A negative count becomes 0 before it is narrowed to a byte; CheckLocateFields has already
    // refused one that is too large.
    wanted.KeyFieldCount = static_cast<uint8_t>(std::max(NumberOfFields, 0));
    std::copy_n(Fields.begin(), wanted.KeyFieldCount, wanted.KeyFields.begin());
    wanted.KeyCaseInsensitive = IsCaseInsensitive;
    TDataTable &table = OpenTable();
    // Positions run up to and including IndexCount(), and the first match wins even if a later
    // index fits more closely. Without a match AvailableIndexPos is left unwritten.
    for (int32_t pos = PrimaryIndexPos; pos <= table.IndexCount(); ++pos) {
        if (CompareIndexDefinitions(wanted, table.GetIndexDefinition(pos), true, MatchDescending)) {
            AvailableIndexPos = pos;
            return true;
        }
    }
    return false;
}

// Locate --------------------------------------------------------------------------------------

TExpTree TDataCursor::LocateCondition(int32_t NumberOfFields, std::span<const uint16_t> Fields,
                                      const uint8_t *RecordBuffer, bool IsCaseInsensitive, int32_t LastPartialLength) {
    // Builds one comparison per field and joins them to the left: three fields give ((a = x AND b
    // = y) AND c = z). Without fields the tree is empty, a case Locate turns away before it gets
    // here.
    CheckLocateFields(NumberOfFields, Fields);
    TExpTree tree;
    for (int32_t i = 0; i < NumberOfFields; ++i) {
        const uint16_t number = Fields[size_t(i)];
        const TFieldDefinition &definition = *GetFieldDefinition(number);
        TExpTree compare(NewNode(etCOMPARE, eoEQ));
        MakeBoolean(*compare);
        compare->FTokenLiteral = "=";
        compare->FCaseInsensitive = IsCaseInsensitive;
        // A partial length counts for the last field only, and only if that is text. It is capped
        // at the field's size: 30 asked of a field of size 20 compares 20.
        if (i == NumberOfFields - 1 && definition.DataType == dtString && LastPartialLength > 0)
            compare->FPartialLength = std::min<int32_t>(LastPartialLength, definition.DataSize);

        TExpToken *field = NewNode(etFIELD, eoNOTDEFINED);
        TExpToken *constant = NewNode(etCONST, eoNOTDEFINED);
        // Linked before they are filled in, so that both nodes hang in the comparison's tree if a
        // later step throws.
        Link(*compare, field, constant);
        for (TExpToken *node : {field, constant}) {
            node->FDataType = definition.DataType;
            node->FSubType = definition.SubType;
            node->FDataDecimals = definition.Decimals;
            node->SetDataSize(definition.DataSize);
        }
        field->FFieldName = definition.FieldName;
        field->FTokenLiteral = definition.FieldName;
        field->FFieldNumber = number;
        // The record's value, read as an expression reads a field.
        constant->FFieldNumber = number;
        GetExpressionFieldValue(RecordBuffer, constant);
        // The field number was lent to the node for the read alone. It goes back to 0 so that the
        // node stands for a fixed value and not for a field of the record being tested.
        constant->FFieldNumber = 0;
        constant->SetDataSize(definition.DataSize);
        if (constant->FIsNull)
            constant->FTokenLiteral = "NULL";

        if (!tree) {
            tree = std::move(compare);
            continue;
        }
        TExpTree both(NewNode(etBINARY, eoAND));
        MakeBoolean(*both);
        both->FTokenLiteral = "AND";
        // Both trees are released into the new AND node, which must be linked before it replaces
        // tree; from then on the whole condition hangs from that one root.
        Link(*both, tree.release(), compare.release());
        tree = std::move(both);
    }
    return tree;
}

bool TDataCursor::LocateByIndex(int32_t Pos, int32_t NumberOfFields, const uint8_t *RecordBuffer,
                                int32_t LastPartialLength) {
    const uint8_t active = FIndexPos;
    const int32_t partial = std::max(LastPartialLength, 0);
    // With a partial length the last field is not whole, so it is not counted: two fields and a
    // partial length of 3 seek one whole field and 3 of the second. One field with a partial
    // length gives 0, which SeekSearchKey takes as a prefix of the first field.
    const int32_t fields = partial != 0 ? NumberOfFields - 1 : NumberOfFields;
    std::vector<uint8_t> key(KeyBufferSize);
    int32_t compareLength = 0;
    if (Pos == active) {
        BuildSearchKey(false, RecordBuffer, key.data());
        const bool found = SeekSearchKey(key.data(), fields, partial != 0, partial, compareLength);
        return found && CompareCurrentRecordToKey(key.data(), compareLength == 0 ? KeySize() : compareLength);
    }

    // Another index for the search: the cursor's place is kept in case it
    // misses, as a near record in that index's order means nothing here.
    const TTreePosition savedPosition = FPosition;
    const int32_t savedNumber = FCurRecordNumber;
    const bool savedBOF = FBOF, savedEOF = FEOF, savedSuccessor = FOnSuccessor;
    const bool savedFilters = FFiltersInEffect;
    auto switchBack = [&] {
        SelectIndex(active);
        FFiltersInEffect = savedFilters;
        RefreshRangeAndFilters();
    };
    // Runs only after switchBack: the saved position belongs to the active index, and selecting an
    // index or refreshing the range could disturb a position restored too early.
    auto stayPut = [&] {
        FPosition = savedPosition;
        FCurRecordNumber = savedNumber;
        FBOF = savedBOF;
        FEOF = savedEOF;
        FOnSuccessor = savedSuccessor;
    };
    bool found = false;
    int32_t number = 0;
    try {
        SelectIndex(Pos);
        RecomputeFilterState();
        RefreshRangeAndFilters();
        BuildSearchKey(false, RecordBuffer, key.data());
        found = SeekSearchKey(key.data(), fields, partial != 0, partial, compareLength) &&
                CompareCurrentRecordToKey(key.data(), compareLength == 0 ? KeySize() : compareLength);
        // Taken while the cursor still stands in the searched index. In physical navigation this
        // number is all that leads back to the record once the index is switched.
        number = GetPhysicalRecordNumber();
    } catch (...) {
        switchBack();
        stayPut();
        throw;
    }
    switchBack();
    if (found) {
        // The record found, in the active order.
        if (IsPhysicalNavigation()) {
            FPosition.Clear();
            SeekPhysicalRecord(number);
            found = FCurRecordNumber == number;
        } else {
            // The key comes from the record just found, so FCurrentRecord must still hold it here:
            // nothing between the seek and this line may read another record. The comparison
            // afterwards catches an entry that is not in the active index, where the soft seek
            // stops on a different key.
            std::vector<uint8_t> activeKey(KeyBufferSize);
            BuildSearchKey(false, FCurrentRecord->Buffer(), activeKey.data());
            SearchIndex(activeKey.data(), true, false);
            found = FPosition.IsSet() && CompareKeys(FPosition.Key(), activeKey.data(), KeySize()) == 0;
        }
    }
    // This covers a record that was found by the other index but could not be reached in the
    // active order. The record buffer is read again either way, as the search has replaced its
    // contents.
    if (!found)
        stayPut();
    RefreshCurrentRecord(0);
    return found;
}

bool TDataCursor::Locate(int32_t NumberOfFields, std::span<const uint16_t> Fields, const uint8_t *RecordBuffer,
                         bool IsCaseInsensitive, int32_t LastPartialLength, uint8_t *NewRecordBuffer) {
    if (RecordBuffer == nullptr || NumberOfFields <= 0)
        return false;
    CheckLocateFields(NumberOfFields, Fields);
    if (FRemote)
        return FRemote->Locate(NumberOfFields, Fields, RecordBuffer, IsCaseInsensitive, LastPartialLength,
                               NewRecordBuffer);
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    int32_t pos = 0;
    // A range is a pair of keys of the active index and has no meaning in another one. While a
    // range is in effect, only the active index may serve the search; otherwise the filter does
    // it.
    const bool indexed = IndexAvailableForFields(NumberOfFields, Fields, IsCaseInsensitive, false, pos) &&
                         (!FRangeInEffect || pos == FIndexPos);
    if (!indexed)
        return LocateByFilter(NumberOfFields, Fields, RecordBuffer, IsCaseInsensitive, LastPartialLength,
                              NewRecordBuffer);
    const bool found = LocateByIndex(pos, NumberOfFields, RecordBuffer, LastPartialLength);
    if (found && NewRecordBuffer != nullptr)
        std::memcpy(NewRecordBuffer, FCurrentRecord->Buffer(), size_t(FRecordSize));
    return found;
}

bool TDataCursor::LocateByFilter(int32_t NumberOfFields, std::span<const uint16_t> Fields, const uint8_t *RecordBuffer,
                                 bool IsCaseInsensitive, int32_t LastPartialLength, uint8_t *NewRecordBuffer) {
    std::vector<uint8_t> bookmark(static_cast<size_t>(GetBookmarkSize()));
    GetBookmark(bookmark);
    // Finds the first match in the active order by putting the condition on the cursor as a
    // temporary filter and moving to the first record it lets through. AddFilter is given the
    // released tree, so the condition is no longer held here.
    TExpTree condition = LocateCondition(NumberOfFields, Fields, RecordBuffer, IsCaseInsensitive, LastPartialLength);
    TFilter *filter = nullptr;
    AddFilter(0, nullptr, condition.release(), true, {}, true, true, IsCaseInsensitive, false, filter);
    // The search's filter goes however the search ends.
    struct TDropScope {
        TDataCursor &Cursor;
        // A reference to the caller's pointer and not a copy: once the normal path has exchanged
        // it for null, the destructor sees that and does not drop the filter again. An exception
        // must not leave the destructor, which may be running because of another one.
        TFilter *&Filter;
        ~TDropScope() {
            if (Filter == nullptr)
                return;
            try {
                Cursor.DropFilter(std::exchange(Filter, nullptr));
            } catch (...) {
                // The filter is out of the list before anything can fail.
            }
        }
    } drop{*this, filter};
    ActivateFilter(filter);
    bool found = false;
    if (GetRecordCount() > 0) {
        FBOF = false;
        FEOF = false;
        MoveToFirst();
        RefreshCurrentRecord(1);
        VerifyCurrentRecord(1);
        // The count is asked again because verifying may have run through all records without a
        // match; the flags then show that the cursor ran off an end.
        found = GetRecordCount() > 0 && !(FBOF || FEOF) && GetPhysicalRecordNumber() > 0;
    }
    // Dropped before the bookmark is restored, so that the way back to the old record is not
    // subject to the search's own condition.
    DropFilter(std::exchange(filter, nullptr));
    if (!found) {
        SetToBookmark(bookmark, true, true);
        return false;
    }
    if (NewRecordBuffer != nullptr)
        std::memcpy(NewRecordBuffer, FCurrentRecord->Buffer(), size_t(FRecordSize));
    return true;
}

// Ranges --------------------------------------------------------------------------------------

void TDataCursor::MakeRangeBound(bool KeysProvided, const uint8_t *Buffer, int32_t FieldCount, bool High,
                                 std::array<uint8_t, KeyBufferSize> &Bound) const {
    // Physical navigation has no keys, so there the bound stays all zero.
    Bound.fill(0);
    if (IsPhysicalNavigation())
        return;
    // No bound: everything that way.
    if (Buffer == nullptr) {
        High ? FKeyLayout.FillHigh(Bound.data(), 0) : FKeyLayout.FillLow(Bound.data(), 0);
        return;
    }
    BuildSearchKey(KeysProvided, Buffer, Bound.data());
    const int32_t fields = std::clamp<int32_t>(FieldCount, 0, KeyFieldCount());
    // The part of the key not given is filled low for the start and high for the end. On a
    // three-field index, the same record at both ends with a field count of 1 spans every key that
    // shares its first field. On a non-unique index this holds with all fields given too, so that
    // duplicates with any record ID fall inside.
    if ((fields > 0 && fields < KeyFieldCount()) || !KeyUnique()) {
        const int32_t from = SearchCompareLength(fields, 0);
        High ? FKeyLayout.FillHigh(Bound.data(), from) : FKeyLayout.FillLow(Bound.data(), from);
    }
}

void TDataCursor::SetRange(bool KeysProvided, const uint8_t *BeginBuffer, int32_t BeginFieldCount,
                           const uint8_t *EndBuffer, int32_t EndFieldCount) {
    if (FRemote) {
        // Keys travel built: the server takes them as given.
        TRangeKeys &keys = RangeKeys();
        MakeRangeBound(KeysProvided, BeginBuffer, BeginFieldCount, false, keys.Begin);
        MakeRangeBound(KeysProvided, EndBuffer, EndFieldCount, true, keys.End);
        return FRemote->SetRange(keys.Begin.data(), BeginFieldCount, keys.End.data(), EndFieldCount);
    }
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    TRangeKeys &keys = RangeKeys();
    MakeRangeBound(KeysProvided, BeginBuffer, BeginFieldCount, false, keys.Begin);
    MakeRangeBound(KeysProvided, EndBuffer, EndFieldCount, true, keys.End);
    FRangeInEffect = true;
    // The order matters: the keys and the flag are set first, the mark of the former range is
    // dropped, the range is worked out anew, and only then is the cursor repositioned within it.
    ForgetRangeMark();
    RefreshRangeAndFilters();
    RepositionCurrentRecord();
}

void TDataCursor::ResetRange() {
    if (FRemote)
        return FRemote->ResetRange();
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    // The range has to be gone before the refresh, and the cursor is repositioned last, against
    // the new state.
    ClearRange();
    RefreshRangeAndFilters();
    RepositionCurrentRecord();
}

} // namespace engine
