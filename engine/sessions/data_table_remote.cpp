// What a table of a remote session knows of itself: the headers,
// definitions and counters the server sends with a cursor's replies. Every
// size is checked against the reply and against its destination before
// anything of the table changes.
#include <array>
#include <vector>

#include "engine/remote/remote_params.h"
#include "engine/sessions/data_table.h"
#include "engine/storage/errors/engine_error.h"

namespace engine {

namespace {

[[noreturn]] void RaiseBadReply() {
    RaiseEngineError(DUVUZO_UNCOMPRESS, TEngineErrorContext{});
}

template <typename THeader, size_t Size>
THeader UnpackHeader(TParamReader &Reader, void (*Decode)(const uint8_t *, THeader &)) {
    std::array<uint8_t, Size> image{};
    Reader.UnpackExactly(image.data(), Size);
    THeader header;
    Decode(image.data(), header);
    return header;
}

template <typename TDefinition>
void UnpackDefinition(TParamReader &Reader, size_t Size, TDefinition &Definition,
                      void (*Decode)(const uint8_t *, TDefinition &)) {
    std::vector<uint8_t> image(Size);
    Reader.UnpackExactly(image.data(), static_cast<uint32_t>(Size));
    Decode(image.data(), Definition);
}

} // namespace

void TDataTable::UnpackStaticTableInfo(TParamReader &Reader) {
    const bool readOnly = Reader.UnpackBoolean();
    const bool markedReadOnly = Reader.UnpackBoolean();

    auto dataHeader = UnpackHeader<TDataHeader, DataHeaderSize>(Reader, DecodeDataHeader);
    std::string password;
    if (DataSession().RemoteSession().RemoteEngineVersion() >= TablePasswordVersion)
        password = Reader.UnpackString();
    if (dataHeader.FieldCount > MaxFieldCount)
        RaiseBadReply();
    Reader.CheckCount(dataHeader.FieldCount);
    std::vector<TFieldDefinition> fields(dataHeader.FieldCount);
    for (TFieldDefinition &field : fields)
        UnpackDefinition(Reader, FieldDefinitionSize, field, DecodeFieldDefinition);

    auto indexHeader = UnpackHeader<TIndexHeader, IndexHeaderSize>(Reader, DecodeIndexHeader);
    if (indexHeader.IndexCount > MaxSecondaryIndexes)
        RaiseBadReply();
    std::array<TIndexDefinition, IndexPositions> indexes{};
    for (int32_t p = 0; p <= indexHeader.IndexCount; ++p)
        UnpackDefinition(Reader, IndexDefinitionSize, indexes[size_t(p)], DecodeIndexDefinition);
    UnpackDefinition(Reader, IndexDefinitionSize, indexes[FullTextIndexPos], DecodeIndexDefinition);

    auto blobHeader = UnpackHeader<TBlobHeader, BlobHeaderSize>(Reader, DecodeBlobHeader);

    // Sizes the server gives that no table can have are a broken reply
    // too; the checks run before anything is installed for the data file,
    // and the index file's own check puts its old state back.
    TDataHeader keptData = FDataFile->Header();
    std::vector<TFieldDefinition> keptFields;
    for (int32_t i = 1; i <= keptData.FieldCount; ++i)
        if (const TFieldDefinition *field = FDataFile->GetFieldDefinitionByPos(i))
            keptFields.push_back(*field);
    try {
        FDataFile->SetRemoteInfo(dataHeader, std::move(fields));
        try {
            FIndexFile->SetRemoteInfo(indexHeader, indexes);
        } catch (...) {
            if (keptFields.size() == keptData.FieldCount)
                FDataFile->SetRemoteInfo(keptData, std::move(keptFields));
            throw;
        }
    } catch (const EDUVUZOEngineError &e) {
        if (e.ErrorCode() == DUVUZO_HEADERCORRUPT)
            RaiseBadReply();
        throw;
    }
    FBlobFile->SetRemoteHeader(blobHeader);
    if (password.empty())
        FDataPassword.Clear();
    else
        FDataPassword.Initialize(password);
    FReadOnly = readOnly || markedReadOnly;
    FMarkedReadOnly = markedReadOnly;
}

TDataTable::TVariableTableInfo TDataTable::UnpackVariableTableInfo(TParamReader &Reader) {
    TVariableTableInfo info;
    info.UsedRecords = Reader.UnpackValue<int32_t>();
    info.LastAutoIncID = Reader.UnpackValue<int32_t>();
    info.LastUpdated = Reader.UnpackValue<double>();
    info.RecordCount = Reader.UnpackValue<int32_t>();
    return info;
}

void TDataTable::SetVariableTableInfo(const TVariableTableInfo &Info) {
    FDataFile->SetRemoteCounters(Info.UsedRecords, Info.LastAutoIncID, Info.LastUpdated, Info.RecordCount);
}

} // namespace engine
