// One filter of a cursor: a condition tree or a callback, and the bitmap of
// the records that pass it. The bitmap is computed by a walk over the tree
// that answers what the indexes can with key ranges and evaluates the rest
// record by record, combining bitmaps with AND, OR and NOT.
#pragma once

#include <cstdint>
#include <string>

#include "engine/cursors/data_cursor.h"

namespace engine {

class TFilter {
public:
    // A callback filter when CallbackFilterFunction is set; otherwise the
    // tree (owned when FreeTokens) rated by the cursor's optimiser and its
    // AND chains reordered, cheapest first. A remote cursor's filter is
    // rated by the server (SetRemote).
    TFilter(TDataCursor &Owner, const char *Expression, TExpToken *NextToken, bool FreeTokens, bool UseExisting,
            bool CalculateCosts, TCallbackClientData ClientFilterData, pFilterFunction CallbackFilterFunction);
    ~TFilter();
    TFilter(const TFilter &) = delete;
    TFilter &operator=(const TFilter &) = delete;

    void Activate() { FIsActive = true; }
    void Deactivate() { FIsActive = false; }
    bool IsActive() const { return FIsActive; }
    bool IsCallbackFilter() const { return FIsCallbackFilter; }
    // The server's handle of the filter of a remote cursor.
    int32_t RemoteID() const { return FRemoteID; }
    void SetRemoteID(int32_t Value) { FRemoteID = Value; }
    // The server's handle and its rating of a remote expression filter.
    void SetRemote(int32_t RemoteID, TOptimizeLevel Level) {
        FRemoteID = RemoteID;
        FOptimizeLevel = Level;
    }
    // A callback filter's verdict on a record, asked with its client data.
    bool CallbackVerdict(int32_t RecordSize, const uint8_t *RecordBuffer, int32_t RecordNum) const {
        return FCallbackFunction && FCallbackFunction(FClientData, RecordSize, RecordBuffer, RecordNum);
    }
    bool UseExistingBitmaps() const { return FUseExistingBitmaps; }
    bool Rewritten() const { return FRewritten; }
    TOptimizeLevel OptimizeLevel() const { return FOptimizeLevel; }
    // The tree rated again after its constants were changed in place: a
    // rating holds for the values it was made with (a text too long for
    // its column has no keys to answer it, a shorter one has).
    void RateAgain();
    const std::string &FilterExpr() const { return FFilterExpr; }
    TExpToken *FilterTokens() const { return FFilterTokens; }
    TRecordsBitmap &FilterBitmap() { return FFilterBitmap; }
    // When the whole condition is one key range of an index (Code >= 10 AND
    // Code < 20), that index and the range's lowest and highest keys: no
    // record the filter passes has a key of that index outside them, so a
    // cursor stepping along the index need not look further. False
    // otherwise.
    bool KeyBounds(uint8_t &IndexPos, const uint8_t *&Low, const uint8_t *&High) const;

    // Computes the bitmap, which the caller has sized and preset: all set
    // under eoNOTDEFINED, the earlier filters' survivors under eoAND.
    void Update(TExpOperator UpperOperator);
    // Whether Update under eoNOTDEFINED writes every bit of the bitmap
    // without reading it (a key range's records, a scan of every record),
    // so that the caller need not preset it.
    bool UpdateWritesEveryBit() const;
    // The record's bit from its evaluation; whether it passes.
    bool VerifyRecord(int32_t RecordToVerify, const uint8_t *RecordBuffer);
    void UpdateRecord(int32_t RecordToUpdate, const uint8_t *RecordBuffer) {
        VerifyRecord(RecordToUpdate, RecordBuffer);
    }
    void DeleteRecord(int32_t RecordDeleted);
    // The parameter constants evaluated again against another record.
    void ResetFilterExpression(const uint8_t *RecordBuffer, TCallbackClientData ClientData,
                               const pEvaluateFieldCallback &FieldCallback, int32_t LocaleID);

private:
    void BuildBitmap(TRecordsBitmap &Bitmap, TExpToken *Node, TExpOperator UpperOperator);
    void BuildCompareBitmap(TRecordsBitmap &Bitmap, TExpOperator Operator, int32_t PartialLength,
                            const TExpToken *Constant, const TExpToken &Column);
    void BuildBetweenBitmap(TRecordsBitmap &Bitmap, const TExpToken &Node, const TExpToken *Lower,
                            const TExpToken *Upper, const TExpToken &Column);
    bool BuildRangeOfBoth(TRecordsBitmap &Bitmap, const TExpToken &Node);
    // Keeps Low and High of the active index as the filter's key bounds
    // when Node is its whole condition.
    void NoteKeyBounds(const TExpToken &Node, const uint8_t *Low, const uint8_t *High);
    // A TEXTSEARCH comparison from the full-text index.
    void BuildTextSearchBitmap(TRecordsBitmap &Bitmap, const TExpToken &Node, TExpOperator UpperOperator);
    // The records of one key range of the active index.
    void RangeBitmap(TRecordsBitmap &Bitmap, TExpOperator Operator, const TFieldDefinition &Field, uint8_t *Low,
                     bool IsNull, bool KeepNulls, int32_t PartialLength);
    void ScanRecords(TRecordsBitmap &Bitmap, TExpToken *Node, TExpOperator UpperOperator);
    void ClearDeletedRecords(TRecordsBitmap &Bitmap);

    TDataCursor &FDataCursor;
    bool FFreeFilterTokens = false;
    std::string FFilterExpr;
    TExpToken *FFilterTokens = nullptr;
    TCallbackClientData FClientData = 0;
    pFilterFunction FCallbackFunction;
    TRecordsBitmap FFilterBitmap;
    bool FIsActive = false;
    bool FIsCallbackFilter = false;
    int32_t FRemoteID = 0;
    TOptimizeLevel FOptimizeLevel = olNone;
    bool FCalculateCosts = false;
    bool FUseExistingBitmaps = false;
    bool FRewritten = false;
    // See KeyBounds; set by the bitmap's build.
    bool FHasKeyBounds = false;
    uint8_t FBoundsIndexPos = 0;
    std::vector<uint8_t> FBoundsLow, FBoundsHigh;
};

} // namespace engine
