// Changed BLOB values written back when their record is posted: new
// signatures, the values stored into their chains of blocks (the chain's
// blocks used again before new ones are taken), and the chains' first
// blocks put into the record. Everything goes through the table's cache:
// the record change's flush writes it, its undo scope takes it back.
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "engine/cursors/blob_chain.h"
#include "engine/cursors/data_cursor.h"

namespace engine {

bool TDataCursor::FieldNamesBlob(int32_t Reference, const TBlobHandles::TOpenBlob &Open) {
    return Reference == -Open.Handle || (Reference > 0 && Reference == Open.Buffer->BlockNumber());
}

void TDataCursor::CopyBlobBlocks(const uint8_t *SourceRecordBuffer, uint8_t *DestRecordBuffer, bool UsePhysicalFields) {
    ForEachBlobField(UsePhysicalFields, [&](uint16_t, const TFieldDefinition &Field) {
        const size_t at = Field.Offset + BlobReferenceOffset;
        std::memmove(DestRecordBuffer + at, SourceRecordBuffer + at, BlobReferenceBytes);
    });
}

void TDataCursor::UpdateBlobBlocks(uint8_t *RecordBuffer, bool ReuseBlockNumbers, bool UsePhysicalFields) {
    for (size_t pos = 0; pos < FBlobBuffers.Count(); ++pos) {
        const TBlobHandles::TOpenBlob &open = FBlobBuffers.At(pos);
        TBlobBuffer &blob = *open.Buffer;
        if (blob.OpenMode() == bmCopy)
            continue;
        const TFieldDefinition &field = *FieldDefinitionFor(open.FieldNum, UsePhysicalFields);
        if (field.DataType != dtBlob || field.ExpressionField)
            continue;
        const int32_t reference = BlobReferenceIn(field, RecordBuffer);
        if (!ReuseBlockNumbers || blob.BlockNumber() != 0) {
            if (FieldNamesBlob(reference, open))
                PutBlobReference(open.FieldNum, RecordBuffer, UsePhysicalFields, blob.BlockNumber(), false);
        } else if (reference > 0 && blob.IsDirty()) {
            // The chain the record's slot holds is written over rather than
            // left behind.
            blob.SetBlockNumber(reference);
        }
    }
}

void TDataCursor::UpdateBlobSignatures(uint8_t *RecordBuffer, bool UsePhysicalFields) {
    for (size_t pos = 0; pos < FBlobBuffers.Count(); ++pos) {
        const TBlobHandles::TOpenBlob &open = FBlobBuffers.At(pos);
        TBlobBuffer &blob = *open.Buffer;
        if (!blob.IsDirty() || blob.OpenMode() == bmCopy)
            continue;
        const TFieldDefinition &field = *FieldDefinitionFor(open.FieldNum, UsePhysicalFields);
        const bool named = field.DataType == dtBlob && !field.ExpressionField &&
                           FieldNamesBlob(BlobReferenceIn(field, RecordBuffer), open);
        blob.SetSignature(NextBlobSignature());
        if (named)
            PutBlobSignature(open.FieldNum, RecordBuffer, blob.Signature(), UsePhysicalFields);
    }
}

bool TDataCursor::WriteBlobBuffers() {
    std::vector<TBlobBuffer *> changed;
    for (size_t pos = 0; pos < FBlobBuffers.Count(); ++pos) {
        TBlobBuffer *blob = FBlobBuffers.At(pos).Buffer.get();
        if (blob->IsDirty() && blob->OpenMode() != bmCopy)
            changed.push_back(blob);
    }
    // Checked before anything is written: the values of one record, each
    // with a chain of its own (two written into one would leave one lost).
    std::set<int32_t> chains;
    for (const TBlobBuffer *blob : changed)
        if (blob->RecordNumber() != changed.front()->RecordNumber() ||
            (blob->BlockNumber() != 0 && !chains.insert(blob->BlockNumber()).second))
            Raise(DUVUZO_MEMOCORRUPT);
    for (TBlobBuffer *blob : changed) {
        if (blob->Size() <= 0)
            ClearBlobChain(*blob);
        else
            WriteBlobChain(*blob);
    }
    return !changed.empty();
}

bool TDataCursor::FetchFirstChainBlock(TBlockRef &Block, int32_t Number) {
    if (Number < 1 || Number > PhysicalBlocksUsed())
        Raise(DUVUZO_MEMOCORRUPT);
    return Block.Fetch(Number, 1);
}

void TDataCursor::WriteBlobChain(TBlobBuffer &Buffer) {
    // The stored form is compressed from a copy: the buffer keeps its bytes.
    const uint8_t *bytes = Buffer.Buffer();
    int64_t size = Buffer.Size();
    std::unique_ptr<TBlobBuffer> packed;
    const TFieldDefinition *field = Buffer.FieldDefinition();
    if (field != nullptr && field->Compression > 0 && size > 0) {
        packed = std::make_unique<TBlobBuffer>(DataEngine(), this);
        packed->SetFieldDefinition(field);
        packed->SetSize(static_cast<int32_t>(size));
        std::memcpy(packed->Buffer(), bytes, static_cast<size_t>(size));
        packed->CompressBuffer();
        bytes = packed->Buffer();
        size = packed->Size();
    }
    const int64_t payload = BlobBlockBufferSize();
    TBlockRef block(*this);
    // Under the write lock nothing changes the table; a change seen all the
    // same is another user's, and has dropped what this one did with the
    // cache (the block held went too).
    auto changed = [&] {
        block.Forget();
        Raise(DUVUZO_KEYORRECDELETED);
    };
    if (Buffer.BlockNumber() != 0 ? !FetchFirstChainBlock(block, Buffer.BlockNumber()) : !block.Allocate())
        changed();
    const int32_t first = block->Number();
    const int64_t oldTotal = Buffer.BlockNumber() != 0 ? std::max<int64_t>(block->TotalLength(), 0) : 0;
    block->SetSignature(Buffer.Signature());
    block->SetTotalLength(static_cast<int32_t>(size));
    int64_t written = 0;
    for (;;) {
        RecordChangeStep(TRecordChangeStep::BlobBlock);
        const auto chunk = static_cast<int32_t>(std::min(payload, size - written));
        const int32_t stored = block->PutBlockData(0, chunk, bytes + written);
        written += stored;
        if (stored < chunk || written >= size)
            break;
        // The chain's next block is used again; past its end a new one is
        // taken.
        const int32_t current = block->Number();
        TBlockRef next(*this);
        if (block->NextNumber() != 0
                ? !FetchNextChainBlock(next, block->NextNumber(), first, current, GetBlobBlockCount(oldTotal, written))
                : !next.Allocate())
            changed();
        block->SetNextNumber(next->Number());
        next->SetPrevNumber(current);
        next->SetSignature(0);
        next->SetTotalLength(0);
        block = std::move(next);
    }
    block.Release();
    if (written != size)
        Raise(DUVUZO_ENDOFBLOB);
    Buffer.SetBlockNumber(first);
    Buffer.SetIsDirty(false);
}

void TDataCursor::ClearBlobChain(TBlobBuffer &Buffer) {
    if (Buffer.BlockNumber() != 0) {
        TBlockRef block(*this);
        if (!FetchFirstChainBlock(block, Buffer.BlockNumber()))
            Raise(DUVUZO_KEYORRECDELETED);
        block->SetTotalLength(0);
        block->SetSignature(Buffer.Signature());
    }
    Buffer.SetIsDirty(false);
}

} // namespace engine
